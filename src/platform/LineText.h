// Text from a file or a file name made fit for one line of a message or a
// terminal: nothing in it can end the line, move the cursor, turn the text
// around or hide what it says, and an excerpt of a file's content stays
// short however long the content is.

#ifndef VELA_PLATFORM_LINETEXT_H_
#define VELA_PLATFORM_LINETEXT_H_

#include <cstddef>
#include <string>

namespace Vela {

/// A limit that keeps the text whole (for paths).
constexpr std::size_t kWholeText = static_cast<std::size_t>(-1);
/// The most characters of a file's content that a message shows.
constexpr std::size_t kExcerptChars = 100;

/// `text` with every character that could break or disguise a line written
/// as an escape: the C0 and C1 controls and DEL as `\n`, `\r`, `\t` or
/// `\x1b`; U+2028, U+2029 and the bidirectional formatting characters as
/// `\u202e`; a value that is not a Unicode scalar value as `\ud800`. Other
/// characters, a backslash included, stay as they are. When the result would
/// be longer than `maxChars` characters it is cut before the escape or
/// character that would pass the limit, and "…" follows.
std::wstring LineText(const std::wstring& text, std::size_t maxChars = kWholeText);

/// The same for UTF-8 `bytes`; a byte that is not part of a UTF-8 sequence
/// is written as `\xff`.
std::wstring LineTextFromUtf8(const std::string& bytes, std::size_t maxChars = kWholeText);

}  // namespace Vela

#endif  // VELA_PLATFORM_LINETEXT_H_
