// XmlWriter builds one XML document in memory and gives it out as a buffer or
// saves it to a file. Output is UTF-8 with an XML declaration, indented, with
// every character escaped that needs it, so each value written reads back
// equal through XmlReader. Invalid names, an attribute name repeated on one
// element, and text holding a character XML 1.0 cannot carry are refused (0)
// rather than written as a broken document.
//
// Save replaces the file atomically and durably: the document goes to a
// temporary file in the same directory, is flushed, renamed over the target,
// and the directory is flushed. A failed save leaves the old file as it was
// and no temporary behind; an existing file keeps its permission bits.
//
// One writer serves one thread at a time.

#ifndef VELA_PLATFORM_XMLWRITER_H_
#define VELA_PLATFORM_XMLWRITER_H_

#include <memory>
#include <string>

#include <vela/platform/Types.h>

namespace Vela {

class XmlWriterImpl;

/// Builds an XML document element by element.
class VELA_EXPORT XmlWriter {
  public:
    XmlWriter();
    XmlWriter(const XmlWriter& other);
    XmlWriter& operator=(const XmlWriter& other);
    virtual ~XmlWriter();

    /// Starts a new, empty document declared in `encoding`; only UTF-8 is
    /// supported (the name compared without regard to case). Nonzero on success.
    virtual int BeginDocument(const std::string& encoding);

    /// Opens an element inside the innermost open one, or as the root.
    /// 0 for an invalid name, a second root, or no document begun.
    int BeginElement(const std::wstring& name);
    /// Adds an attribute to the innermost open element before its first child.
    /// 0 for an invalid or repeated name, or a value XML cannot carry.
    int WriteAttribute(const std::wstring& name, const std::wstring& value);
    /// Closes the innermost open element. Nonzero when one was closed; closing
    /// the root finishes the document.
    int EndElement();

    /// Writes the finished document to `path` atomically and durably.
    /// Nonzero when written.
    int Save(const std::wstring& path);
    /// The finished document's bytes and their count, or null when the
    /// document is not finished. The bytes stay the writer's and remain valid
    /// until the writer is destroyed.
    const unsigned char* GetXmlBuffer(u64& size);

  protected:
    /// Closes every open element and finishes the document. Nonzero when it
    /// has a root.
    int FinishDocument();
    /// Drops the document; the writer is idle again.
    void DropDocument();

  private:
    std::unique_ptr<XmlWriterImpl> impl_;
};

}  // namespace Vela

#endif  // VELA_PLATFORM_XMLWRITER_H_
