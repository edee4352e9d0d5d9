#ifndef VELA_PLATFORM_VELAXMLWRITER_H_
#define VELA_PLATFORM_VELAXMLWRITER_H_

#include <vela/platform/XmlWriter.h>

namespace Vela {

/// The platform's document writer: an XmlWriter with a document life cycle
/// of begin, finish and close. One writer serves one thread at a time.
class VELA_EXPORT VelaXmlWriter : public XmlWriter {
  public:
    /// An idle writer, with no document.
    VelaXmlWriter();
    /// Copies the document as it stands.
    VelaXmlWriter(const VelaXmlWriter& other);
    /// Replaces the document with a copy of `other`'s; buffers handed out
    /// before stay valid.
    VelaXmlWriter& operator=(const VelaXmlWriter& other);
    /// Destroys the document and every buffer handed out.
    virtual ~VelaXmlWriter();

    using XmlWriter::BeginDocument;

    /// Closes every element still open and finishes the document, after
    /// which Save() and GetXmlBuffer() give it out.
    /// @return nonzero when the document has a root; 0 otherwise.
    virtual int EndDocument();
    /// Drops the document; a new one can then be begun.
    virtual void Close();
    /// Starts a new, empty UTF-8 document, dropping any earlier one.
    /// @return nonzero on success.
    virtual int BeginDocument();
};

}  // namespace Vela

#endif  // VELA_PLATFORM_VELAXMLWRITER_H_
