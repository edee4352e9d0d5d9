/*
 * Turns the raw outcome of a load or save into a CfgError with a kind, a path with forward slashes
 * and a message to read. The describing functions set only the fields their case needs, so they
 * count on a fresh report. DiagnoseDocument reads a file and passes its bytes to DiagnoseBytes,
 * which parses them and picks DescribeMalformed for broken XML or DescribeFrame for a document
 * that parses but is not a usable configuration. Paths and document text pass through LineText
 * before they enter a message.
 */
#include "cfg/CfgDiagnose.h"

#include <sys/stat.h>

#include <cstring>
#include <cwchar>
#include <utility>

#include <vela/cfg/CfgXmlReader.h>

#include "cfg/CfgFrame.h"
#include "cfg/CfgIo.h"
#include "platform/LineText.h"
#include "platform/Path.h"
#include "platform/Utf8Codec.h"

namespace Vela {

namespace {

// The system's messages are ASCII in the C locale the library runs in.
std::wstring Widen(const char* text) {
    return std::wstring(text, text + std::strlen(text));
}

// Leaves code, line, column and found alone; callers that have them set them afterwards.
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

// A native path as the system gave it back; bytes that are not UTF-8 show
// escaped, since the record is for reading.
std::wstring FromNative(const std::string& native) {
    std::wstring wide;
    return utf8::ToWide(native.c_str(), wide) ? wide : LineTextFromUtf8(native);
}

// The default covers the steps before writing, and gives a text for any value not listed.
const wchar_t* StepFailure(SaveFailure::Step step) {
    switch (step) {
        case SaveFailure::kWrite:
            return L"could not write the new file";
        case SaveFailure::kFlush:
            return L"could not flush the new file to disk";
        case SaveFailure::kRename:
            return L"could not rename the new file into place";
        case SaveFailure::kFlushDirectory:
            return L"the new document is in place, but the directory could not be flushed";
        default:
            return L"could not create the new file";
    }
}

// Why the save failed, after "not saved: ".
std::wstring SaveFailureReason(const SaveFailure& outcome, const std::wstring& path) {
    // Tested first because a refused file type is explained by the type itself, and outcome.error
    // is not consulted. A target that differs from the path means the path led elsewhere, so the
    // message names both.
    if (outcome.refusedType != 0) {
        const std::wstring target = FromNative(outcome.target);
        const std::wstring what = Widen(FileTypeName(outcome.refusedType));
        return (target == path ? L"it is " + what
                               : L"it leads to " + LineText(target) + L", " + what) +
               L", not a regular file, so it is left as it is";
    }
    // Comes before the general case, which would describe the same outcome as a failed write with
    // the system's text for EFBIG.
    if (outcome.tooLarge) {
        return L"the document is larger than the 256 MiB a load reads, so it is not written";
    }
    // StepFailure returns a plain pointer, so one operand must be a std::wstring for + to join the
    // texts.
    return StepFailure(outcome.step) + std::wstring(L": ") + Widen(std::strerror(outcome.error));
}

}  // namespace

void DescribeSaveFailure(const SaveFailure& outcome, const std::wstring& path, CfgError& report) {
    // The step is carried over by a numeric cast below, which is right only while both
    // enumerations number their steps alike; this stops the build if the last-named step drifts.
    static_assert(static_cast<int>(CfgError::kFlushDirectory) ==
                      static_cast<int>(SaveFailure::kFlushDirectory),
                  "the save's steps and the error record's steps are one list");
    report.kind = CfgError::kNotSaved;
    report.step = static_cast<CfgError::Step>(outcome.step);
    report.code = outcome.error;
    report.path = NativeForm(path);
    if (!outcome.keptAs.empty()) {
        report.keptAs = FromNative(outcome.keptAs);
    }
    // Passes report.path rather than `path`, so that the comparison with the target is not upset
    // by backslashes.
    report.message =
        LineText(report.path) + L": not saved: " + SaveFailureReason(outcome, report.path);
    if (!report.keptAs.empty()) {
        report.message += L" (the old file is kept as " + LineText(report.keptAs) + L")";
    }
}

namespace {

// The mask drops the file type bits, so 0100640 gives "0640"; at most four digits and the
// terminator fit in the eight characters.
std::wstring Octal(unsigned mode) {
    wchar_t text[8];
    std::swprintf(text, 8, L"%04o", mode & 07777u);
    return text;
}

std::wstring OwnerAndGroup(const Ownership& o) {
    return std::to_wstring(o.owner) + L":" + std::to_wstring(o.group);
}

// "read and write" for the group bits of `bits`.
std::wstring GroupAccess(unsigned bits) {
    // Bits of the owner and of others match none of the pairs, so callers may pass a whole mode;
    // with no group bit set the result is empty.
    std::wstring access;
    const std::pair<unsigned, const wchar_t*> kinds[] = {
        {S_IRGRP, L"read"}, {S_IWGRP, L"write"}, {S_IXGRP, L"execute"}};
    for (const auto& kind : kinds) {
        if (bits & kind.first) {
            access += (access.empty() ? L"" : L" and ") + std::wstring(kind.second);
        }
    }
    return access;
}

}  // namespace

void DescribeOwnershipLoss(const SaveFailure& outcome, const std::wstring& path, CfgError& report) {
    const Ownership& was = outcome.before;
    const Ownership& is = outcome.after;
    report.kind = CfgError::kOwnerChanged;
    report.code = EPERM;
    report.path = NativeForm(path);
    // Keeps the old state in one string, such as "1000:100 0640", so that it can be restored by
    // hand.
    report.found = OwnerAndGroup(was) + L" " + Octal(was.mode);
    std::wstring lost;
    if (was.owner != is.owner) {
        lost = L"its owner " + std::to_wstring(was.owner);
    }
    if (was.group != is.group) {
        // Reads "its group 100" when only the group changed, and "its owner 1000 and group 100"
        // when both did.
        lost += (lost.empty() ? L"its group " : L" and group ") + std::to_wstring(was.group);
    }
    report.message = LineText(report.path) + L": saved, but " + lost +
                     L" could not be kept: the file is now " + OwnerAndGroup(is) + L" with mode " +
                     Octal(is.mode);
    // Keeps the bits that were set and no longer are: 0660 becoming 0600 leaves 0060, "read and
    // write". Bits gained are not mentioned.
    const std::wstring groupLost = GroupAccess(was.mode & ~is.mode);
    if (!groupLost.empty()) {
        report.message +=
            L", so group " + std::to_wstring(was.group) + L" lost its " + groupLost + L" access";
    }
    if (outcome.copyOwnershipLost && !outcome.keptAs.empty()) {
        report.message += L"; so is its copy " + LineText(FromNative(outcome.keptAs));
    }
}

void DescribeEditKept(const SaveFailure& outcome, const std::wstring& path, CfgError& report) {
    report.kind = CfgError::kEditKept;
    report.path = NativeForm(path);
    report.keptAs = FromNative(outcome.keptAs);
    // The message shows only the last component of the kept file's path; keptAs holds all of it.
    // Without a slash the whole text is the name.
    const std::wstring::size_type slash = report.keptAs.rfind(L'/');
    const std::wstring name =
        slash == std::wstring::npos ? report.keptAs : report.keptAs.substr(slash + 1);
    // CategoryRecords::RecordEditKept searches this message for "; the edit" and takes the rest,
    // so a change of wording here must be made there too.
    report.message = LineText(report.path) +
                     L": changed on disk since it was read; the edit is kept as " + LineText(name);
}

// Replaces character for character, so the length stays the same and a path already converted
// comes back unchanged.
std::wstring NativeForm(const std::wstring& path) {
    std::wstring native(path);
    for (wchar_t& c : native) {
        if (c == L'\\') {
            c = L'/';
        }
    }
    return native;
}

void DescribeReadFailure(FileReadStatus status, int error, const FileStamp& found,
                         const std::wstring& path, CfgError& report) {
    switch (status) {
        case FileReadStatus::kMissing:
            Describe(report, CfgError::kMissing, path, L"no such file");
            break;
        case FileReadStatus::kTooLarge:
            Describe(report, CfgError::kTooLarge, path, L"larger than 256 MiB");
            break;
        default:
            // A file that is not regular is named by its type, which tells the reader more than
            // the system's error text would.
            if (found.IsFile() && found.type != S_IFREG) {
                Describe(report, CfgError::kUnreadable, path,
                         L"cannot be read: it is " + Widen(FileTypeName(found.type)) +
                             L", not a regular file");
            } else {
                Describe(report, CfgError::kUnreadable, path,
                         L"cannot be read: " + Widen(std::strerror(error)));
            }
            report.code = error;
            break;
    }
}

void DescribeMalformed(CfgXmlReader& reader, const std::wstring& path, CfgError& report) {
    XmlError where{0, 0, std::wstring()};
    // The reader may have no error to give, or one without text; the message then falls back to a
    // general phrase.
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
    // The qualified call gets the document's real root. CfgXmlReader's own GetRootElement gives
    // null for the very documents that are described here.
    XmlReader::Element* root = reader.VelaXmlReader::GetRootElement();
    std::wstring name;
    // The tests run in this order so that GetElement is not called on a null root; the name is
    // then still empty and is quoted as "".
    if (root == nullptr || !reader.GetElement(root, name) || name != cfgframe::kRootName) {
        Describe(report, CfgError::kNotConfiguration, path,
                 L"the root element is " + Quoted(name) + L", not \"Configuration\"");
        return;
    }
    std::wstring attribute, value;
    // The first attribute that does not fit decides the report, and one that cannot be read is
    // passed over.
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
            // The version goes into `found` unshortened, while the message quotes an excerpt of
            // it.
            report.found = value;
            return;
        }
    }
    // Reached when the name and the attributes read gave no objection, which leaves missing
    // content as the reason.
    Describe(report, CfgError::kNotConfiguration, path, L"\"Configuration\" holds no element");
}

bool DiagnoseDocument(const std::wstring& path, CfgError& error) {
    std::string native;
    std::string bytes;
    int failure = 0;
    FileStamp found;
    // A path that cannot be converted is never opened: the comma expression sets EINVAL and yields
    // kUnreadable, so it is reported like any other read failure.
    const FileReadStatus status = ToNativePath(path, native)
                                      ? ReadDocumentFile(native, bytes, failure, &found)
                                      : (failure = EINVAL, FileReadStatus::kUnreadable);
    if (status != FileReadStatus::kRead) {
        // Built apart and copied only on failure, so `error` keeps its content on success and no
        // field of an older report mixes with the new one.
        CfgError report;
        DescribeReadFailure(status, failure, found, path, report);
        error = report;
        return false;
    }
    return DiagnoseBytes(bytes, path, error);
}

bool DiagnoseBytes(const std::string& bytes, const std::wstring& path, CfgError& error) {
    CfgError report;
    CfgXmlReader reader;
    // Parsing comes first because DescribeFrame examines a parsed tree. True means that the
    // document parsed and has content in a valid frame; whether an object accepts its values is
    // not tested.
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
