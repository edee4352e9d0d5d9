// Reads a configuration document the way CfgData::Load does, without a host
// object, and says why it would not load. Shared by the manager's error
// records and the operator's check command.

#ifndef VELA_SRC_CFG_CFGDIAGNOSE_H_
#define VELA_SRC_CFG_CFGDIAGNOSE_H_

#include <string>

#include <vela/cfg/CfgError.h>

namespace Vela {

/// Checks the file at `path` against the reader's dialect, the
/// configuration frame and its version.
/// @return true when it is a sound configuration document; false with
///         `error` filled (kind, place, path, message) otherwise.
bool DiagnoseDocument(const std::wstring& path, CfgError& error);

/// The same check for the `bytes` read from `path` already.
bool DiagnoseBytes(const std::string& bytes, const std::wstring& path, CfgError& error);

}  // namespace Vela

#endif  // VELA_SRC_CFG_CFGDIAGNOSE_H_
