// The text of XML documents: the check that decides which documents the
// reader takes, the decoding of what it hands out, the writer's escaping, and
// the small rules that the reader and the writer share.

#ifndef VELA_PLATFORM_XMLTEXT_H_
#define VELA_PLATFORM_XMLTEXT_H_

#include <cstddef>
#include <string>
#include <vector>

#include <vela/platform/Types.h>

namespace Vela::xmltext {

/// Why a document was refused: the byte offset of a place inside the faulty
/// construct, and one line of English (UTF-8).
struct Fault {
    std::size_t offset = 0;
    std::string message;
};

/// A line end (LF or CR) that stands right after a name in a start tag. The
/// engine's in-place parse overwrites the byte after each such name with the
/// NUL that ends the name, so places counted in the parsed text need to know
/// which of those bytes ended a line.
struct LineEndAfterName {
    std::size_t offset;
    char byte;
};
typedef std::vector<LineEndAfterName> LineEndsAfterNames;

/// Checks that the `size` bytes at `text`, followed by a NUL at text[size],
/// are a document the reader takes: well-formed XML 1.0 in UTF-8 (a
/// byte-order mark allowed), with a declaration, if any, of version 1.0 and
/// encoding UTF-8, only the five predefined entities, and at most a bare
/// `<!DOCTYPE name>`. False with `fault` filled otherwise. `lineEnds` gets
/// the line ends that follow names, in document order.
/// @throws std::bad_alloc when memory runs out.
bool CheckDocument(const char* text, std::size_t size, LineEndsAfterNames& lineEnds, Fault& fault);

/// A place in a document: a byte offset and its 1-based line and column.
struct Place {
    std::size_t offset = 0;
    u64 line = 1, column = 1;
};

/// Moves `place` forward to the byte at `offset` (not before place.offset)
/// of `text`, counting columns in characters (a leading byte-order mark not
/// counted). A line ends at LF, CR LF or a lone CR. `text` may be the checked
/// document after the engine's in-place parse: no document the check passes
/// holds a NUL, so each NUL passed over stands for the byte `lineEnds` names
/// there, or for one that ended no line.
void Advance(const char* text, const LineEndsAfterNames& lineEnds, std::size_t offset,
             Place& place);

/// The line and column of the byte at `offset` in `text`, as Advance() counts.
void Locate(const char* text, std::size_t offset, const LineEndsAfterNames& lineEnds, u64& line,
            u64& column);

/// Decodes the NUL-terminated attribute value `text` of a checked document:
/// references, and the attribute value normalisation of XML, under which a
/// literal tab, line feed or carriage return (a CR LF pair counting as one)
/// reads as a space. The bytes before `limit` may all be read, which lets
/// the decoding take sixteen at a time; `text` itself will do when the
/// readable end is not known. False, with `out` unspecified, for text that
/// would not pass the check.
bool DecodeValue(const char* text, const char* limit, std::wstring& out);

/// Decodes the NUL-terminated name `text` of a checked document, as
/// DecodeValue() does: a name holds no reference and no white space, so that
/// gives its characters.
inline bool DecodeName(const char* text, const char* limit, std::wstring& out) {
    return DecodeValue(text, limit, out);
}

/// True for "UTF-8" in any case, the one encoding label a document may carry.
bool IsUtf8Label(const char* text, std::size_t size);

/// Appends `name` in UTF-8 when it is an XML Name; false otherwise.
bool AppendName(std::string& out, const std::wstring& name);

/// Appends `value` in UTF-8, escaped for a double-quoted attribute; false
/// when it holds a character XML cannot carry. Tab, line feed and carriage
/// return are written as references, because literal ones would read back as
/// spaces.
bool AppendAttributeValue(std::string& out, const std::wstring& value);

}  // namespace Vela::xmltext

#endif  // VELA_PLATFORM_XMLTEXT_H_
