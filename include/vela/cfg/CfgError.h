#ifndef VELA_CFG_CFGERROR_H_
#define VELA_CFG_CFGERROR_H_

#include <string>

#include <vela/platform/Types.h>

namespace Vela {

/// Why the last load or save of one category failed, as CfgMgr::GetLastError
/// gives it. A plain value: the caller owns its copy.
///
/// `message` is one line of English that names the file and says what is
/// wrong, ready for a log; the other fields are there for programs that act
/// on the cause.
struct CfgError {
    /// What went wrong.
    enum Kind {
        kNone,              ///< nothing failed
        kMissing,           ///< load: no file at the path
        kUnreadable,        ///< load: the file could not be read (code = errno)
        kTooLarge,          ///< load: larger than the reader takes
        kMalformed,         ///< load: not a document the reader accepts (line, column)
        kNotConfiguration,  ///< load: root not "Configuration", or it has no child element
        kWrongVersion,      ///< load: "Version" is not "1" (found = what it is)
        /// load: LoadXml answered nonzero (code = its answer; with the place,
        /// the value in `found` and the reason when it said why)
        kRefused,
        kException,  ///< load or save: host code threw (message holds what())
        /// save: the file was not written (code = errno, step); an overridden
        /// Save that answered nonzero: kNoStep, code = its answer
        kNotSaved,
        kValueRefused,  ///< save: the writer refused a name or value (found = the name)
        kEditKept,      ///< save succeeded over an edit it had not seen (keptAs = the copy)
        kValueInvalid,  ///< load warning: a value unreadable or against its rule (found = it)
        /// save succeeded, but the old file's owner or group could not be
        /// kept, as a saver that is not root cannot (found = the old owner,
        /// group and mode as "0:1 0664"; the message says what the file is
        /// now and which access its group lost)
        kOwnerChanged
    };
    /// Which step of a save failed. kCreate: reading the target's status
    /// (a target that is not a regular file is refused here: code EISDIR or
    /// EINVAL, the type in the message), creating the directory or the new
    /// file; kWrite: writing it (a full disk or a size limit, even if seen
    /// only at close).
    enum Step { kNoStep, kCreate, kWrite, kFlush, kRename, kFlushDirectory };

    Kind kind = kNone;    ///< what went wrong
    Step step = kNoStep;  ///< kNotSaved only
    int code = 0;         ///< errno, or a result code; see the kinds
    /// 1-based, where the reader stopped (kMalformed) or of the value
    /// (kValueInvalid, and kRefused with a place); 0 otherwise
    u64 line = 0;
    u64 column = 0;        ///< 1-based, in characters, with `line`; 0 otherwise
    std::wstring path;     ///< the file, in the native form given to the system
    std::wstring found;    ///< see the kinds
    std::wstring keptAs;   ///< the `.bad` or `.edited` copy that the save made, or empty
    std::wstring message;  ///< one line of English naming the file and what is wrong
};

}  // namespace Vela

#endif  // VELA_CFG_CFGERROR_H_
