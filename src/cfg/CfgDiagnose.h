// Why a configuration document would not load, in the form of the error
// record: checked the way CfgData::Load reads it, without a host object, or
// described from a reader that refused it. Shared by CfgData, the manager's
// error records and the operator's check command.

#ifndef VELA_SRC_CFG_CFGDIAGNOSE_H_
#define VELA_SRC_CFG_CFGDIAGNOSE_H_

#include <string>

#include <vela/cfg/CfgError.h>

#include "platform/AtomicFile.h"
#include "platform/DocumentFile.h"

namespace Vela {

class CfgXmlReader;

/// Checks the file at `path` against the reader's dialect, the
/// configuration frame and its version.
/// @return true when it is a sound configuration document; false with
///         `error` filled (kind, place, path, message) otherwise.
bool DiagnoseDocument(const std::wstring& path, CfgError& error);

/// The same check for the `bytes` read from `path` already.
bool DiagnoseBytes(const std::string& bytes, const std::wstring& path, CfgError& error);

/// Describes a file that could not be read as a document; `found` is the
/// stamp of what was found at the path, when something was.
void DescribeReadFailure(FileReadStatus status, int error, const FileStamp& found,
                         const std::wstring& path, CfgError& report);
/// Describes a document that the reader refused, from its last error.
void DescribeMalformed(CfgXmlReader& reader, const std::wstring& path, CfgError& report);
/// Describes a parsed document whose frame is wrong: why GetRootElement()
/// gave no content.
void DescribeFrame(CfgXmlReader& reader, const std::wstring& path, CfgError& report);

/// Describes a save of `path` that did not put the document at the name
/// durably (kNotSaved).
void DescribeSaveFailure(const SaveFailure& outcome, const std::wstring& path, CfgError& report);
/// Describes a save that succeeded over a file changed on disk since it was
/// read or written, whose bytes it kept first (kEditKept).
void DescribeEditKept(const SaveFailure& outcome, const std::wstring& path, CfgError& report);

/// Describes a save of `path` that succeeded but could not keep the old
/// file's owner or group (kOwnerChanged).
void DescribeOwnershipLoss(const SaveFailure& outcome, const std::wstring& path, CfgError& report);

/// The native form of `path` for error records; the wide path itself when it
/// has none.
std::wstring NativeForm(const std::wstring& path);

}  // namespace Vela

#endif  // VELA_SRC_CFG_CFGDIAGNOSE_H_
