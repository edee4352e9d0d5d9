#ifndef VELA_PLATFORM_XMLWRITER_H_
#define VELA_PLATFORM_XMLWRITER_H_

#include <memory>
#include <string>

#include <vela/platform/Types.h>

namespace Vela {

class XmlWriterImpl;

/// Builds one XML document in memory, element by element, and gives it out
/// as a buffer or saves it to a file.
///
/// Output is UTF-8 with an XML declaration, indented, with every character
/// escaped that needs it, so each value written reads back equal through
/// XmlReader. Indentation stops growing 16 levels deep, so the output grows
/// linearly with the document. An invalid name, an attribute name repeated
/// on one element, and text holding a character XML 1.0 cannot carry are
/// refused (0) rather than written as a broken document. Only a finished
/// document (a root, no element left open) in which no call was refused is
/// given out: once a BeginElement, WriteAttribute or EndElement was refused,
/// GetXmlBuffer() gives null and Save() gives 0 until a new document begins.
///
/// Save() replaces the file atomically and durably: the document goes into a
/// file just created in the same directory, is flushed, renamed over the
/// target, and the directory is flushed. The new file is named
/// `.<name>.vela-tmp` only for the moment before the rename where the file
/// system has unnamed files (`.<name>.<random>.vela-tmp` while another save
/// holds that name, and from the start where it has none). A save that fails
/// before the rename leaves the old file as it was and no temporary behind;
/// when only the final directory flush fails, the new document is at the
/// name and Save() gives 0 all the same, since it may not survive a power
/// cut. A killed save leaves at most one temporary, which the file's next
/// save removes (one under a random name: the next save that lists the
/// directory, at the latest the 64th, or the first of a new process). No
/// existing file is opened for writing and no lock is waited for, so
/// concurrent saves of one file all succeed and the last one wins. An
/// existing file keeps its permission bits, and its owner and group where
/// the saver may set them (otherwise the group bits are cleared); a target
/// whose status cannot be read fails the save. A symbolic link is followed:
/// the file it names is replaced and the link stays.
///
/// One writer serves one thread at a time.
class VELA_EXPORT XmlWriter {
  public:
    /// An idle writer, with no document.
    XmlWriter();
    /// Copies the document as it stands.
    XmlWriter(const XmlWriter& other);
    /// Replaces the document with a copy of `other`'s; buffers handed out
    /// before stay valid.
    XmlWriter& operator=(const XmlWriter& other);
    /// Destroys the document and every buffer handed out.
    virtual ~XmlWriter();

    /// Starts a new, empty document declared in `encoding`, dropping any
    /// earlier one. Only UTF-8 is supported (the name compared without regard
    /// to case).
    /// @return nonzero on success; 0 for another encoding.
    virtual int BeginDocument(const std::string& encoding);

    /// Opens an element inside the innermost open one, or as the root.
    /// @return nonzero when opened; 0 for an invalid name, a second root, or
    ///         no document begun.
    int BeginElement(const std::wstring& name);
    /// Adds an attribute to the innermost open element, whether or not
    /// child elements were written inside it already: it stands in that
    /// element's start tag, after the attributes written before it.
    /// @return nonzero when added; 0 for an invalid or repeated name, or a
    ///         value XML cannot carry.
    int WriteAttribute(const std::wstring& name, const std::wstring& value);
    /// Closes the innermost open element; closing the root finishes the
    /// document.
    /// @return nonzero when one was closed; 0 when none was open.
    int EndElement();

    /// Writes the finished document to `path`, atomically and durably.
    /// @return nonzero when written; 0 otherwise: with the old file intact,
    ///         except when only the final directory flush failed.
    int Save(const std::wstring& path);
    /// Gives out the finished document.
    /// @return its bytes, with their count in `size`; null when the document
    ///         is not finished or a call on it was refused. The bytes stay the writer's and remain
    ///         valid until the writer is destroyed.
    const unsigned char* GetXmlBuffer(u64& size);

  protected:
    /// Closes every open element and finishes the document.
    /// @return nonzero when the document has a root; 0 otherwise.
    int FinishDocument();
    /// Drops the document; the writer is idle again.
    void DropDocument();
    /// Whether a BeginElement, WriteAttribute or EndElement call was refused
    /// since the document began.
    /// @return nonzero when one was, with `name` the element or attribute
    ///         name of the first refused (empty for an EndElement with
    ///         nothing open); 0 otherwise, with `name` untouched.
    int GetRefusal(std::wstring& name) const;

  private:
    std::unique_ptr<XmlWriterImpl> impl_;
};

}  // namespace Vela

#endif  // VELA_PLATFORM_XMLWRITER_H_
