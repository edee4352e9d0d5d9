#include <vela/platform/XmlReader.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/DocumentFile.h"
#include "platform/HandedDocument.h"
#include "platform/Path.h"
#include "platform/Utf8Codec.h"
#include "platform/XmlText.h"

namespace Vela {

namespace {

// The document is checked whole before pugixml parses it, so pugixml only
// builds the tree of elements and attributes: it keeps names and values in
// the loaded buffer untouched, and the reader decodes references and
// normalises attribute values itself when a value is asked for. Everything
// else (the declaration, comments, processing instructions, CDATA, the
// document type) is skipped.
constexpr unsigned kParseOptions = pugi::parse_minimal;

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

// Where each name of a copied tree stood in the text of its original: the
// copy's name, the original's name, sorted by the copy's.
typedef std::vector<std::pair<const char*, const char*>> CopiedNames;

// Checks that `copy`, made by pugixml's copy of `original`, is whole: the copy
// drops nodes and strings silently when memory runs out. Walks both trees in
// step, without recursion, noting the names of elements and attributes.
bool IsWholeCopy(pugi::xml_node original, pugi::xml_node copy, CopiedNames& names) {
    const pugi::xml_node top = original;
    for (;;) {
        if (original.type() != copy.type() || std::strcmp(original.name(), copy.name()) != 0 ||
            std::strcmp(original.value(), copy.value()) != 0) {
            return false;
        }
        if (original.type() == pugi::node_element)
            names.emplace_back(copy.name(), original.name());
        pugi::xml_attribute a = original.first_attribute(), b = copy.first_attribute();
        for (; a && b; a = a.next_attribute(), b = b.next_attribute()) {
            if (std::strcmp(a.name(), b.name()) != 0 || std::strcmp(a.value(), b.value()) != 0)
                return false;
            names.emplace_back(b.name(), a.name());
        }
        if (a || b)
            return false;
        if (original.first_child() || copy.first_child()) {
            original = original.first_child();
            copy = copy.first_child();
            if (!original || !copy)
                return false;
            continue;
        }
        for (;;) {
            if (original == top)
                return true;
            if (original.next_sibling() || copy.next_sibling()) {
                original = original.next_sibling();
                copy = copy.next_sibling();
                if (!original || !copy)
                    return false;
                break;
            }
            original = original.parent();
            copy = copy.parent();
        }
    }
}

// What pugixml says when it refuses a document the check passed.
const char* EngineMessage(pugi::xml_parse_status status) {
    switch (status) {
        case pugi::status_end_element_mismatch:
            return "end tag does not match the start tag";
        case pugi::status_no_document_element:
            return "no root element";
        default:
            return "malformed document";
    }
}

}  // namespace

class XmlReaderImpl {
  public:
    // The document's bytes, which the parsed tree points into.
    std::string text;
    xmltext::LineEndsAfterNames lineEnds;
    pugi::xml_document doc;
    // In a copy, where the names of `doc` stand in `text`; empty otherwise.
    std::vector<std::pair<const char*, std::size_t>> copiedOffsets;
    // The place last given, from which a later one is counted on, so that
    // asking for places in document order costs one pass over the text.
    xmltext::Place lastPlace;
    // Where and why the last Load failed, when it did.
    bool failed = false;
    u64 line = 0, column = 0;
    std::string message;

    void Drop();
    // Parses `text`; false with the failure recorded.
    bool Parse();
    bool Fail(u64 failedLine, u64 failedColumn, const char* why);
    bool OutOfMemory();
    void CopyFrom(const XmlReaderImpl& other);
    // The place of the element or attribute whose name is `name`.
    int Position(const char* name, u64& placeLine, u64& placeColumn);
    // How far past `s`, a name or value of `doc`, bytes may be read: to the
    // end of `text` when `s` lies in it.
    const char* Readable(const char* s) const;

  private:
    bool Offset(const char* name, std::size_t& offset) const;
};

void XmlReaderImpl::Drop() {
    doc.reset();
    copiedOffsets.clear();
    lastPlace = xmltext::Place();
    failed = false;
}

bool XmlReaderImpl::Fail(u64 failedLine, u64 failedColumn, const char* why) {
    doc.reset();
    failed = true;
    line = failedLine;
    column = failedColumn;
    message = why;
    return false;
}

// Records the failure without allocating: the message fits in the string's
// own storage.
bool XmlReaderImpl::OutOfMemory() {
    doc.reset();
    std::string().swap(text);
    failed = true;
    line = column = 0;
    message = "out of memory";
    return false;
}

bool XmlReaderImpl::Parse() {
    xmltext::Fault fault;
    if (!xmltext::CheckDocument(text.data(), text.size(), lineEnds, fault)) {
        xmltext::Locate(text.data(), fault.offset, lineEnds, line, column);
        return Fail(line, column, fault.message.c_str());
    }
    // The terminating NUL goes to pugixml as the last byte, so that it cuts
    // off nothing of the document.
    const pugi::xml_parse_result result =
        doc.load_buffer_inplace(&text[0], text.size() + 1, kParseOptions, pugi::encoding_utf8);
    if (result.status == pugi::status_out_of_memory)
        return OutOfMemory();
    if (!result) {
        // Only a fault of the check itself ends here.
        xmltext::Locate(text.data(), static_cast<std::size_t>(result.offset), lineEnds, line,
                        column);
        return Fail(line, column, EngineMessage(result.status));
    }
    return true;
}

void XmlReaderImpl::CopyFrom(const XmlReaderImpl& other) {
    text = other.text;
    lineEnds = other.lineEnds;
    doc.reset(other.doc);
    CopiedNames names;
    if (!IsWholeCopy(other.doc, doc, names)) {
        doc.reset();
        throw std::bad_alloc();
    }
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
    copiedOffsets.reserve(names.size());
    for (const auto& name : names) {
        std::size_t offset = 0;
        if (other.Offset(name.second, offset))
            copiedOffsets.emplace_back(name.first, offset);
    }
    failed = other.failed;
    line = other.line;
    column = other.column;
    message = other.message;
}

bool XmlReaderImpl::Offset(const char* name, std::size_t& offset) const {
    const std::less<> before;
    if (!before(name, text.data()) && before(name, text.data() + text.size())) {
        offset = static_cast<std::size_t>(name - text.data());
        return true;
    }
    const auto found = std::lower_bound(copiedOffsets.begin(), copiedOffsets.end(), name,
                                        [&](const std::pair<const char*, std::size_t>& e,
                                            const char* n) { return before(e.first, n); });
    if (found == copiedOffsets.end() || found->first != name)
        return false;
    offset = found->second;
    return true;
}

const char* XmlReaderImpl::Readable(const char* s) const {
    const std::less<> before;
    const char* end = text.data() + text.size() + 1;
    return !before(s, text.data()) && before(s, end) ? end : s;
}

int XmlReaderImpl::Position(const char* name, u64& placeLine, u64& placeColumn) {
    placeLine = placeColumn = 0;
    std::size_t offset = 0;
    if (!name || !Offset(name, offset))
        return 0;
    if (offset < lastPlace.offset)
        lastPlace = xmltext::Place();
    xmltext::Advance(text.data(), lineEnds, offset, lastPlace);
    placeLine = lastPlace.line;
    placeColumn = lastPlace.column;
    return 1;
}

XmlReader::XmlReader() : impl_(std::make_unique<XmlReaderImpl>()) {}

XmlReader::XmlReader(const XmlReader& other) : impl_(std::make_unique<XmlReaderImpl>()) {
    impl_->CopyFrom(*other.impl_);
}

XmlReader& XmlReader::operator=(const XmlReader& other) {
    if (this != &other) {
        std::unique_ptr<XmlReaderImpl> copy = std::make_unique<XmlReaderImpl>();
        copy->CopyFrom(*other.impl_);
        impl_ = std::move(copy);
    }
    return *this;
}

XmlReader::~XmlReader() = default;

int XmlReader::Load(const unsigned char* data, u64 size) {
    impl_->Drop();
    if (!data && size != 0)
        return impl_->Fail(0, 0, "no data");
    try {
        if (std::string* handed = HandedDocument::Take(data, static_cast<std::size_t>(size))) {
            impl_->text = std::move(*handed);
            handed->clear();
        } else {
            impl_->text.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
        }
        return impl_->Parse();
    } catch (const std::bad_alloc&) {
        return impl_->OutOfMemory();
    } catch (const std::length_error&) {
        return impl_->OutOfMemory();
    }
}

int XmlReader::Load(const std::wstring& path) {
    impl_->Drop();
    try {
        std::string native;
        if (!ToNativePath(path, native))
            return impl_->Fail(0, 0, "the path is not a valid file name");
        int code = 0;
        switch (ReadDocumentFile(native, impl_->text, code)) {
            case FileReadStatus::kRead:
                return impl_->Parse();
            case FileReadStatus::kMissing:
                return impl_->Fail(0, 0, "no such file");
            case FileReadStatus::kTooLarge:
                return impl_->Fail(0, 0, "larger than 256 MiB");
            case FileReadStatus::kUnreadable:
                break;
        }
        if (code == ENOMEM)
            return impl_->OutOfMemory();
        return impl_->Fail(0, 0, (std::string("cannot be read: ") + std::strerror(code)).c_str());
    } catch (const std::bad_alloc&) {
        return impl_->OutOfMemory();
    }
}

int XmlReader::GetLastError(XmlError& error) {
    if (!impl_->failed)
        return 0;
    std::wstring message;
    if (!utf8::ToWide(impl_->message.c_str(), message))
        message = L"malformed document";
    error.line = impl_->line;
    error.column = impl_->column;
    error.message = std::move(message);
    return 1;
}

int XmlReader::GetElement(Element* element, std::wstring& name) {
    if (!element)
        return 0;
    const char* text = Node(element).name();
    if (xmltext::DecodeName(text, impl_->Readable(text), name))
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
    if (xmltext::DecodeName(a.name(), impl_->Readable(a.name()), name) &&
        xmltext::DecodeValue(a.value(), impl_->Readable(a.value()), value))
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
    if (!utf8::FromWide(*name, wanted) || wanted.find('\0') != std::string::npos)
        return pugi::xml_node();
    return FindElement(n, wanted.c_str());
}

}  // namespace

XmlReader::Element* XmlReader::ChildElement(Element* parent, std::wstring* name) {
    return parent ? Handle(FindElement(Node(parent).first_child(), name)) : nullptr;
}

XmlReader::Element* XmlReader::NextElement(Element* element, std::wstring* name) {
    return element ? Handle(FindElement(Node(element).next_sibling(), name)) : nullptr;
}

int XmlReader::GetPosition(Element* element, u64& line, u64& column) {
    const bool loaded = impl_->doc.first_child();
    return impl_->Position(element && loaded ? Node(element).name() : nullptr, line, column);
}

int XmlReader::GetPosition(Attribute* attribute, u64& line, u64& column) {
    const bool loaded = impl_->doc.first_child();
    return impl_->Position(attribute && loaded ? Attr(attribute).name() : nullptr, line, column);
}

XmlReader::Element* XmlReader::DocumentElement() {
    return Handle(impl_->doc.document_element());
}

}  // namespace Vela
