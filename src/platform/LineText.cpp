#include "platform/LineText.h"

#include "platform/Utf8Codec.h"

namespace Vela {

namespace {

// Characters that reorder the text around them when shown.
bool IsBidiFormatting(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Builds the line, one character or escape at a time, up to its limit.
class LineBuilder {
  public:
    explicit LineBuilder(std::size_t maxChars) : maxChars_(maxChars) {}

    // False once the limit is reached: the rest is cut.
    bool Add(char32_t c) {
        switch (c) {
            case L'\n':
                return Append(L"\\n", 2);
            case L'\r':
                return Append(L"\\r", 2);
            case L'\t':
                return Append(L"\\t", 2);
            default:
                break;
        }
        if (IsControl(c))
            return Escape(L'x', c, 2);
        if (c == 0x2028 || c == 0x2029 || IsBidiFormatting(c) || !utf8::IsScalar(c))
            return Escape(L'u', c, 4);
        const wchar_t plain = static_cast<wchar_t>(c);
        return Append(&plain, 1);
    }

    // A byte that is not part of a UTF-8 sequence.
    bool AddByte(unsigned char byte) { return Escape(L'x', byte, 2); }

    std::wstring Take() { return std::move(line_); }

  private:
    // `\` `kind` and `c` in at least `digits` lowercase hex digits.
    bool Escape(wchar_t kind, char32_t c, int digits) {
        wchar_t text[12] = {L'\\', kind};
        int length = 2;
        for (int shift = 28; shift >= 0; shift -= 4) {
            const unsigned digit = (static_cast<unsigned>(c) >> shift) & 0xF;
            if (digit != 0 || shift < 4 * digits || length > 2)
                text[length++] = L"0123456789abcdef"[digit];
        }
        return Append(text, static_cast<std::size_t>(length));
    }

    bool Append(const wchar_t* text, std::size_t length) {
        if (maxChars_ - line_.size() < length) {
            line_ += L'\u2026';
            return false;
        }
        line_.append(text, length);
        return true;
    }

    std::size_t maxChars_;
    std::wstring line_;
};

}  // namespace

std::wstring LineText(const std::wstring& text, std::size_t maxChars) {
    LineBuilder line(maxChars);
    for (wchar_t c : text) {
        if (!line.Add(static_cast<char32_t>(c)))
            break;
    }
    return line.Take();
}

std::wstring LineTextFromUtf8(const std::string& bytes, std::size_t maxChars) {
    LineBuilder line(maxChars);
    // c_str(): the decoder stops at the terminating NUL.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.c_str());
    const auto* const end = p + bytes.size();
    for (bool more = true; more && p < end;) {
        if (*p < 0x80) {
            more = line.Add(*p++);
            continue;
        }
        const unsigned char* next = p;
        const char32_t c = utf8::DecodeMultiByte(next);
        if (c == utf8::kInvalid || next > end) {
            more = line.AddByte(*p++);
        } else {
            more = line.Add(c);
            p = next;
        }
    }
    return line.Take();
}

}  // namespace Vela
