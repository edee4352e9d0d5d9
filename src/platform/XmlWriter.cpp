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
    // For each open element whose start tag was closed by a child, where in
    // `doc` that tag's attributes end: a later attribute goes there.
    std::vector<std::size_t> tagEnds;
    bool hasRoot = false;
    // The innermost open element's start tag is still at the end of `doc`.
    bool startTagOpen = false;
    // The attribute names of every open element as offsets into `doc`,
    // innermost last, each element's from its entry in `firstAttributes`.
    // Nothing is ever inserted before an open element's attributes, so the
    // offsets hold.
    std::vector<std::pair<std::size_t, std::size_t>> tagAttributes;
    std::vector<std::size_t> firstAttributes;
    // Once the innermost element has many attributes, its names as a set;
    // `setValid` says whether the set is that element's.
    std::unordered_set<std::string> tagAttributeSet;
    bool setValid = false;
    // Reused for an attribute written after children, before it goes in.
    std::string lateAttribute;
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
    void ForgetSet() {
        tagAttributeSet.clear();
        setValid = false;
    }
    bool IsRepeatedAttribute(const std::string& name);
    void RememberAttribute(std::size_t start, std::size_t length);
    bool AppendAttribute(const std::wstring& value);
    bool InsertAttribute(const std::wstring& value);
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
    tagEnds.clear();
    tagAttributes.clear();
    firstAttributes.clear();
    ForgetSet();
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
    tagEnds = other.tagEnds;
    hasRoot = other.hasRoot;
    startTagOpen = other.startTagOpen;
    tagAttributes = other.tagAttributes;
    firstAttributes = other.firstAttributes;
    tagAttributeSet = other.tagAttributeSet;
    setValid = other.setValid;
    refused = other.refused;
    refusedName = other.refusedName;
}

void XmlWriterImpl::CloseStartTag() {
    if (!startTagOpen)
        return;
    tagEnds.push_back(doc.size());
    doc += ">\n";
    startTagOpen = false;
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
    firstAttributes.push_back(tagAttributes.size());
    ForgetSet();
    hasRoot = startTagOpen = true;
    return true;
}

bool XmlWriterImpl::IsRepeatedAttribute(const std::string& name) {
    const auto first = tagAttributes.begin() + static_cast<std::ptrdiff_t>(firstAttributes.back());
    if (tagAttributes.end() - first > static_cast<std::ptrdiff_t>(kLinearAttributeScan)) {
        if (!setValid) {
            for (auto a = first; a != tagAttributes.end(); ++a)
                tagAttributeSet.emplace(doc, a->first, a->second);
            setValid = true;
        }
        return tagAttributeSet.count(name) != 0;
    }
    for (auto a = first; a != tagAttributes.end(); ++a) {
        if (doc.compare(a->first, a->second, name) == 0)
            return true;
    }
    return false;
}

void XmlWriterImpl::RememberAttribute(std::size_t start, std::size_t length) {
    tagAttributes.emplace_back(start, length);
    if (setValid)
        tagAttributeSet.emplace(doc, start, length);
}

// Onto the start tag at the end of the document.
bool XmlWriterImpl::AppendAttribute(const std::wstring& value) {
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

// Into the start tag of the innermost element, which children closed: only
// those children, all closed, follow it.
bool XmlWriterImpl::InsertAttribute(const std::wstring& value) {
    lateAttribute.clear();
    lateAttribute += ' ';
    lateAttribute += scratch;
    lateAttribute += "=\"";
    if (!xmltext::AppendAttributeValue(lateAttribute, value))
        return false;
    lateAttribute += '"';
    const std::size_t at = tagEnds.back();
    doc.insert(at, lateAttribute);
    tagEnds.back() += lateAttribute.size();
    RememberAttribute(at + 1, scratch.size());
    return true;
}

bool XmlWriterImpl::AddAttribute(const std::wstring& name, const std::wstring& value) {
    if (state != State::kOpen || openNameLengths.empty())
        return false;
    scratch.clear();
    if (!xmltext::AppendName(scratch, name) || IsRepeatedAttribute(scratch))
        return false;
    return startTagOpen ? AppendAttribute(value) : InsertAttribute(value);
}

bool XmlWriterImpl::CloseElement() {
    if (state != State::kOpen || openNameLengths.empty())
        return false;
    const std::size_t length = openNameLengths.back();
    openNameLengths.pop_back();
    tagAttributes.resize(firstAttributes.back());
    firstAttributes.pop_back();
    ForgetSet();
    if (startTagOpen) {
        doc += "/>\n";
        startTagOpen = false;
    } else {
        tagEnds.pop_back();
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
