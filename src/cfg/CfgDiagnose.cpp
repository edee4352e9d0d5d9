#include "cfg/CfgDiagnose.h"

#include <cstring>

#include <vela/cfg/CfgXmlReader.h>

#include "cfg/CfgFrame.h"
#include "cfg/CfgIo.h"
#include "platform/LineText.h"
#include "platform/Path.h"

namespace Vela {

namespace {

// The system's messages are ASCII in the C locale the library runs in.
std::wstring Widen(const char* text) {
    return std::wstring(text, text + std::strlen(text));
}

void Describe(CfgError& report, CfgError::Kind kind, const std::wstring& path,
              const std::wstring& what) {
    report.kind = kind;
    report.path = NativeForm(path);
    report.message = LineText(report.path) + L": " + what;
}

// A name or value from the document, quoted for a message.
std::wstring Quoted(const std::wstring& text) {
    return L"\"" + LineText(text, kExcerptChars) + L"\"";
}

}  // namespace

std::wstring NativeForm(const std::wstring& path) {
    std::wstring native(path);
    for (wchar_t& c : native) {
        if (c == L'\\') {
            c = L'/';
        }
    }
    return native;
}

void DescribeReadFailure(FileReadStatus status, int error, const std::wstring& path,
                         CfgError& report) {
    switch (status) {
        case FileReadStatus::kMissing:
            Describe(report, CfgError::kMissing, path, L"no such file");
            break;
        case FileReadStatus::kTooLarge:
            Describe(report, CfgError::kTooLarge, path, L"larger than 256 MiB");
            break;
        default:
            Describe(report, CfgError::kUnreadable, path,
                     L"cannot be read: " + Widen(std::strerror(error)));
            report.code = error;
            break;
    }
}

void DescribeMalformed(CfgXmlReader& reader, const std::wstring& path, CfgError& report) {
    XmlError where{0, 0, std::wstring()};
    if (!reader.GetLastError(where) || where.message.empty()) {
        where.message = L"not a well-formed document";
    }
    report.kind = CfgError::kMalformed;
    report.path = NativeForm(path);
    report.line = where.line;
    report.column = where.column;
    report.message = LineText(report.path);
    if (where.line != 0) {
        report.message += L":" + std::to_wstring(where.line) + L":" + std::to_wstring(where.column);
    }
    // The reader's own excerpts of the text are short, but may hold any
    // character a document can.
    report.message += L": " + LineText(where.message);
}

void DescribeFrame(CfgXmlReader& reader, const std::wstring& path, CfgError& report) {
    XmlReader::Element* root = reader.VelaXmlReader::GetRootElement();
    std::wstring name;
    if (root == nullptr || !reader.GetElement(root, name) || name != cfgframe::kRootName) {
        Describe(report, CfgError::kNotConfiguration, path,
                 L"the root element is " + Quoted(name) + L", not \"Configuration\"");
        return;
    }
    std::wstring attribute, value;
    for (XmlReader::Attribute* a = reader.GetFirstAttribute(root); a != nullptr;
         a = reader.NextAttribute(a)) {
        if (!reader.GetAttribute(a, attribute, value)) {
            continue;
        }
        if (attribute != cfgframe::kVersionName) {
            Describe(report, CfgError::kNotConfiguration, path,
                     L"unexpected attribute " + Quoted(attribute) + L" on \"Configuration\"");
            return;
        }
        if (value != cfgframe::kVersionValue) {
            Describe(report, CfgError::kWrongVersion, path,
                     L"version " + Quoted(value) + L" is not one this library reads (1)");
            report.found = value;
            return;
        }
    }
    Describe(report, CfgError::kNotConfiguration, path, L"\"Configuration\" holds no element");
}

bool DiagnoseDocument(const std::wstring& path, CfgError& error) {
    std::string native;
    std::string bytes;
    int failure = 0;
    const FileReadStatus status = ToNativePath(path, native)
                                      ? ReadDocumentFile(native, bytes, failure)
                                      : (failure = EINVAL, FileReadStatus::kUnreadable);
    if (status != FileReadStatus::kRead) {
        CfgError report;
        DescribeReadFailure(status, failure, path, report);
        error = report;
        return false;
    }
    return DiagnoseBytes(bytes, path, error);
}

bool DiagnoseBytes(const std::string& bytes, const std::wstring& path, CfgError& error) {
    CfgError report;
    CfgXmlReader reader;
    if (!reader.Load(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
        DescribeMalformed(reader, path, report);
    } else if (reader.GetRootElement() == nullptr) {
        DescribeFrame(reader, path, report);
    } else {
        return true;
    }
    error = report;
    return false;
}

}  // namespace Vela
