/*
 * Checks the outer frame of a configuration document, hands out the content inside it, and turns
 * complaints about single attributes or elements into CfgError records. Refuse and Warn find the
 * current load through ScopedPending, then build the record from the name, text and position this
 * reader gives for the spot. A load keeps one refusal but a whole list of warnings. With no load
 * current for this reader, both calls leave no trace.
 */
#include <vela/cfg/CfgXmlReader.h>

#include <string>

#include "cfg/CfgDiagnose.h"
#include "cfg/CfgFrame.h"
#include "cfg/CfgIo.h"
#include "platform/LineText.h"

namespace Vela {

namespace {

// The records of the manager's load that `reader` serves, or null.
LoadRecords* RecordsFor(const CfgXmlReader* reader) {
    LoadRecords* records = ScopedPending<LoadRecords>::Current();
    // The pointer comparison keeps a second reader, used while another one's load is current, from
    // writing into that load's records.
    return records != nullptr && records->reader == reader ? records : nullptr;
}

// A record of `kind` for the thing at `line`:`column`, shown as `subject`.
CfgError Describe(const LoadRecords& records, CfgError::Kind kind, u64 line, u64 column,
                  const std::wstring& subject, const std::wstring& found,
                  const std::wstring& reason) {
    CfgError error;
    error.kind = kind;
    error.path = NativeForm(*records.path);
    error.line = line;
    error.column = column;
    error.found = found;
    error.message = LineText(error.path);
    if (line != 0) {
        error.message += L":" + std::to_wstring(line) + L":" + std::to_wstring(column);
    }
    error.message += L": " + (subject.empty() ? subject : subject + L": ") + LineText(reason);
    return error;
}

CfgError About(CfgXmlReader& reader, const LoadRecords& records, CfgError::Kind kind,
               XmlReader::Attribute* where, const std::wstring& reason) {
    std::wstring name, value;
    u64 line = 0, column = 0;
    // An attribute that cannot be read still yields a record with its kind and reason, only
    // without position, subject or found text.
    if (!reader.GetAttribute(where, name, value)) {
        return Describe(records, kind, 0, 0, std::wstring(), std::wstring(), reason);
    }
    reader.GetPosition(where, line, column);
    // The excerpt limit applies to the message alone; the record's found field gets the whole
    // value.
    const std::wstring subject =
        LineText(name, kExcerptChars) + L"=\"" + LineText(value, kExcerptChars) + L"\"";
    return Describe(records, kind, line, column, subject, value, reason);
}

CfgError About(CfgXmlReader& reader, const LoadRecords& records, CfgError::Kind kind,
               XmlReader::Element* where, const std::wstring& reason) {
    std::wstring name;
    u64 line = 0, column = 0;
    if (!reader.GetElement(where, name)) {
        return Describe(records, kind, 0, 0, std::wstring(), std::wstring(), reason);
    }
    reader.GetPosition(where, line, column);
    const std::wstring subject = L"<" + LineText(name, kExcerptChars) + L">";
    return Describe(records, kind, line, column, subject, name, reason);
}

template <class Where>
void RecordRefusal(CfgXmlReader& reader, Where* where, const std::wstring& reason) {
    LoadRecords* records = RecordsFor(&reader);
    // Later refusals must not replace the first, so kNone doubles as the mark that the slot is
    // still free.
    if (records != nullptr && records->refusal.kind == CfgError::kNone) {
        records->refusal = About(reader, *records, CfgError::kRefused, where, reason);
    }
}

template <class Where>
void RecordWarning(CfgXmlReader& reader, Where* where, const std::wstring& reason) {
    LoadRecords* records = RecordsFor(&reader);
    // The list is optional: when the load has none, the warning is dropped before any text is
    // built.
    if (records != nullptr && records->warnings != nullptr) {
        records->warnings->push_back(
            About(reader, *records, CfgError::kValueInvalid, where, reason));
    }
}

}  // namespace

CfgXmlReader::CfgXmlReader() = default;

CfgXmlReader::CfgXmlReader(const CfgXmlReader& other) = default;

CfgXmlReader& CfgXmlReader::operator=(const CfgXmlReader& other) = default;

CfgXmlReader::~CfgXmlReader() = default;

XmlReader::Element* CfgXmlReader::GetRootElement() {
    Element* root = VelaXmlReader::GetRootElement();
    if (root == nullptr) {
        return nullptr;
    }
    std::wstring name;
    if (!GetElement(root, name) || name != cfgframe::kRootName) {
        return nullptr;
    }
    // Attributes that cannot be read are skipped; every readable one must be
    // the version, and every version must be "1".
    std::wstring attribute, value;
    // A root without attributes passes, because the loop then has nothing to reject.
    for (Attribute* a = GetFirstAttribute(root); a != nullptr; a = NextAttribute(a)) {
        if (!GetAttribute(a, attribute, value)) {
            continue;
        }
        if (attribute != cfgframe::kVersionName || value != cfgframe::kVersionValue) {
            return nullptr;
        }
    }
    // Callers receive a child of the root, not the root itself as from the base method.
    return ChildElement(root, nullptr);
}

void CfgXmlReader::Refuse(XmlReader::Attribute* where, const std::wstring& reason) {
    RecordRefusal(*this, where, reason);
}

void CfgXmlReader::Refuse(XmlReader::Element* where, const std::wstring& reason) {
    RecordRefusal(*this, where, reason);
}

void CfgXmlReader::Warn(XmlReader::Attribute* where, const std::wstring& reason) {
    RecordWarning(*this, where, reason);
}

void CfgXmlReader::Warn(XmlReader::Element* where, const std::wstring& reason) {
    RecordWarning(*this, where, reason);
}

}  // namespace Vela
