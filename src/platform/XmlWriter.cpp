#include <vela/platform/XmlWriter.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Path.h"
#include "platform/XmlText.h"

namespace Vela {

namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::size_t kIndent = 4;
// Deeper elements are indented as at this depth, so that the output grows
// linearly with the document however deep it nests.
constexpr std::size_t kMaxIndentDepth = 16;
// Up to this many attributes on one element, a repeated name is found by a
// linear scan; beyond it, by a hash set.
constexpr std::size_t kLinearAttributeScan = 8;

}  // namespace

class XmlWriterImpl {
  public:
    enum class State { kIdle, kOpen, kFinished };

    State state = State::kIdle;
    std::string doc;
    // Names of the open elements, innermost last, in UTF-8, for their end tags.
    std::string openNames;
    std::vector<std::size_t> openNameLengths;
    bool hasRoot = false;
    // The innermost open element's start tag still takes attributes.
    bool startTagOpen = false;
    // The attribute names written on that start tag as offsets into `doc`,
    // and, once there are many of them, as a set as well.
    std::vector<std::pair<std::size_t, std::size_t>> tagAttributes;
    std::unordered_set<std::string> tagAttributeSet;
    bool handedOut = false;
    // Documents whose buffer was handed out before a new one began; they live
    // as long as the writer, as GetXmlBuffer promises.
    std::vector<std::string> retired;
    // Reused for converting names, so that checking them allocates nothing.
    std::string scratch;
    // The first call refused since the document began, and the name it was
    // given; a document with a refusal is never given out.
    bool refused = false;
    std::wstring refusedName;

    void Begin();
    void Drop();
    void CopyDocument(const XmlWriterImpl& other);
    bool OpenElement(const std::wstring& name);
    bool AddAttribute(const std::wstring& name, const std::wstring& value);
    bool CloseElement();
    bool Finish();
    void Refuse(const std::wstring& name);
    bool CanGiveOut() const { return state == State::kFinished && !refused; }

  private:
    void RetireHandedOut();
    void Indent() {
        const std::size_t depth = openNameLengths.size();
        doc.append((depth < kMaxIndentDepth ? depth : kMaxIndentDepth) * kIndent, ' ');
    }
    void CloseStartTag();
    bool IsRepeatedAttribute(const std::string& name) const;
    void RememberAttribute(std::size_t start, std::size_t length);
};

void XmlWriterImpl::RetireHandedOut() {
    if (handedOut)
        retired.push_back(std::move(doc));
    handedOut = false;
}

void XmlWriterImpl::Drop() {
    RetireHandedOut();
    doc.clear();
    openNames.clear();
    openNameLengths.clear();
    tagAttributes.clear();
    tagAttributeSet.clear();
    hasRoot = startTagOpen = false;
    refused = false;
    refusedName.clear();
    state = State::kIdle;
}

void XmlWriterImpl::Refuse(const std::wstring& name) {
    if (refused)
        return;
    refused = true;
    refusedName = name;
}

void XmlWriterImpl::Begin() {
    Drop();
    doc = kDeclaration;
    state = State::kOpen;
}

// Copies the document being built; buffers already handed out stay with the
// writer that handed them out.
void XmlWriterImpl::CopyDocument(const XmlWriterImpl& other) {
    RetireHandedOut();
    state = other.state;
    doc = other.doc;
    openNames = other.openNames;
    openNameLengths = other.openNameLengths;
    hasRoot = other.hasRoot;
    startTagOpen = other.startTagOpen;
    tagAttributes = other.tagAttributes;
    tagAttributeSet = other.tagAttributeSet;
    refused = other.refused;
    refusedName = other.refusedName;
}

void XmlWriterImpl::CloseStartTag() {
    if (!startTagOpen)
        return;
    doc += ">\n";
    startTagOpen = false;
    tagAttributes.clear();
    tagAttributeSet.clear();
}

bool XmlWriterImpl::OpenElement(const std::wstring& name) {
    if (state != State::kOpen || (hasRoot && openNameLengths.empty()))
        return false;
    scratch.clear();
    if (!xmltext::AppendName(scratch, name))
        return false;
    CloseStartTag();
    Indent();
    doc += '<';
    doc += scratch;
    openNames += scratch;
    openNameLengths.push_back(scratch.size());
    hasRoot = startTagOpen = true;
    return true;
}

bool XmlWriterImpl::IsRepeatedAttribute(const std::string& name) const {
    if (!tagAttributeSet.empty())
        return tagAttributeSet.count(name) != 0;
    for (const auto& a : tagAttributes) {
        if (doc.compare(a.first, a.second, name) == 0)
            return true;
    }
    return false;
}

void XmlWriterImpl::RememberAttribute(std::size_t start, std::size_t length) {
    tagAttributes.emplace_back(start, length);
    if (!tagAttributeSet.empty()) {
        tagAttributeSet.emplace(doc, start, length);
    } else if (tagAttributes.size() > kLinearAttributeScan) {
        for (const auto& a : tagAttributes)
            tagAttributeSet.emplace(doc, a.first, a.second);
    }
}

bool XmlWriterImpl::AddAttribute(const std::wstring& name, const std::wstring& value) {
    if (state != State::kOpen || !startTagOpen)
        return false;
    scratch.clear();
    if (!xmltext::AppendName(scratch, name) || IsRepeatedAttribute(scratch))
        return false;
    const std::size_t mark = doc.size();
    doc += ' ';
    doc += scratch;
    doc += "=\"";
    if (!xmltext::AppendAttributeValue(doc, value)) {
        doc.resize(mark);
        return false;
    }
    doc += '"';
    RememberAttribute(mark + 1, scratch.size());
    return true;
}

bool XmlWriterImpl::CloseElement() {
    if (state != State::kOpen || openNameLengths.empty())
        return false;
    const std::size_t length = openNameLengths.back();
    openNameLengths.pop_back();
    if (startTagOpen) {
        doc += "/>\n";
        startTagOpen = false;
        tagAttributes.clear();
        tagAttributeSet.clear();
    } else {
        Indent();
        doc += "</";
        doc.append(openNames, openNames.size() - length, length);
        doc += ">\n";
    }
    openNames.resize(openNames.size() - length);
    // Nothing can follow the root, so closing it finishes the document; a
    // plain XmlWriter has no other way to reach Save and GetXmlBuffer.
    if (openNameLengths.empty())
        state = State::kFinished;
    return true;
}

bool XmlWriterImpl::Finish() {
    if (state == State::kFinished)
        return true;
    if (state != State::kOpen || !hasRoot)
        return false;
    while (CloseElement()) {
    }
    state = State::kFinished;
    return true;
}

XmlWriter::XmlWriter() : impl_(new XmlWriterImpl) {}

XmlWriter::XmlWriter(const XmlWriter& other) : impl_(new XmlWriterImpl) {
    impl_->CopyDocument(*other.impl_);
}

XmlWriter& XmlWriter::operator=(const XmlWriter& other) {
    if (this != &other)
        impl_->CopyDocument(*other.impl_);
    return *this;
}

XmlWriter::~XmlWriter() = default;

int XmlWriter::BeginDocument(const std::string& encoding) {
    if (!xmltext::IsUtf8Label(encoding.data(), encoding.size()))
        return 0;
    impl_->Begin();
    return 1;
}

int XmlWriter::BeginElement(const std::wstring& name) {
    if (impl_->OpenElement(name))
        return 1;
    impl_->Refuse(name);
    return 0;
}

int XmlWriter::WriteAttribute(const std::wstring& name, const std::wstring& value) {
    if (impl_->AddAttribute(name, value))
        return 1;
    impl_->Refuse(name);
    return 0;
}

int XmlWriter::EndElement() {
    if (impl_->CloseElement())
        return 1;
    impl_->Refuse(std::wstring());
    return 0;
}

int XmlWriter::Save(const std::wstring& path) {
    std::string native;
    SaveFailure outcome;
    return impl_->CanGiveOut() && ToNativePath(path, native) &&
           WriteFileAtomically(native, impl_->doc.data(), impl_->doc.size(), false, outcome);
}

const unsigned char* XmlWriter::GetXmlBuffer(u64& size) {
    if (!impl_->CanGiveOut()) {
        size = 0;
        return nullptr;
    }
    impl_->handedOut = true;
    size = impl_->doc.size();
    return reinterpret_cast<const unsigned char*>(impl_->doc.data());
}

int XmlWriter::FinishDocument() {
    return impl_->Finish();
}

void XmlWriter::DropDocument() {
    impl_->Drop();
}

int XmlWriter::GetRefusal(std::wstring& name) const {
    if (!impl_->refused)
        return 0;
    name = impl_->refusedName;
    return 1;
}

}  // namespace Vela
