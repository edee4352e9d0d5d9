#include "platform/XmlText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/Utf8Codec.h"
#include "platform/XmlChars.h"
#include "platform/XmlScan.h"

namespace Vela::xmltext {

namespace {

typedef const unsigned char* Ptr;

// Byte classes of the ASCII bytes XML can carry.
enum : unsigned char {
    kNameStart = 1,
    kName = 2,
    kSpace = 4,
};

struct ClassTable {
    unsigned char cls[256];
    constexpr ClassTable() : cls() {
        for (int c = 0; c < 0x80; ++c) {
            const bool isChar = c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
            if (!isChar)
                continue;
            const unsigned char names = xmlchar::detail::kAsciiNames.cls[c];
            cls[c] = static_cast<unsigned char>(
                (names & xmlchar::detail::kNameStartChar ? kNameStart : 0) |
                (names & xmlchar::detail::kNameChar ? kName : 0) |
                (c == ' ' || c == '\t' || c == '\n' || c == '\r' ? kSpace : 0));
        }
    }
};
constexpr ClassTable kClasses;

inline bool Is(unsigned char c, unsigned char classes) {
    return (kClasses.cls[c] & classes) != 0;
}

using xmlscan::CdataRun;
using xmlscan::CommentRun;
using xmlscan::DecodedRun;
using xmlscan::PiRun;
using xmlscan::TextRun;
using xmlscan::ValueRun;

std::string CodePoint(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// Up to 40 characters of the text in [first, last) for a message: anything
// that is not printable, or not UTF-8, shows as U+FFFD.
std::string Excerpt(Ptr first, Ptr last) {
    std::string out;
    int count = 0;
    for (Ptr p = first; p < last; ++count) {
        if (count == 40) {
            out += "...";
            break;
        }
        if (*p >= 0x20 && *p < 0x7F) {
            out += static_cast<char>(*p++);
            continue;
        }
        Ptr q = p;
        const char32_t c = *p >= 0x80 ? utf8::DecodeMultiByte(q) : utf8::kInvalid;
        if (c == utf8::kInvalid || q > last || !xmlchar::IsChar(c)) {
            out += "\xEF\xBF\xBD";
            ++p;
        } else {
            out.append(reinterpret_cast<const char*>(p), q - p);
            p = q;
        }
    }
    return out;
}

// Decodes the character at `p`, whose first byte is 0x80 or above, as
// utf8::DecodeMultiByte does; the two-byte form, the usual one beyond ASCII,
// inline.
inline char32_t DecodeBeyondAscii(Ptr& p) {
    if (p[0] >= 0xC2 && p[0] <= 0xDF && (p[1] & 0xC0) == 0x80) {
        const char32_t c = static_cast<char32_t>((p[0] & 0x1F) << 6 | (p[1] & 0x3F));
        p += 2;
        return c;
    }
    return utf8::DecodeMultiByte(p);
}

// True when the text at `p`, which ends in a NUL, begins with `s`. Reads no
// byte past the first that differs, so never past the NUL.
template <std::size_t N>
inline bool Follows(Ptr p, const char (&s)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i) {
        if (p[i] != static_cast<unsigned char>(s[i]))
            return false;
    }
    return true;
}

// Passes over `s` when the text at `p` begins with it.
template <std::size_t N>
inline bool Take(Ptr& p, const char (&s)[N]) {
    if (!Follows(p, s))
        return false;
    p += N - 1;
    return true;
}

// Reads the reference after an '&' at `p`, leaving `p` after its ';'. Gives
// the character it stands for, or kInvalid for anything but one of the five
// predefined entities or a character reference to a character XML can carry.
char32_t ReadReference(Ptr& p) {
    if (*p != '#') {
        if (Take(p, "amp;"))
            return '&';
        if (Take(p, "lt;"))
            return '<';
        if (Take(p, "gt;"))
            return '>';
        if (Take(p, "quot;"))
            return '"';
        if (Take(p, "apos;"))
            return '\'';
        return utf8::kInvalid;
    }
    ++p;
    const bool hex = *p == 'x';
    if (hex)
        ++p;
    char32_t c = 0;
    const Ptr digits = p;
    for (;; ++p) {
        unsigned digit;
        if (*p >= '0' && *p <= '9') {
            digit = *p - '0';
        } else if (hex && (*p | 0x20) >= 'a' && (*p | 0x20) <= 'f') {
            digit = (*p | 0x20) - 'a' + 10;
        } else {
            break;
        }
        c = c * (hex ? 16 : 10) + digit;
        if (c > 0x10FFFF)
            return utf8::kInvalid;  // also keeps c from overflowing
    }
    if (p == digits || *p != ';' || !xmlchar::IsChar(c))
        return utf8::kInvalid;
    ++p;
    return c;
}

// Why the reference at `at` (its '&') is refused.
std::string DescribeReference(Ptr at) {
    Ptr p = at + 1;
    if (*p == '#') {
        const bool hex = *++p == 'x';
        const Ptr digits = p += hex;
        while ((*p >= '0' && *p <= '9') || (hex && (*p | 0x20) >= 'a' && (*p | 0x20) <= 'f'))
            ++p;
        if (p != digits && *p == ';')
            return "character reference " + Excerpt(at, p + 1) + " to a character XML cannot carry";
        while (Is(*p, kName))
            ++p;
        return "malformed character reference " + Excerpt(at, p + (*p == ';'));
    }
    while (Is(*p, kName) || *p >= 0x80)
        ++p;
    if (*p == ';' && p - at > 1)
        return "unknown entity " + Excerpt(at, p + 1);
    return "'&' that does not start a reference (write &amp;)";
}

// Checks a whole document in one pass over its bytes. Everything a document
// must be is checked here, so that the engine parses only documents already
// known to be sound: characters and UTF-8 everywhere, names, references, the
// declaration, the prolog, comments, processing instructions, CDATA sections
// and the nesting of tags.
class Checker {
  public:
    Checker(const char* text, std::size_t size, LineEndsAfterNames& lineEnds, Fault& fault)
        : begin_(reinterpret_cast<Ptr>(text)),
          end_(begin_ + size),
          readable_(end_ + 1),
          p_(begin_),
          lineEnds_(lineEnds),
          fault_(fault) {
        open_.reserve(16);
    }

    bool Document();

  private:
    const Ptr begin_;
    const Ptr end_;
    const Ptr readable_;  // the end of the bytes that may be read: after the NUL
    Ptr p_;
    LineEndsAfterNames& lineEnds_;
    Fault& fault_;
    // Names of the open elements, innermost last.
    std::vector<std::pair<Ptr, std::size_t>> open_;

    template <class Run>
    void SkipPlain() {
        p_ = xmlscan::Skip<Run>(p_, readable_);
    }
    bool Fail(Ptr at, std::string message) {
        fault_.offset = static_cast<std::size_t>(at - begin_);
        fault_.message = std::move(message);
        return false;
    }
    template <std::size_t N>
    bool StartsWith(const char (&s)[N]) const {
        return Follows(p_, s);
    }
    bool Space() {
        if (!Is(*p_, kSpace))
            return false;
        Ptr p = p_ + 1;
        while (Is(*p, kSpace))
            ++p;
        p_ = p;
        return true;
    }

    // Passes over a character of two bytes at p_, when one stands there:
    // the usual form beyond ASCII, and always a character XML can carry.
    bool TwoByteChar() {
        if (p_[0] < 0xC2 || p_[0] > 0xDF || (p_[1] & 0xC0) != 0x80)
            return false;
        p_ += 2;
        return true;
    }
    bool MultiByteChar(char32_t& c);
    bool NonPlain(Ptr construct, const char* unclosed);
    bool Unexpected(const char* where);
    bool Name(const char* what);
    bool NameStart(const char* what);
    bool NameRest();
    void NoteLineEndAfterName();
    bool Declaration();
    bool Quoted(const char* what, Ptr& value, std::size_t& length);
    bool Doctype();
    bool Comment();
    bool Pi();
    bool Cdata();
    bool Reference();
    bool AttributeValue();
    bool StartTag();
    bool EndTag();
    bool Content();
    bool Misc(bool beforeRoot, bool& doctype);
};

// Decodes the character at p_, whose first byte is 0x80 or above, into `c`
// and passes over it; fails at its start when it is not UTF-8 or not a
// character XML can carry.
bool Checker::MultiByteChar(char32_t& c) {
    const Ptr at = p_;
    c = DecodeBeyondAscii(p_);
    if (c == utf8::kInvalid)
        return Fail(at, "invalid UTF-8");
    if (!xmlchar::IsChar(c))
        return Fail(at, "character " + CodePoint(c) + " is not allowed in XML");
    return true;
}

// Passes over the byte at p_, which is not plain where it stands: a
// character beyond ASCII, or one XML cannot carry, or the end of the text
// inside the construct that starts at `construct`.
bool Checker::NonPlain(Ptr construct, const char* unclosed) {
    if (*p_ >= 0x80) {
        char32_t c;
        return MultiByteChar(c);
    }
    if (p_ == end_)
        return Fail(construct, unclosed);
    return Fail(p_, "character " + CodePoint(*p_) + " is not allowed in XML");
}

// Fails at p_, where nothing of what `where` allows stands.
bool Checker::Unexpected(const char* where) {
    if (p_ == end_)
        return Fail(p_, std::string("unexpected end of the document in ") + where);
    if (*p_ >= 0x20 && *p_ < 0x7F) {
        const char quote = *p_ == '\'' ? '"' : '\'';
        return Fail(p_, std::string("unexpected ") + quote + char(*p_) + quote + " in " + where);
    }
    Ptr q = p_;
    const char32_t c = *p_ >= 0x80 ? utf8::DecodeMultiByte(q) : *p_;
    if (c == utf8::kInvalid)
        return Fail(p_, "invalid UTF-8");
    if (!xmlchar::IsChar(c))
        return Fail(p_, "character " + CodePoint(c) + " is not allowed in XML");
    return Fail(p_, "unexpected character " + CodePoint(c) + " in " + where);
}

// A name at p_; names are nearly always ASCII, which is read here.
inline bool Checker::Name(const char* what) {
    if (!Is(*p_, kNameStart))
        return NameStart(what);
    Ptr p = p_ + 1;
    while (Is(*p, kName))
        ++p;
    p_ = p;
    return *p < 0x80 || NameRest();
}

// A name that does not start with an ASCII name character.
bool Checker::NameStart(const char* what) {
    const Ptr start = p_;
    if (*p_ < 0x80)
        return Unexpected(what);
    const char32_t c = utf8::DecodeMultiByte(p_);
    if (c == utf8::kInvalid)
        return Fail(start, "invalid UTF-8");
    if (!xmlchar::IsNameStart(c))
        return Fail(start, std::string(what) + " cannot start with " + CodePoint(c));
    return NameRest();
}

// The rest of a name, from p_ on.
bool Checker::NameRest() {
    for (;;) {
        while (Is(*p_, kName))
            ++p_;
        if (*p_ < 0x80)
            return true;
        const Ptr at = p_;
        char32_t c;
        if (!MultiByteChar(c))
            return false;
        if (!xmlchar::IsName(c)) {
            p_ = at;  // the name ends here; the caller judges what follows
            return true;
        }
    }
}

inline void Checker::NoteLineEndAfterName() {
    if (*p_ == '\n' || *p_ == '\r')
        lineEnds_.push_back({static_cast<std::size_t>(p_ - begin_), static_cast<char>(*p_)});
}

// A pseudo-attribute's value in the declaration, after its name.
bool Checker::Quoted(const char* what, Ptr& value, std::size_t& length) {
    Space();
    if (*p_ != '=')
        return Unexpected(what);
    ++p_;
    Space();
    const unsigned char quote = *p_;
    if (quote != '"' && quote != '\'')
        return Unexpected(what);
    value = ++p_;
    while (*p_ != quote && !ValueRun::StopsAt(*p_))
        ++p_;
    if (*p_ != quote)
        return Unexpected(what);
    length = static_cast<std::size_t>(p_ - value);
    ++p_;
    return true;
}

// The declaration at the very start: version (only 1.0), then optionally
// encoding (only UTF-8) and standalone, in that order.
bool Checker::Declaration() {
    p_ += 5;
    Ptr value;
    std::size_t length;
    if (!Space() || !StartsWith("version"))
        return Fail(p_, "the XML declaration must begin with version");
    p_ += 7;
    if (!Quoted("the XML declaration's version", value, length))
        return false;
    if (length != 3 || std::memcmp(value, "1.0", 3) != 0)
        return Fail(value, "XML version '" + Excerpt(value, value + length) +
                               "' is not supported (only 1.0)");
    bool space = Space();
    if (space && StartsWith("encoding")) {
        p_ += 8;
        if (!Quoted("the XML declaration's encoding", value, length))
            return false;
        if (!IsUtf8Label(reinterpret_cast<const char*>(value), length))
            return Fail(value, "encoding '" + Excerpt(value, value + length) +
                                   "' is not supported (only UTF-8)");
        space = Space();
    }
    if (space && StartsWith("standalone")) {
        p_ += 10;
        if (!Quoted("the XML declaration's standalone", value, length))
            return false;
        if (!(length == 3 && std::memcmp(value, "yes", 3) == 0) &&
            !(length == 2 && std::memcmp(value, "no", 2) == 0))
            return Fail(value, "standalone must be 'yes' or 'no'");
        Space();
    }
    if (StartsWith("?>")) {
        p_ += 2;
        return true;
    }
    if (Is(*p_, kNameStart)) {
        const Ptr name = p_;
        while (Is(*p_, kName))
            ++p_;
        return Fail(name, "unexpected '" + Excerpt(name, p_) + "' in the XML declaration");
    }
    return Unexpected("the XML declaration");
}

// Only a bare `<!DOCTYPE name>`: an internal subset could declare entities
// and an external identifier names a file, and both would change what the
// document means.
bool Checker::Doctype() {
    p_ += 9;
    if (!Space())
        return Unexpected("the document type declaration");
    if (!Name("a document type name"))
        return false;
    Space();
    if (*p_ == '>') {
        ++p_;
        return true;
    }
    if (*p_ == '[')
        return Fail(p_, "document type declaration with an internal subset");
    if (StartsWith("SYSTEM") || StartsWith("PUBLIC"))
        return Fail(p_, "document type declaration with an external identifier");
    return Unexpected("the document type declaration");
}

bool Checker::Comment() {
    const Ptr start = p_;
    p_ += 4;
    for (;;) {
        SkipPlain<CommentRun>();
        if (*p_ == '-') {
            if (p_[1] == '-') {
                if (p_[2] == '>') {
                    p_ += 3;
                    return true;
                }
                return Fail(p_, "'--' inside a comment");
            }
            ++p_;
        } else if (!NonPlain(start, "unclosed comment")) {
            return false;
        }
    }
}

bool Checker::Pi() {
    const Ptr start = p_;
    p_ += 2;
    const Ptr target = p_;
    if (!Name("a processing instruction target"))
        return false;
    if (p_ - target == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
        (target[2] | 0x20) == 'l') {
        if (std::memcmp(target, "xml", 3) == 0)
            return Fail(target, "XML declaration not at the start of the document");
        return Fail(target,
                    "processing instruction target '" + Excerpt(target, p_) + "' is reserved");
    }
    if (StartsWith("?>")) {
        p_ += 2;
        return true;
    }
    if (!Space())
        return Unexpected("a processing instruction target");
    for (;;) {
        SkipPlain<PiRun>();
        if (*p_ == '?') {
            ++p_;
            if (*p_ == '>') {
                ++p_;
                return true;
            }
        } else if (!NonPlain(start, "unclosed processing instruction")) {
            return false;
        }
    }
}

bool Checker::Cdata() {
    const Ptr start = p_;
    p_ += 9;
    for (;;) {
        SkipPlain<CdataRun>();
        if (*p_ == ']') {
            if (p_[1] == ']' && p_[2] == '>') {
                p_ += 3;
                return true;
            }
            ++p_;
        } else if (!NonPlain(start, "unclosed CDATA section")) {
            return false;
        }
    }
}

inline bool Checker::Reference() {
    const Ptr at = p_;
    ++p_;
    if (ReadReference(p_) != utf8::kInvalid)
        return true;
    return Fail(at, DescribeReference(at));
}

inline bool Checker::AttributeValue() {
    const unsigned char quote = *p_;
    const Ptr start = p_++;
    for (;;) {
        SkipPlain<ValueRun>();
        const unsigned char c = *p_;
        if (c == quote) {
            ++p_;
            return true;
        }
        if (c == '"' || c == '\'') {
            ++p_;
        } else if (c == '&') {
            if (!Reference())
                return false;
        } else if (c == '<') {
            return Fail(p_, "'<' in an attribute value (write &lt;)");
        } else if (!TwoByteChar() && !NonPlain(start, "unclosed attribute value")) {
            return false;
        }
    }
}

// A start tag at p_ ('<'); an element that is not empty stays open.
bool Checker::StartTag() {
    ++p_;
    const Ptr name = p_;
    if (!Is(*p_, kNameStart) && *p_ < 0x80)
        return Fail(p_ - 1, "'<' that does not start a tag (write &lt;)");
    if (!Name("an element name"))
        return false;
    NoteLineEndAfterName();
    const std::size_t nameLength = static_cast<std::size_t>(p_ - name);
    for (;;) {
        const bool space = Space();
        if (*p_ == '>') {
            ++p_;
            open_.emplace_back(name, nameLength);
            return true;
        }
        if (p_[0] == '/' && p_[1] == '>') {
            p_ += 2;
            return true;
        }
        if (!space)
            return Unexpected("a start tag");
        const Ptr attribute = p_;
        if (!Name("an attribute name"))
            return false;
        NoteLineEndAfterName();
        Space();
        if (*p_ != '=')
            return Fail(attribute, "attribute " + Excerpt(attribute, p_) + " without a value");
        ++p_;
        Space();
        if (*p_ != '"' && *p_ != '\'')
            return Fail(p_, "attribute value not in quotes");
        if (!AttributeValue())
            return false;
    }
}

bool Checker::EndTag() {
    p_ += 2;
    const Ptr name = p_;
    if (!Name("an end tag"))
        return false;
    const std::pair<Ptr, std::size_t>& open = open_.back();
    const std::size_t length = static_cast<std::size_t>(p_ - name);
    if (length != open.second || std::memcmp(name, open.first, length) != 0)
        return Fail(name, "end tag </" + Excerpt(name, p_) + "> does not match <" +
                              Excerpt(open.first, open.first + open.second) + ">");
    Space();
    if (*p_ != '>')
        return Unexpected("an end tag");
    ++p_;
    open_.pop_back();
    return true;
}

// Everything inside the root element, after its start tag, up to and with
// its end tag.
bool Checker::Content() {
    for (;;) {
        SkipPlain<TextRun>();
        bool ok;
        switch (*p_) {
            case '<':
                if (p_[1] == '/') {
                    ok = EndTag();
                    if (ok && open_.empty())
                        return true;
                } else if (p_[1] == '?') {
                    ok = Pi();
                } else if (p_[1] != '!') {
                    ok = StartTag();
                } else if (StartsWith("<!--")) {
                    ok = Comment();
                } else if (StartsWith("<![CDATA[")) {
                    ok = Cdata();
                } else if (StartsWith("<!DOCTYPE")) {
                    ok = Fail(p_, "document type declaration inside the root element");
                } else {
                    ok = Fail(p_, "'<!' that starts neither a comment nor a CDATA section");
                }
                break;
            case '&':
                ok = Reference();
                break;
            case ']':
                if (p_[1] == ']' && p_[2] == '>')
                    return Fail(p_, "']]>' outside a CDATA section");
                ++p_;
                ok = true;
                break;
            default:
                if (p_ == end_) {
                    const std::pair<Ptr, std::size_t>& open = open_.back();
                    return Fail(open.first, "element <" +
                                                Excerpt(open.first, open.first + open.second) +
                                                "> is not closed");
                }
                ok = TwoByteChar() || NonPlain(p_, "");
                break;
        }
        if (!ok)
            return false;
    }
}

// Whitespace, comments and processing instructions before or after the root
// element (and before it one document type declaration), up to the root's
// start tag or the end of the document.
bool Checker::Misc(bool beforeRoot, bool& doctype) {
    for (;;) {
        Space();
        const char* where = beforeRoot ? "before the root element" : "after the root element";
        if (*p_ != '<') {
            if (p_ == end_)
                return beforeRoot ? Fail(p_, "no root element") : true;
            Ptr q = p_;
            if (*p_ < 0x20 || (*p_ >= 0x80 && !xmlchar::IsChar(utf8::DecodeMultiByte(q))))
                return Unexpected("the document");
            return Fail(p_, std::string("text ") + where);
        }
        bool ok;
        if (StartsWith("<!--")) {
            ok = Comment();
        } else if (p_[1] == '?') {
            ok = Pi();
        } else if (StartsWith("<!DOCTYPE")) {
            if (!beforeRoot)
                return Fail(p_, "document type declaration after the root element");
            if (doctype)
                return Fail(p_, "a second document type declaration");
            doctype = true;
            ok = Doctype();
        } else if (StartsWith("<![CDATA[")) {
            return Fail(p_, std::string("CDATA section ") + where);
        } else if (p_[1] == '/') {
            return Fail(p_, std::string("end tag ") + where);
        } else if (p_[1] == '!') {
            return Fail(p_, "'<!' that starts neither a comment nor a document type declaration");
        } else if (!beforeRoot) {
            return Fail(p_, "a second root element");
        } else {
            return true;
        }
        if (!ok)
            return false;
    }
}

bool Checker::Document() {
    if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF)
        p_ += 3;
    if (StartsWith("<?xml") && (Is(p_[5], kSpace) || p_[5] == '?') && !Declaration())
        return false;
    bool doctype = false;
    if (!Misc(true, doctype) || !StartTag())
        return false;
    if (!open_.empty() && !Content())
        return false;
    return Misc(false, doctype);
}

}  // namespace

bool CheckDocument(const char* text, std::size_t size, LineEndsAfterNames& lineEnds, Fault& fault) {
    lineEnds.clear();
    return Checker(text, size, lineEnds, fault).Document();
}

void Advance(const char* text, const LineEndsAfterNames& lineEnds, std::size_t offset,
             Place& place) {
    const Ptr begin = reinterpret_cast<Ptr>(text);
    const Ptr at = begin + offset;
    Ptr p = begin + place.offset;
    if (place.offset == 0 && offset >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3;
    LineEndsAfterNames::const_iterator hidden =
        std::lower_bound(lineEnds.begin(), lineEnds.end(), place.offset,
                         [](const LineEndAfterName& end, std::size_t o) { return end.offset < o; });
    for (; p < at; ++p) {
        unsigned char c = *p;
        if (c == '\0') {
            const std::size_t here = static_cast<std::size_t>(p - begin);
            while (hidden != lineEnds.end() && hidden->offset < here)
                ++hidden;
            if (hidden != lineEnds.end() && hidden->offset == here)
                c = static_cast<unsigned char>(hidden->byte);
        }
        // A NUL after a CR never hides an LF: a hidden line end directly
        // follows the last character of a name.
        if (c == '\n' || (c == '\r' && p[1] != '\n')) {
            ++place.line;
            place.column = 1;
        } else if ((c & 0xC0) != 0x80 && c != '\r') {
            ++place.column;
        }
    }
    place.offset = offset;
}

void Locate(const char* text, std::size_t offset, const LineEndsAfterNames& lineEnds, u64& line,
            u64& column) {
    Place place;
    Advance(text, lineEnds, offset, place);
    line = place.line;
    column = place.column;
}

namespace {

// Writes the ASCII bytes [first, last) as wide characters from `o` on.
inline wchar_t* Widen(wchar_t* o, Ptr first, Ptr last) {
    for (; first != last; ++first, ++o)
        *o = static_cast<wchar_t>(*first);
    return o;
}

// Reads the character at `p`, which is not plain, and passes over it.
inline char32_t ReadSpecial(Ptr& p) {
    switch (*p) {
        case '&':
            ++p;
            return ReadReference(p);
        case '\r':
            p += p[1] == '\n' ? 2 : 1;
            return ' ';
        case '\t':
        case '\n':
            ++p;
            return ' ';
        default: {
            if (*p < 0x80)
                return utf8::kInvalid;
            const char32_t c = DecodeBeyondAscii(p);
            return xmlchar::IsChar(c) ? c : utf8::kInvalid;
        }
    }
}

// Decodes the value at `p`, whose plain run ends at `run`, into `first`,
// which has room for as many characters as the value has bytes (no value
// decodes to more); the end of what it wrote, or null when a reference or a
// sequence is not valid.
inline wchar_t* DecodeInto(wchar_t* first, Ptr p, Ptr run, Ptr readable) {
    wchar_t* o = Widen(first, p, run);
    for (p = run; *p != '\0'; p = run) {
        const char32_t c = ReadSpecial(p);
        if (c == utf8::kInvalid)
            return nullptr;
        *o++ = static_cast<wchar_t>(c);
        run = xmlscan::Skip<DecodedRun>(p, readable);
        o = Widen(o, p, run);
    }
    return o;
}

// The capacity of a string that has never held more than its own storage
// does: a new one, or one moved from.
const std::size_t kLocalCapacity = std::wstring().capacity();
// The longest value decoded on the stack first.
constexpr std::size_t kOnStack = 256;

// DecodeValue for a string with no storage of its own: a host that moves
// each value out keeps the string, so it gets room for the characters the
// value decodes to, not for its bytes.
bool DecodeNew(Ptr p, Ptr run, Ptr readable, std::wstring& out) {
    wchar_t decoded[kOnStack];
    const wchar_t* end = DecodeInto(decoded, p, run, readable);
    if (end == nullptr)
        return false;
    out = std::wstring(decoded, static_cast<std::size_t>(end - decoded));
    return true;
}

}  // namespace

bool DecodeValue(const char* text, const char* limit, std::wstring& out) {
    const Ptr p = reinterpret_cast<Ptr>(text);
    const Ptr readable = reinterpret_cast<Ptr>(limit);
    const Ptr run = xmlscan::Skip<DecodedRun>(p, readable);
    const std::size_t bytes = static_cast<std::size_t>(run - p) +
                              (*run ? std::strlen(reinterpret_cast<const char*>(run)) : 0);
    const std::size_t capacity = out.capacity();
    if (capacity < bytes && capacity <= kLocalCapacity && bytes <= kOnStack)
        return DecodeNew(p, run, readable, out);
    // A string that has held a value (a scratch string that the host copies
    // from), or a long value: sized once, for the bytes, and cut to what the
    // decoding gave. What it held is written over, not cleared first, so
    // that only the part beyond it is filled in the resize.
    out.resize(bytes);
    wchar_t* const first = &out[0];
    const wchar_t* end = DecodeInto(first, p, run, readable);
    if (end == nullptr)
        return false;
    if (end != first + bytes)  // not for a name or a plain value
        out.resize(static_cast<std::size_t>(end - first));
    return true;
}

bool IsUtf8Label(const char* text, std::size_t size) {
    static const char kUtf8[] = "utf-8";
    if (size != sizeof kUtf8 - 1)
        return false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? c | 0x20 : c) != kUtf8[i])
            return false;
    }
    return true;
}

namespace {

// Printable ASCII that a double-quoted attribute value carries as it stands.
inline bool IsPlainValueChar(wchar_t w) {
    return w >= 0x20 && w < 0x7F && w != '&' && w != '<' && w != '>' && w != '"';
}

// Copies the run of plain characters at `p` in one go, since values are
// mostly ASCII, and gives the first character after the run.
const wchar_t* AppendPlainRun(std::string& out, const wchar_t* p, const wchar_t* end) {
    const wchar_t* run = p;
    while (p != end && IsPlainValueChar(*p))
        ++p;
    utf8::AppendAscii(out, run, p);
    return p;
}

}  // namespace

bool AppendName(std::string& out, const std::wstring& name) {
    if (name.empty())
        return false;
    bool first = true;
    for (wchar_t w : name) {
        const char32_t c = static_cast<char32_t>(w);
        if (first ? !xmlchar::IsNameStart(c) : !xmlchar::IsName(c))
            return false;
        utf8::Append(out, c);
        first = false;
    }
    return true;
}

bool AppendAttributeValue(std::string& out, const std::wstring& value) {
    const wchar_t* const end = value.data() + value.size();
    for (const wchar_t* p = value.data(); p != end; ++p) {
        p = AppendPlainRun(out, p, end);
        if (p == end)
            break;
        const char32_t c = static_cast<char32_t>(*p);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                if (!xmlchar::IsChar(c))
                    return false;
                utf8::Append(out, c);
                break;
        }
    }
    return true;
}

}  // namespace Vela::xmltext
