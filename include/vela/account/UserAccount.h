// UserAccount is the in-memory store of user and group records with
// per-function rights. The host builds the records, hands them in (the store
// takes them over) and reads copies back out; it authenticates users and
// answers rights queries. Nothing is read from or written to disk.
//
// Every operation holds the store's re-entrant lock for its whole duration,
// so several threads may share one store; copies handed out are consistent
// snapshots of a held record.

#ifndef VELA_ACCOUNT_USERACCOUNT_H_
#define VELA_ACCOUNT_USERACCOUNT_H_

#include <map>
#include <memory>
#include <string>

#include <vela/platform/Types.h>

namespace Vela {

class UserAccountImpl;

/// The user-account store.
class VELA_EXPORT UserAccount {
public:
    /// A set of rights: one value for every function and one per named
    /// function. A right is 1 (granted), -1 (inherit from the user's group)
    /// or anything else (not granted).
    struct VELA_EXPORT Permission {
        /// 1 grants every function; -1 takes the group's value; any other
        /// value leaves the decision to funcRights.
        int globalRight;
        /// Function name to right value; an unlisted function is not granted.
        std::map<std::wstring, int> funcRights;

        /// An empty permission with globalRight 0.
        Permission();
        Permission(const Permission& other);
        ~Permission();
        Permission& operator=(const Permission& other);
        /// Equal globalRight, then the same entries with the same values.
        bool operator==(const Permission& other) const;
    };

    /// A named group with its permission.
    class VELA_EXPORT Group {
    public:
        std::wstring name;      ///< The store's key; what a user's groupName names.
        std::wstring string2;   ///< Carried, copied and compared only.
        Permission permission;  ///< The rights a user's -1 takes.

        Group();
        Group(const Group& other);
        ~Group();
        Group& operator=(const Group& other);
        /// Every field equal, compared exactly.
        bool operator==(const Group& other) const;
        /// A new copy, made with new; the caller deletes it.
        Group* Clone() const;
    };

    /// A named user with a password, a group and its own permission.
    class VELA_EXPORT User {
    public:
        std::wstring name;       ///< The store's key.
        std::wstring password;   ///< Compared exactly by Authenticate.
        std::wstring groupName;  ///< The name of the user's group, if any is held.
        std::wstring string4;    ///< Carried, copied and compared only.
        std::wstring string5;    ///< Carried, copied and compared only.
        std::wstring string6;    ///< Carried, copied and compared only.
        std::wstring string7;    ///< Carried, copied and compared only.
        Permission permission;   ///< The user's own rights.

        User();
        User(const User& other);
        ~User();
        User& operator=(const User& other);
        /// Every field equal, compared exactly (password included).
        bool operator==(const User& other) const;
        /// A new copy, made with new; the caller deletes it.
        User* Clone() const;
    };

    UserAccount();
    /// Clear(), then the store is gone.
    virtual ~UserAccount();
    UserAccount(const UserAccount&) = delete;
    UserAccount& operator=(const UserAccount&) = delete;

    /// Destroys every held group and user.
    void Clear();

    /// 1 when `group` (made with new) was taken over; 0 when it is null or
    /// its name is already held, and it stays the caller's.
    int AddGroup(Group* group);
    /// The number of held groups.
    u64 GetGroupCount();
    /// 1 with the group at `index` in name order copied into `group`; 0 when
    /// `index` is not below the count, with `group` untouched.
    int GetGroup(u64 index, Group& group);
    /// 1 with the group of that name copied into `group`; 0 when none.
    int GetGroup(const std::wstring& name, Group& group);

    /// As AddGroup, for users.
    int AddUser(User* user);
    /// The number of held users.
    u64 GetUserCount();
    /// As GetGroup by position, for users. A walk by ascending position costs
    /// time linear in the number of users.
    int GetUser(u64 index, User& user);
    /// As GetGroup by name, for users.
    int GetUser(const std::wstring& name, User& user);

    /// 0 when the user is held and `password` is its password; 1205 when the
    /// password differs; 1204 when no user of that name is held.
    int Authenticate(const std::wstring& name, const std::wstring& password);
    /// 0 with the user's rights written into `permission` (added to, not
    /// emptied), -1 values replaced by the group's where it has one when
    /// `resolve` is nonzero; 1204 when no such user.
    int GetPermission(const std::wstring& name, Permission& permission, int resolve);
    /// 0 when the user may use `func`; 127 when not; 1 when user and group
    /// both leave it open (-1); 1204 when no such user.
    int HasFuncRight(const std::wstring& name, const std::wstring& func);

private:
    std::unique_ptr<UserAccountImpl> impl_;
};

}  // namespace Vela

#endif  // VELA_ACCOUNT_USERACCOUNT_H_
