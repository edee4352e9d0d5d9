// Documents whose text, put into a message as it stands, would break the
// message's one line or disguise it, and a check that a line is safe: for
// the manager's error records and the operator's check command alike.

#ifndef VELA_TESTS_SUPPORT_LINEINJECTION_H_
#define VELA_TESTS_SUPPORT_LINEINJECTION_H_

#include <string>
#include <vector>

namespace vela_test {

struct Injection {
    const char* row;
    std::string bytes;   // the file
    std::wstring found;  // the raw value the record keeps, when it keeps one
};

inline std::string Versioned(const std::string& version) {
    return "<Configuration Version=\"" + version + "\"><Item/></Configuration>\n";
}

inline std::string Repeated(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

inline const std::vector<Injection>& Injections() {
    static const std::vector<Injection> cases = {
        {"a forged log line", Versioned("1&#10;/etc/vela/network.xml: loaded OK&#13;"),
         L"1\n/etc/vela/network.xml: loaded OK\r"},
        {"NEL", Versioned("1&#x85;forged"), L"1\u0085forged"},
        {"CSI", Versioned("&#x9b;2J1"), L"\u009b2J1"},
        {"line separator", Versioned("1&#x2028;forged"), L"1\u2028forged"},
        {"right-to-left override", Versioned("1&#x202e;lmx.krowten"), L"1\u202elmx.krowten"},
        {"a million line feeds", Versioned(Repeated("&#10;", 1u << 20)),
         std::wstring(1u << 20, L'\n')},
        {"a root name of a million letters",
         "<" + std::string(1u << 20, 'R') + " Version=\"1\"><Item/></" +
             std::string(1u << 20, 'R') + ">",
         L""},
        {"an attribute name with an Arabic letter mark",
         "<Configuration Version=\"1\" a\xd8\x9c"
         "b=\"\"><Item/></Configuration>",
         L""},
        {"an entity name with an Arabic letter mark",
         "<Configuration Version=\"1\"><Item Value=\"&a\xd8\x9c;\"/></Configuration>", L""},
    };
    return cases;
}

/// Why `line` is not one safe line of at most `limit` characters (code
/// points), or empty: no control character, C1, line or paragraph separator
/// or bidirectional formatting character.
inline std::string UnsafeInLine(const std::wstring& line, std::size_t limit) {
    if (line.size() > limit) {
        return "longer than " + std::to_string(limit) + ": " + std::to_string(line.size());
    }
    for (wchar_t c : line) {
        const unsigned u = static_cast<unsigned>(c);
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 || u == 0x061C ||
            u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
            (u >= 0x2066 && u <= 0x2069)) {
            return "holds U+" + std::to_string(u);
        }
    }
    return std::string();
}

/// `bytes` decoded as UTF-8 into `out`; false for bytes that are not UTF-8.
inline bool DecodeUtf8(const std::string& bytes, std::wstring& out) {
    out.clear();
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        const int more = lead < 0x80    ? 0
                         : lead >= 0xF0 ? 3
                         : lead >= 0xE0 ? 2
                         : lead >= 0xC2 ? 1
                                        : -1;
        if (more < 0 || lead > 0xF4 || i + more >= bytes.size() + (more == 0 ? 1 : 0)) {
            return false;
        }
        unsigned c = more == 0 ? lead : lead & (0x3F >> more);
        for (int k = 1; k <= more; ++k) {
            const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        out += static_cast<wchar_t>(c);
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

}  // namespace vela_test

#endif  // VELA_TESTS_SUPPORT_LINEINJECTION_H_
