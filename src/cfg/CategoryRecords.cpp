/*
 * Holds one state per category in states_ and, apart from it, the warnings of the last load in
 * warnings_. The recording methods turn an outcome into a CfgError and file it through
 * RecordFailure, while RecordSuccess drops the whole state, marks for the next save included. A
 * state can exist for its marks alone, so its presence does not prove a failure. Saves leave
 * warnings_ as it is, because the warnings speak of the last load.
 */
#include "cfg/CategoryRecords.h"

#include <exception>

#include <vela/Result.h>
#include <vela/platform/Utf8.h>

#include "cfg/CfgDiagnose.h"
#include "platform/LineText.h"
#include "platform/Path.h"

namespace Vela {

using namespace Result;

namespace {

// What host code's exception says, read as UTF-8; text that is not UTF-8
// keeps each byte as the character of its value.
std::wstring ExceptionText(const char* what) {
    const std::string text(what);
    std::wstring wide = FromUtf8(text);
    // An empty result is taken as a failed conversion; an empty message also comes through here
    // and stays empty.
    if (wide.empty()) {
        wide.assign(text.begin(), text.end());
        for (wchar_t& c : wide) {
            // Where char is signed, byte 0xE9 widens to -23; the cast brings it back to 233, the
            // character of that value.
            c = static_cast<unsigned char>(c);
        }
    }
    return wide;
}

const wchar_t* Threw(HostCall call) {
    switch (call) {
        case HostCall::kLoading:
            return L": loading threw: ";
        case HostCall::kSaving:
            return L": saving threw: ";
        case HostCall::kResetting:
            return L": resetting to defaults threw: ";
        default:
            return L": comparing with the held object threw: ";
    }
}

// Said of a held object whose failed reload could not give it back its
// content: it holds what the failed load left.
constexpr wchar_t kContentLost[] =
    L"; the content held before is lost: the object could not read it back";

}  // namespace

int CategoryRecords::GetLastError(u64 category, CfgError& error) const {
    auto state = states_.find(category);
    // RecordWarnings may create a state only to mark the file, and its error then has kind kNone,
    // which is no failure to report.
    if (state == states_.end() || state->second.error.kind == CfgError::kNone) {
        return kNotHeld;
    }
    error = state->second.error;
    return kOk;
}

int CategoryRecords::GetWarnings(u64 category, std::vector<CfgError>& warnings) const {
    auto found = warnings_.find(category);
    if (found == warnings_.end()) {
        return kNotHeld;
    }
    warnings.insert(warnings.end(), found->second.begin(), found->second.end());
    return kOk;
}

// The pointer leads into a map node, so it survives inserts of other categories but dangles once
// RecordSuccess erases this one.
CategoryState* CategoryRecords::Find(u64 category) {
    auto state = states_.find(category);
    return state != states_.end() ? &state->second : nullptr;
}

void CategoryRecords::RecordSuccess(u64 category) {
    states_.erase(category);
}

void CategoryRecords::RecordFailure(u64 category, const CfgError& error) {
    // Replaces the error alone: keepFile, failedFile and unflushedDirectory of an existing state
    // stay, so a failed save does not forget that an unusable file must be kept.
    states_[category].error = error;
}

void CategoryRecords::RecordLoadFailure(u64 category, PendingLoad& pending, int result,
                                        bool contentKept) {
    CfgError& report = pending.report;
    if (report.kind == CfgError::kNone) {
        // An overridden Load that answered on its own.
        report.kind = CfgError::kRefused;
        report.code = result;
        report.path = NativeForm(pending.path);
        report.message =
            LineText(report.path) + L": the object's Load answered " + std::to_wstring(result);
    }
    if (!contentKept) {
        report.message += kContentLost;
    }
    RecordFailure(category, report);
    // A missing file has no bytes to keep; after any other failure the next save must set them
    // aside.
    states_[category].keepFile = report.kind != CfgError::kMissing;
    states_[category].failedFile = pending.stamp;
    warnings_.erase(category);
}

void CategoryRecords::RecordWarnings(u64 category, PendingLoad& pending) {
    if (pending.warnings.empty()) {
        warnings_.erase(category);
        return;
    }
    // The swap takes the new list without copying and leaves the previous load's list in
    // `pending`.
    warnings_[category].swap(pending.warnings);
    states_[category].keepFile = true;
    states_[category].failedFile = pending.stamp;
}

void CategoryRecords::RecordException(u64 category, const std::wstring& path, HostCall call,
                                      bool contentKept) {
    CfgError error;
    error.kind = CfgError::kException;
    error.path = NativeForm(path);
    // Before its object or its file name is known, a category is all there
    // is to name.
    const std::wstring subject =
        path.empty() ? L"category " + std::to_wstring(category) : LineText(error.path);
    std::wstring what = L"an exception that is not a std::exception";
    std::wstring shown = what;
    try {
        // Throws the current exception again to learn its type; with no exception being handled
        // this would end the program through std::terminate.
        throw;
    } catch (const std::exception& e) {
        what = ExceptionText(e.what());
        shown = LineTextFromUtf8(e.what(), kExcerptChars);
    } catch (...) {
    }
    error.found = what;
    error.message = subject + Threw(call) + shown;
    if (!contentKept) {
        error.message += kContentLost;
    }
    RecordFailure(category, error);
    // A throw while saving, resetting or comparing says nothing about the file's content, so only
    // loading touches the mark and the warnings.
    if (call == HostCall::kLoading) {
        states_[category].keepFile = true;
        warnings_.erase(category);
    }
}

void CategoryRecords::RecordSave(u64 category, const std::wstring& path, const SaveFailure& outcome,
                                 bool written) {
    if (written && outcome.ownershipLost) {
        CfgError error;
        DescribeOwnershipLoss(outcome, path, error);
        // Clears the old marks first, since the file was written; in the other order the erase
        // would take the new report with it.
        RecordSuccess(category);
        RecordFailure(category, error);
        return;
    }
    if (written) {
        RecordSuccess(category);
        return;
    }
    CfgError error;
    DescribeSaveFailure(outcome, path, error);
    RecordFailure(category, error);
    if (outcome.replaced) {
        states_[category].keepFile = false;  // the file is our own document now
    }
    // Here the document is in place although `written` is false, so the directory is remembered
    // for a later flush.
    if (outcome.step == SaveFailure::kFlushDirectory) {
        states_[category].unflushedDirectory = outcome.directory;
    }
}

void CategoryRecords::RecordEditKept(u64 category, const std::wstring& path,
                                     const SaveFailure& outcome) {
    CfgError kept;
    DescribeEditKept(outcome, path, kept);
    if (outcome.ownershipLost) {
        // One record a category: the owner's loss, which says the copy too.
        CfgError& lost = states_[category].error;
        lost.keptAs = kept.keptAs;
        // Appends only the tail "; the edit is kept as ..." of the message from DescribeEditKept.
        // The two wordings are tied: if the marker were not found, substr would throw
        // std::out_of_range.
        lost.message += kept.message.substr(kept.message.find(L"; the edit"));
    } else {
        RecordFailure(category, kept);
    }
}

}  // namespace Vela
