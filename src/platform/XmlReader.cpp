#include <vela/platform/XmlReader.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <pugixml.hpp>

#include <cstdint>
#include <cstring>
#include <new>

#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Utf8.h"

namespace Vela {

namespace {

// pugixml keeps names and values in the loaded buffer untouched: the reader
// decodes references and normalises attribute values itself, strictly, when a
// value is asked for. Comments and processing instructions are skipped; the
// declaration is kept so that its encoding can be checked. Fragment mode keeps text outside the
// root element as nodes, so that it can be refused.
constexpr unsigned kParseOptions = pugi::parse_minimal | pugi::parse_cdata | pugi::parse_doctype |
                                   pugi::parse_declaration | pugi::parse_fragment;

inline pugi::xml_node Node(XmlReader::Element* e) {
    return pugi::xml_node(reinterpret_cast<pugi::xml_node_struct*>(e));
}
inline pugi::xml_attribute Attr(XmlReader::Attribute* a) {
    return pugi::xml_attribute(reinterpret_cast<pugi::xml_attribute_struct*>(a));
}
inline XmlReader::Element* Handle(pugi::xml_node n) {
    return reinterpret_cast<XmlReader::Element*>(n.internal_object());
}
inline XmlReader::Attribute* Handle(pugi::xml_attribute a) {
    return reinterpret_cast<XmlReader::Attribute*>(a.internal_object());
}

inline bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads the reference after an '&' at `p`, leaving `p` after its ';'. Gives
// the character it stands for, or kInvalid for anything but one of the five
// predefined entities or a character reference to a character XML can carry.
char32_t ReadReference(const unsigned char*& p) {
    static const struct {
        const char* name;
        std::size_t length;
        char32_t value;
    } kEntities[] = {
        {"amp;", 4, '&'}, {"lt;", 3, '<'}, {"gt;", 3, '>'}, {"quot;", 5, '"'}, {"apos;", 5, '\''}};
    if (*p != '#') {
        for (const auto& e : kEntities) {
            if (std::strncmp(reinterpret_cast<const char*>(p), e.name, e.length) == 0) {
                p += e.length;
                return e.value;
            }
        }
        return utf8::kInvalid;
    }
    ++p;
    const bool hex = *p == 'x';
    if (hex)
        ++p;
    char32_t c = 0;
    const unsigned char* digits = p;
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

// True when every '&' in `text` starts a valid reference; with `isAttribute`
// also that no raw '<' is there.
bool HasOnlyValidMarkup(const char* text, bool isAttribute) {
    const char* stops = isAttribute ? "&<" : "&";
    for (const char* p = std::strpbrk(text, stops); p; p = std::strpbrk(p, stops)) {
        if (*p == '<')
            return false;
        const unsigned char* q = reinterpret_cast<const unsigned char*>(p) + 1;
        if (ReadReference(q) == utf8::kInvalid)
            return false;
        p = reinterpret_cast<const char*>(q);
    }
    return true;
}

// "UTF-8" in any case.
bool IsUtf8Label(const char* text) {
    static const char kUtf8[] = "utf-8";
    std::size_t i = 0;
    for (; text[i] && i < sizeof kUtf8 - 1; ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? c | 0x20 : c) != kUtf8[i])
            return false;
    }
    return i == sizeof kUtf8 - 1 && text[i] == '\0';
}

bool IsBlank(const char* text) {
    while (IsSpace(static_cast<unsigned char>(*text)))
        ++text;
    return *text == '\0';
}

// Names and values are NUL-terminated, as pugixml leaves them.
bool IsXmlName(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (bool first = true; *p; first = false) {
        const char32_t c = *p < 0x80 ? *p++ : utf8::DecodeMultiByte(p);
        if (first ? !xmlchar::IsNameStart(c) : !xmlchar::IsName(c))
            return false;
    }
    return *text != '\0';
}

// A document type declaration is tolerated only as `<!DOCTYPE name>`: an
// internal subset could declare entities and an external identifier names a
// file, and both would change what the document means.
bool IsBareDoctype(const char* value) {
    const char* end = value;
    while (*end && !IsSpace(static_cast<unsigned char>(*end)))
        ++end;
    if (end == value || !IsBlank(end))
        return false;
    return IsXmlName(std::string(value, end).c_str());
}

// The text is always read as UTF-8, so a declaration naming another encoding
// would have its characters read wrong.
bool DeclaresUtf8(pugi::xml_node declaration) {
    for (pugi::xml_attribute a = declaration.first_attribute(); a; a = a.next_attribute()) {
        if (std::strcmp(a.name(), "encoding") == 0 && !IsUtf8Label(a.value()))
            return false;
    }
    return true;
}

// Outside the root element only whitespace, comments and processing
// instructions may stand (pugixml drops those three), besides the XML
// declaration and one bare document type declaration before the root.
bool HasValidProlog(pugi::xml_node document) {
    int elements = 0, doctypes = 0;
    for (pugi::xml_node n = document.first_child(); n; n = n.next_sibling()) {
        switch (n.type()) {
            case pugi::node_element:
                ++elements;
                break;
            case pugi::node_declaration:
                if (n.previous_sibling() || !DeclaresUtf8(n))
                    return false;
                break;
            case pugi::node_doctype:
                if (elements > 0 || ++doctypes > 1 || !IsBareDoctype(n.value()))
                    return false;
                break;
            default:
                return false;
        }
    }
    return elements == 1;
}

bool HasValidMarkup(pugi::xml_node node) {
    if (node.type() == pugi::node_pcdata)
        return HasOnlyValidMarkup(node.value(), false);
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (!HasOnlyValidMarkup(a.value(), true))
            return false;
    }
    return true;
}

// Walks the whole tree without recursion, so that deep nesting cannot exhaust
// the stack.
bool HasValidContent(pugi::xml_node root) {
    pugi::xml_node n = root;
    for (;;) {
        if (!HasValidMarkup(n))
            return false;
        pugi::xml_node next = n.first_child();
        while (!next) {
            if (n == root)
                return true;
            next = n.next_sibling();
            n = n.parent();
        }
        n = next;
    }
}

// Decodes a name, which must be an XML Name in strict UTF-8.
bool DecodeName(const char* text, std::wstring& out) {
    out.clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (bool first = true; *p; first = false) {
        const char32_t c = *p < 0x80 ? *p++ : utf8::DecodeMultiByte(p);
        if (first ? !xmlchar::IsNameStart(c) : !xmlchar::IsName(c))
            return false;
        out += static_cast<wchar_t>(c);
    }
    return !out.empty();
}

// Printable ASCII other than '&': copied as it stands.
struct PlainTable {
    bool plain[256];
    constexpr PlainTable() : plain() {
        for (int c = 0x20; c < 0x80; ++c)
            plain[c] = c != '&';
    }
};
constexpr PlainTable kPlain;

// Widens a run of ASCII bytes in place at the end of `out`. A plain
// out.append(first, last) would build a temporary string for every run.
void AppendAscii(std::wstring& out, const unsigned char* first, const unsigned char* last) {
    const std::size_t start = out.size();
    out.resize(start + (last - first));
    for (wchar_t* o = &out[0] + start; first != last; ++first, ++o)
        *o = static_cast<wchar_t>(*first);
}

// Decodes an attribute value: references, strict UTF-8, and the attribute
// value normalisation of XML, under which a literal tab, line feed or carriage
// return (a CR LF pair counting as one) reads as a space.
bool DecodeValue(const char* text, std::wstring& out) {
    out.clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (;;) {
        const unsigned char* run = p;
        while (kPlain.plain[*p])
            ++p;
        AppendAscii(out, run, p);
        char32_t c;
        switch (*p) {
            case '\0':
                return true;
            case '&':
                ++p;
                c = ReadReference(p);
                break;
            case '\r':
                p += p[1] == '\n' ? 2 : 1;
                c = ' ';
                break;
            case '\t':
            case '\n':
                ++p;
                c = ' ';
                break;
            default:
                c = *p < 0x80 ? utf8::kInvalid : utf8::DecodeMultiByte(p);
                if (!xmlchar::IsChar(c))
                    return false;
                break;
        }
        if (c == utf8::kInvalid)
            return false;
        out += static_cast<wchar_t>(c);
    }
}

struct PugiFree {
    void operator()(void* p) const { pugi::get_memory_deallocation_function()(p); }
};
typedef std::unique_ptr<char, PugiFree> PugiBuffer;

// A buffer pugixml can take over, one byte longer than `size` for a NUL.
PugiBuffer AllocateBuffer(std::size_t size) {
    void* p = pugi::get_memory_allocation_function()(size + 1);
    if (!p)
        throw std::bad_alloc();
    return PugiBuffer(static_cast<char*>(p));
}

}  // namespace

class XmlReaderImpl {
  public:
    pugi::xml_document doc;

    // Parses `size` bytes at `buffer` in place, taking the buffer over.
    bool Parse(PugiBuffer buffer, std::size_t size);
};

bool XmlReaderImpl::Parse(PugiBuffer buffer, std::size_t size) {
    // pugixml would stop at a NUL and take the truncated text as the whole
    // document.
    if (size == 0 || std::memchr(buffer.get(), '\0', size)) {
        doc.reset();
        return false;
    }
    // Handing pugixml the terminating NUL as the last byte keeps it from
    // dropping the last character of trailing text in fragment mode.
    buffer.get()[size] = '\0';
    const pugi::xml_parse_result result =
        doc.load_buffer_inplace_own(buffer.release(), size + 1, kParseOptions, pugi::encoding_utf8);
    if (result.status == pugi::status_out_of_memory) {
        doc.reset();
        throw std::bad_alloc();
    }
    if (!result || !HasValidProlog(doc) || !HasValidContent(doc.document_element())) {
        doc.reset();
        return false;
    }
    return true;
}

XmlReader::XmlReader() : impl_(new XmlReaderImpl) {}

XmlReader::XmlReader(const XmlReader& other) : impl_(new XmlReaderImpl) {
    impl_->doc.reset(other.impl_->doc);
}

XmlReader& XmlReader::operator=(const XmlReader& other) {
    if (this != &other)
        impl_->doc.reset(other.impl_->doc);
    return *this;
}

XmlReader::~XmlReader() = default;

int XmlReader::Load(const unsigned char* data, u64 size) {
    // Dropped first, so that not even a failed allocation leaves the old
    // document in place.
    impl_->doc.reset();
    if (!data || size == 0 || size >= SIZE_MAX)
        return 0;
    PugiBuffer buffer = AllocateBuffer(size);
    std::memcpy(buffer.get(), data, size);
    return impl_->Parse(std::move(buffer), size);
}

int XmlReader::Load(const std::wstring& path) {
    impl_->doc.reset();
    std::string native;
    if (!ToNativePath(path, native))
        return 0;
    // O_NONBLOCK so that opening a FIFO cannot hang; anything but a regular
    // file is refused after the open.
    ScopedFd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (!fd.IsOpen() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<std::uint64_t>(st.st_size) >= SIZE_MAX) {
        return 0;
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    PugiBuffer buffer = AllocateBuffer(size);
    const long got = ReadFully(fd.Get(), buffer.get(), size);
    if (got <= 0)
        return 0;
    return impl_->Parse(std::move(buffer), static_cast<std::size_t>(got));
}

int XmlReader::GetLastError(XmlError& error) {
    (void)error;
    return 0;
}

int XmlReader::GetElement(Element* element, std::wstring& name) {
    if (!element)
        return 0;
    if (DecodeName(Node(element).name(), name))
        return 1;
    name.clear();
    return 0;
}

XmlReader::Attribute* XmlReader::GetFirstAttribute(Element* element) {
    return element ? Handle(Node(element).first_attribute()) : nullptr;
}

XmlReader::Attribute* XmlReader::NextAttribute(Attribute* attribute) {
    return attribute ? Handle(Attr(attribute).next_attribute()) : nullptr;
}

int XmlReader::GetAttribute(Attribute* attribute, std::wstring& name, std::wstring& value) {
    if (!attribute)
        return 0;
    const pugi::xml_attribute a = Attr(attribute);
    if (DecodeName(a.name(), name) && DecodeValue(a.value(), value))
        return 1;
    name.clear();
    value.clear();
    return 0;
}

namespace {

// The first element at or after `n` among its siblings whose name is `name`
// (any name when null).
pugi::xml_node FindElement(pugi::xml_node n, const char* name) {
    for (; n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && (!name || std::strcmp(n.name(), name) == 0))
            break;
    }
    return n;
}

// Finds by name through the UTF-8 form of the wanted name, converted once; a
// name no element can carry finds nothing.
pugi::xml_node FindElement(pugi::xml_node n, const std::wstring* name) {
    if (!name)
        return FindElement(n, static_cast<const char*>(nullptr));
    std::string wanted;
    if (!utf8::FromWide(*name, wanted) || wanted.find('\0') != std::string::npos ||
        !IsXmlName(wanted.c_str())) {
        return pugi::xml_node();
    }
    return FindElement(n, wanted.c_str());
}

}  // namespace

XmlReader::Element* XmlReader::ChildElement(Element* parent, std::wstring* name) {
    return parent ? Handle(FindElement(Node(parent).first_child(), name)) : nullptr;
}

XmlReader::Element* XmlReader::NextElement(Element* element, std::wstring* name) {
    return element ? Handle(FindElement(Node(element).next_sibling(), name)) : nullptr;
}

XmlReader::Element* XmlReader::DocumentElement() {
    return Handle(impl_->doc.document_element());
}

}  // namespace Vela
