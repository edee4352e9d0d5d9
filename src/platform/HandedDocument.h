// Lets a caller that has read a document give its buffer to the reader that
// parses it, instead of the reader copying the bytes: the manager reads each
// file before it takes its lock, and the base CfgData::Load then parses those
// bytes, which nothing reads afterwards.

#ifndef VELA_PLATFORM_HANDEDDOCUMENT_H_
#define VELA_PLATFORM_HANDEDDOCUMENT_H_

#include <string>

namespace Vela {

/// While it lives, the next XmlReader::Load(data, size) on this thread whose
/// `data` and `size` are exactly `bytes`' takes the buffer itself, leaving
/// `bytes` empty; any other Load copies as usual. One hand-over at most; none
/// when `offered` is false.
class HandedDocument {
  public:
    HandedDocument(std::string& bytes, bool offered);
    ~HandedDocument();
    HandedDocument(const HandedDocument&) = delete;
    HandedDocument& operator=(const HandedDocument&) = delete;

    /// Whether the reader took the buffer.
    bool Taken() const { return taken_; }

    /// For XmlReader::Load: the buffer offered for exactly these bytes, which
    /// the caller then takes, or null.
    static std::string* Take(const void* data, std::size_t size);

  private:
    std::string* bytes_;  // null when nothing is offered
    HandedDocument* previous_;
    bool taken_ = false;
};

}  // namespace Vela

#endif  // VELA_PLATFORM_HANDEDDOCUMENT_H_
