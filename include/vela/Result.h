// The names of the library's result codes.

#ifndef VELA_RESULT_H_
#define VELA_RESULT_H_

/// Result codes, still plain `int`: every operation that answers with a code
/// answers with one of these. Several names share a value where one code
/// means different things to different operations.
namespace Vela::Result {

/// The operation succeeded.
constexpr int kOk = 0;
/// UserAccount::HasFuncRight: the right is granted. Note that this is 0, so
/// `if (account.HasFuncRight(user, f))` means "not granted".
constexpr int kGranted = 0;
/// The operation failed: nothing to work on, or a file that could not be read
/// or written. CfgMgr::GetLastError says why.
constexpr int kFailed = 1;
/// UserAccount::HasFuncRight: neither the user nor the group decides (-1 in
/// both), so the host's own rule applies.
constexpr int kLeftOpen = 1;
/// CfgMgr::InitFactoryDefault: the factory made no object for a category.
constexpr int kNoDefaultObject = 102;
/// An argument was refused: empty, null, or already in use.
constexpr int kBadArgument = 104;
/// The object, user or group asked for is not held.
constexpr int kNotHeld = 121;
/// UserAccount::HasFuncRight: the right is not granted.
constexpr int kNotGranted = 127;
/// UserAccount::Authenticate: no such user.
constexpr int kUnknownUser = 1204;
/// UserAccount::Authenticate: the password does not match.
constexpr int kWrongPassword = 1205;
/// CfgMgr::Load and Save: the object gave an empty file name and no
/// directory is set, so there is no path to use.
constexpr int kEmptyPath = 1501;

}  // namespace Vela::Result

#endif  // VELA_RESULT_H_
