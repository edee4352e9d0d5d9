#include <vela/cfg/CfgData.h>

#include <cstring>
#include <memory>

#include "cfg/CfgDiagnose.h"
#include "cfg/CfgIo.h"
#include "platform/HandedDocument.h"
#include "platform/LineText.h"

namespace Vela {

namespace {

// What a configuration writer refused while the object wrote its content.
class DocumentWriter : public CfgXmlWriter {
  public:
    using XmlWriter::GetRefusal;
};

// Hands the content of a parsed document to the object; 1 when the document
// is not a configuration document with content. Under a manager's load,
// `pending` takes why it failed, or the warnings of a load that succeeded.
int LoadContent(CfgData& data, CfgXmlReader& reader, PendingLoad* pending,
                const std::wstring& path) {
    XmlReader::Element* content = reader.GetRootElement();
    if (content == nullptr) {
        if (pending != nullptr) {
            DescribeFrame(reader, path, pending->report);
        }
        return 1;
    }
    if (pending == nullptr) {
        return data.LoadXml(&reader, content);
    }
    LoadRecords records;
    records.reader = &reader;
    records.path = &path;
    records.warnings = &pending->warnings;
    int result;
    {
        ScopedPending<LoadRecords> scope(&records);
        result = data.LoadXml(&reader, content);
    }
    if (result == 0) {
        return 0;
    }
    pending->warnings.clear();
    CfgError& report = pending->report;
    if (records.refusal.kind == CfgError::kRefused) {
        report = records.refusal;  // the reason LoadXml gave, with its place
        report.code = result;
    } else {
        report.kind = CfgError::kRefused;
        report.code = result;
        report.path = NativeForm(path);
        report.message = LineText(report.path) + L": the content was refused (LoadXml answered " +
                         std::to_wstring(result) + L")";
    }
    return result;
}

// Builds the whole document in `writer`. False when it could not be begun;
// a failure inside SaveXml shows in the writer, which then gives nothing out.
bool WriteDocument(CfgData& data, CfgXmlWriter& writer) {
    if (!writer.BeginDocument()) {
        return false;
    }
    data.SaveXml(&writer);
    writer.EndDocument();
    return true;
}

// The finished document, or null when a name or value was refused (then said
// in `report`, when there is one).
const unsigned char* FinishedDocument(DocumentWriter& writer, u64& length, CfgError* report,
                                      const std::wstring& path) {
    const unsigned char* document = writer.GetXmlBuffer(length);
    if (document != nullptr && length != 0) {
        return document;
    }
    std::wstring refused;
    if (report != nullptr && writer.GetRefusal(refused)) {
        report->kind = CfgError::kValueRefused;
        report->found = refused;
        report->path = NativeForm(path);
        report->message = LineText(report->path) + L": not saved: the writer refused " +
                          (refused.empty() ? std::wstring(L"an element end")
                                           : L"\"" + LineText(refused, kExcerptChars) + L"\"");
    }
    return nullptr;
}

}  // namespace

CfgData::CfgData(u64 category) : category_(category) {}

CfgData::CfgData(const CfgData& other) = default;

CfgData& CfgData::operator=(const CfgData& other) = default;

CfgData::~CfgData() = default;

u64 CfgData::GetCategory() const {
    return category_;
}

int CfgData::Load(unsigned char* buffer, u64 size) {
    Reset();
    CfgXmlReader reader;
    if (!reader.Load(buffer, size)) {
        return 1;
    }
    return LoadContent(*this, reader, nullptr, std::wstring());
}

int CfgData::Load(const std::wstring& path) {
    Reset();
    CfgXmlReader reader;
    PendingLoad* pending = ScopedPending<PendingLoad>::For(path);
    if (pending == nullptr) {
        return reader.Load(path) ? LoadContent(*this, reader, nullptr, path) : 1;
    }
    // The manager has read the file already, outside its lock.
    if (pending->spent) {
        ReadPending(*pending);
    }
    if (pending->status != FileReadStatus::kRead) {
        DescribeReadFailure(pending->status, pending->error, pending->stamp, path, pending->report);
        return 1;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(pending->bytes.data());
    HandedDocument handed(pending->bytes, pending->handOver);
    const bool parsed = reader.Load(bytes, pending->bytes.size());
    pending->spent = handed.Taken();
    if (!parsed) {
        DescribeMalformed(reader, path, pending->report);
        return 1;
    }
    return LoadContent(*this, reader, pending, path);
}

int CfgData::Save(unsigned char*& buffer, u64& size) {
    DocumentWriter writer;
    if (!WriteDocument(*this, writer)) {
        return 1;
    }
    u64 length = 0;
    const unsigned char* document = FinishedDocument(writer, length, nullptr, std::wstring());
    if (document == nullptr) {
        return 1;
    }
    // The caller owns the copy and frees it with delete[]; the writer's
    // bytes die with the writer.
    unsigned char* copy = new unsigned char[length];
    std::memcpy(copy, document, length);
    buffer = copy;
    size = length;
    return 0;
}

int CfgData::Save(const std::wstring& path) {
    DocumentWriter writer;
    if (!WriteDocument(*this, writer)) {
        return 1;
    }
    PendingSave* pending = ScopedPending<PendingSave>::For(path);
    if (pending == nullptr) {
        return writer.Save(path) ? 0 : 1;
    }
    // The manager writes the file itself, after releasing its lock.
    u64 length = 0;
    const unsigned char* document = FinishedDocument(writer, length, &pending->report, path);
    if (document == nullptr) {
        return 1;
    }
    if (length > kMaxDocumentBytes) {
        // Caught before its bytes are copied for the manager's write.
        SaveFailure tooLarge;
        tooLarge.step = SaveFailure::kWrite;
        tooLarge.error = EFBIG;
        tooLarge.tooLarge = true;
        DescribeSaveFailure(tooLarge, path, pending->report);
        return 1;
    }
    pending->bytes.assign(reinterpret_cast<const char*>(document), length);
    pending->captured = true;
    return 0;
}

}  // namespace Vela
