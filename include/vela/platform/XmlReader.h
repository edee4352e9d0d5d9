#ifndef VELA_PLATFORM_XMLREADER_H_
#define VELA_PLATFORM_XMLREADER_H_

#include <memory>
#include <string>

#include <vela/platform/Types.h>

namespace Vela {

class XmlReaderImpl;

/// Where and why the last Load() of an XmlReader failed.
struct XmlError {
    /// 1-based line of the place where the reader stopped; 0 when the
    /// failure has no place (file missing, unreadable, too large).
    u64 line;
    /// 1-based column of that place, counted in characters; 0 with `line`.
    u64 column;
    /// One line of English saying what is wrong ("unknown entity &nbsp;").
    std::wstring message;
};

/// One parsed XML document with read-only access by handle.
///
/// The reader hands out opaque handles to its elements and attributes. A
/// handle stays valid while the reader lives and holds the same document; a
/// second Load() or the reader's destruction ends it. A null handle passed
/// to any operation gives 0 or null, never a crash.
///
/// The reader is strict: it takes exactly the documents that XML 1.0 calls
/// well-formed, in UTF-8 (a byte-order mark is skipped), with these choices:
/// a declaration must give version 1.0 and, if any, encoding UTF-8; the only
/// entities are the five predefined ones; a document type declaration may
/// only be a bare `<!DOCTYPE name>`; an attribute given twice is handed out
/// twice. Load() fails for anything else, for a byte sequence that is not
/// UTF-8 anywhere in the document, for a file larger than 256 MiB (which is
/// not read), and when memory runs out; GetLastError() then says where and
/// why. No external entity is ever read.
///
/// One reader serves one thread at a time.
class VELA_EXPORT XmlReader {
  public:
    /// Opaque handle to an element of the loaded document.
    class Element;
    /// Opaque handle to an attribute of the loaded document.
    class Attribute;

    /// A reader with no document.
    XmlReader();
    /// Deep copy: the copy holds its own document, with handles of its own,
    /// and says what `other` says about its last Load().
    /// @throws std::bad_alloc when memory runs out; no partial copy is made.
    XmlReader(const XmlReader& other);
    /// Replaces the document with a deep copy of `other`'s; handles into the
    /// old document end.
    /// @throws std::bad_alloc when memory runs out, leaving this reader as it
    ///         was.
    XmlReader& operator=(const XmlReader& other);
    /// Destroys the document; every handle into it ends.
    virtual ~XmlReader();

    /// Parses the `size` bytes at `data`, which stay the caller's, replacing
    /// any earlier document.
    /// @return nonzero when a document was parsed; 0 otherwise, leaving no
    ///         document. Never throws.
    int Load(const unsigned char* data, u64 size);
    /// Reads and parses the regular file at `path`, as the buffer form does.
    /// @return nonzero on success; 0 otherwise (no such file, not a regular
    ///         file, unreadable, larger than 256 MiB, or refused), leaving no
    ///         document. Never throws.
    int Load(const std::wstring& path);

    /// After a failed Load(), fills `error` with the place and the reason.
    /// @return nonzero when the last Load() failed; 0 after a successful
    ///         Load(), or none, with `error` left untouched.
    int GetLastError(XmlError& error);

    /// Reads the element's name into `name`.
    /// @return nonzero on success; 0 for a null handle.
    int GetElement(Element* element, std::wstring& name);
    /// @return the element's first attribute; null when it has none.
    Attribute* GetFirstAttribute(Element* element);
    /// @return the next attribute of the same element, in document order;
    ///         null after the last. An attribute given twice comes twice.
    Attribute* NextAttribute(Attribute* attribute);
    /// Reads the attribute's name and decoded value.
    /// @return nonzero on success; 0 for a null handle.
    int GetAttribute(Attribute* attribute, std::wstring& name, std::wstring& value);
    /// @return with `name` null, the first child element of `parent`;
    ///         otherwise its first child element of that name. Null when there
    ///         is none.
    Element* ChildElement(Element* parent, std::wstring* name);
    /// @return the next sibling element (of that name, when `name` is not
    ///         null); null when there is none.
    Element* NextElement(Element* element, std::wstring* name);

    /// Gives where the element stands in the loaded document: the 1-based
    /// line and column of the first character of its name (just after the
    /// '<' of its start tag). Columns count characters and lines end at LF,
    /// CR LF or a lone CR, as in GetLastError()'s places.
    /// @return nonzero with the place; 0, with `line` and `column` 0, for a
    ///         null handle or when no document is loaded.
    int GetPosition(Element* element, u64& line, u64& column);
    /// Gives where the attribute stands: the line and column of the first
    /// character of its name, counted as for an element.
    /// @return nonzero with the place; 0, with `line` and `column` 0, for a
    ///         null handle or when no document is loaded.
    int GetPosition(Attribute* attribute, u64& line, u64& column);

  protected:
    /// @return the document's root element; null when nothing is loaded.
    Element* DocumentElement();

  private:
    std::unique_ptr<XmlReaderImpl> impl_;
};

}  // namespace Vela

#endif  // VELA_PLATFORM_XMLREADER_H_
