#ifndef VELA_PLATFORM_UTF8_H_
#define VELA_PLATFORM_UTF8_H_

#include <string>

#include <vela/platform/Types.h>

namespace Vela {

/// The conversions between UTF-8 and wide strings (UTF-32 on Linux) that the
/// library uses for paths and values, whatever the C locale says: a host
/// running under the "C" locale can still turn a non-ASCII directory name
/// into the wide string the API takes.
///
/// Both are strict and all or nothing: a byte sequence that is not UTF-8
/// (an overlong form, a surrogate, a value past U+10FFFF, a truncated
/// sequence), or a wide character that is not a Unicode scalar value, gives
/// an empty result, never a part of the text or a replacement character.
/// An empty result for a non-empty argument therefore means it could not be
/// converted. A NUL character is converted like any other.

/// @return `text` as a wide string; empty when `text` is not UTF-8.
VELA_EXPORT std::wstring FromUtf8(const std::string& text);

/// @return `text` in UTF-8; empty when `text` holds a surrogate or a value
///         past U+10FFFF.
VELA_EXPORT std::string ToUtf8(const std::wstring& text);

}  // namespace Vela

#endif  // VELA_PLATFORM_UTF8_H_
