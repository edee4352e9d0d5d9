#ifndef VELA_ACCOUNT_USERACCOUNT_H_
#define VELA_ACCOUNT_USERACCOUNT_H_

#include <map>
#include <memory>
#include <string>

#include <vela/Result.h>
#include <vela/platform/Types.h>

namespace Vela {

class UserAccountImpl;

/// The in-memory store of user and group records with per-function rights.
///
/// The host builds the records, hands them in (the store takes them over)
/// and reads copies back out; the store authenticates users and answers
/// rights queries. Records are kept by exact name, in order of their wide
/// characters' values; nothing is read from or written to disk.
///
/// Every operation holds the store's re-entrant lock for its whole duration,
/// so several threads may share one store, and copies handed out are
/// consistent snapshots of a held record. The host ends all other use of the
/// store before it destroys it.
class VELA_EXPORT UserAccount {
  public:
    /// A set of rights: one value for every function and one per named
    /// function. A right is 1 (granted), -1 (inherit from the user's group)
    /// or anything else (not granted). A plain value record.
    struct VELA_EXPORT Permission {
        /// 1 grants every function; -1 takes the group's value; any other
        /// value leaves the decision to funcRights.
        int globalRight;
        /// Function name to right value; an unlisted function is not granted.
        std::map<std::wstring, int> funcRights;

        /// An empty permission with globalRight 0.
        Permission();
        /// Copies globalRight and every entry.
        Permission(const Permission& other);
        /// Frees the map.
        ~Permission();
        /// Copies globalRight and replaces every entry with `other`'s.
        Permission& operator=(const Permission& other);
        /// @return true when globalRight is equal and the entries have the
        ///         same names and values.
        bool operator==(const Permission& other) const;
    };

    /// A named group with its permission. A plain value record.
    class VELA_EXPORT Group {
      public:
        std::wstring name;      ///< The store's key; what a user's groupName names.
        std::wstring string2;   ///< Carried, copied and compared only.
        Permission permission;  ///< The rights a user's -1 takes.

        /// Empty strings and an empty permission.
        Group();
        /// Copies every field.
        Group(const Group& other);
        /// Frees the fields.
        ~Group();
        /// Replaces every field with `other`'s.
        Group& operator=(const Group& other);
        /// @return true when every field is equal, compared exactly.
        bool operator==(const Group& other) const;
        /// @return a new copy made with new, owned by the caller (delete it).
        Group* Clone() const;
    };

    /// A named user with a password, a group and its own permission. A plain
    /// value record.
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

        /// Empty strings and an empty permission.
        User();
        /// Copies every field.
        User(const User& other);
        /// Frees the fields.
        ~User();
        /// Replaces every field with `other`'s.
        User& operator=(const User& other);
        /// @return true when every field is equal, compared exactly
        ///         (password included).
        bool operator==(const User& other) const;
        /// @return a new copy made with new, owned by the caller (delete it).
        User* Clone() const;
    };

    /// An empty store.
    UserAccount();
    /// Destroys every held record, as Clear() does.
    virtual ~UserAccount();
    UserAccount(const UserAccount&) = delete;
    UserAccount& operator=(const UserAccount&) = delete;

    /// Destroys every held group and user.
    void Clear();

    /// Takes over `group`, which must have been made with new, under its name.
    /// @return 1 when taken over; 0 when `group` is null or a group of that
    ///         name is already held, and it stays the caller's.
    int AddGroup(Group* group);
    /// @return the number of held groups.
    u64 GetGroupCount();
    /// Copies the group at position `index` in name order into `group`.
    /// @return 1; 0 when `index` is not below the count, with `group` left as
    ///         it was.
    int GetGroup(u64 index, Group& group);
    /// Copies the group of that name into `group`.
    /// @return 1; 0 when none is held, with `group` left as it was.
    int GetGroup(const std::wstring& name, Group& group);

    /// As AddGroup(), for users.
    int AddUser(User* user);
    /// @return the number of held users.
    u64 GetUserCount();
    /// As GetGroup() by position, for users. A walk by ascending position
    /// costs time linear in the number of users.
    int GetUser(u64 index, User& user);
    /// As GetGroup() by name, for users.
    int GetUser(const std::wstring& name, User& user);

    /// Checks a user's password, compared exactly.
    /// @return Result::kOk (0) when the user is held and `password` is its
    ///         password; Result::kWrongPassword (1205) when the password
    ///         differs; Result::kUnknownUser (1204) when no user of that name
    ///         is held.
    int Authenticate(const std::wstring& name, const std::wstring& password);
    /// Writes the user's rights into `permission`, whose other entries stay.
    /// With `resolve` nonzero each -1 is replaced by the group's value where
    /// the group has one (a -1 function the group does not list is left out).
    /// @return Result::kOk (0); Result::kUnknownUser (1204) when no user of
    ///         that name is held, with `permission` left as it was.
    int GetPermission(const std::wstring& name, Permission& permission, int resolve);
    /// Tells whether the user may use the function `func`: the user's or
    /// (through -1) the group's blanket right, else the user's entry, a -1
    /// entry taking the group's. The same rule as GetPermission() with
    /// `resolve` nonzero.
    ///
    /// Granted is 0, so `if (accounts.HasFuncRight(user, func))` means "not
    /// granted"; compare with Result::kGranted.
    /// @return Result::kGranted (0) when granted; Result::kNotGranted (127)
    ///         when not; Result::kLeftOpen (1) when user and group both leave
    ///         it open (-1); Result::kUnknownUser (1204) when no user of that
    ///         name is held.
    int HasFuncRight(const std::wstring& name, const std::wstring& func);

  private:
    std::unique_ptr<UserAccountImpl> impl_;
};

}  // namespace Vela

#endif  // VELA_ACCOUNT_USERACCOUNT_H_
