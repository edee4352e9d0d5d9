// The account store: a name-ordered directory of groups and one of users,
// each owning its records, under one re-entrant lock; a cursor per directory
// makes a walk by position cost one step per call instead of a walk from the
// first entry.

#include <vela/account/UserAccount.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include <vela/Result.h>
#include <vela/platform/Cs.h>

namespace Vela {

namespace {

// Where the last look-up by position in one map landed. A look-up starts from
// whichever known point is nearest (the first entry, the cursor or the end),
// so ascending and descending walks are linear and random positions cost no
// more than a walk from the first entry. Any insertion shifts positions, so
// the owner drops the cursor whenever its map changes.
template <typename Map>
class PositionCursor {
  public:
    using Iterator = typename Map::const_iterator;

    // The entry at `index`, which must be below map.size().
    Iterator Seek(const Map& map, u64 index) {
        Iterator from = map.begin();
        u64 fromIndex = 0;
        if (valid_ && Distance(index_, index) < index) {
            from = at_;
            fromIndex = index_;
        }
        if (map.size() - index < Distance(fromIndex, index)) {
            from = map.end();
            fromIndex = map.size();
        }
        std::advance(from,
                     static_cast<std::ptrdiff_t>(index) - static_cast<std::ptrdiff_t>(fromIndex));
        valid_ = true;
        index_ = index;
        at_ = from;
        return from;
    }

    void Drop() { valid_ = false; }

  private:
    static u64 Distance(u64 a, u64 b) { return a < b ? b - a : a - b; }

    bool valid_ = false;
    u64 index_ = 0;
    Iterator at_;
};

// Exact equality whose running time depends on the lengths only, never on
// where the first differing character lies.
bool EqualInConstantTime(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Volatile keeps the compiler from turning the loop into an early exit.
    volatile std::uint32_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference =
            difference | (static_cast<std::uint32_t>(a[i]) ^ static_cast<std::uint32_t>(b[i]));
    }
    return difference == 0;
}

// The held records of one kind: a name-ordered map that owns them, and the
// cursor that makes look-ups by position cheap. The store's lock guards it.
template <typename Record>
class Directory {
  public:
    // Takes over `record` under its name unless it is null or the name is held
    // already. On a refusal, and when the insertion throws, the record stays
    // the caller's.
    int Add(Record* record) {
        if (record == nullptr) {
            return 0;
        }
        auto inserted = byName_.try_emplace(record->name);
        if (!inserted.second) {
            return 0;
        }
        inserted.first->second.reset(record);
        cursor_.Drop();
        return 1;
    }

    u64 Count() const { return byName_.size(); }

    // The held record of exactly that name, or null.
    Record* Find(const std::wstring& name) const {
        auto it = byName_.find(name);
        return it == byName_.end() ? nullptr : it->second.get();
    }

    int CopyAt(u64 index, Record& out) {
        if (index >= byName_.size()) {
            return 0;
        }
        const auto at = cursor_.Seek(byName_, index);
        // A walk by position asks for the next record next. Each record lies
        // in a block of its own, away from its map node, so start bringing
        // the next one in from memory while this one is copied.
        const auto next = std::next(at);
        if (next != byName_.end()) {
            __builtin_prefetch(next->second.get());
        }
        out = *at->second;
        return 1;
    }

    int CopyNamed(const std::wstring& name, Record& out) const {
        const Record* held = Find(name);
        if (held == nullptr) {
            return 0;
        }
        out = *held;
        return 1;
    }

    // Destroys every record, in name order.
    void Clear() {
        for (auto& entry : byName_) {
            entry.second.reset();
        }
        byName_.clear();
        cursor_.Drop();
    }

  private:
    using Map = std::map<std::wstring, std::unique_ptr<Record>>;

    Map byName_;
    PositionCursor<Map> cursor_;
};

// A user's rights read through the store's one inheritance rule: a right of
// -1 takes the group's value for it, where the group has one. Null where
// there is no value: the user does not list the function, or a -1 finds no
// group or no group entry.
class InheritedRights {
  public:
    InheritedRights(const UserAccount::User& user, const UserAccount::Group* group)
        : own_(user.permission), group_(group != nullptr ? &group->permission : nullptr) {}

    const int* Global() const {
        return Inherit(&own_.globalRight, group_ != nullptr ? &group_->globalRight : nullptr);
    }

    const int* Func(const std::wstring& func) const {
        return Inherit(Find(own_, func), group_ != nullptr ? Find(*group_, func) : nullptr);
    }

  private:
    static const int* Inherit(const int* own, const int* fromGroup) {
        return own != nullptr && *own == -1 ? fromGroup : own;
    }

    static const int* Find(const UserAccount::Permission& permission, const std::wstring& func) {
        auto it = permission.funcRights.find(func);
        return it == permission.funcRights.end() ? nullptr : &it->second;
    }

    const UserAccount::Permission& own_;
    const UserAccount::Permission* group_;
};

}  // namespace

class UserAccountImpl {
  public:
    // The held group or user of exactly that name, or null. The caller holds
    // the lock, and the pointer is valid only while it does.
    UserAccount::Group* FindGroup(const std::wstring& name) const { return groups.Find(name); }
    UserAccount::User* FindUser(const std::wstring& name) const { return users.Find(name); }

    Directory<UserAccount::Group> groups;
    Directory<UserAccount::User> users;
    Cs lock;
};

UserAccount::UserAccount() : impl_(std::make_unique<UserAccountImpl>()) {}

UserAccount::~UserAccount() {
    Clear();
}

void UserAccount::Clear() {
    CsLocker locker(impl_->lock);
    impl_->groups.Clear();
    impl_->users.Clear();
}

// Groups

int UserAccount::AddGroup(Group* group) {
    CsLocker locker(impl_->lock);
    return impl_->groups.Add(group);
}

u64 UserAccount::GetGroupCount() {
    CsLocker locker(impl_->lock);
    return impl_->groups.Count();
}

int UserAccount::GetGroup(u64 index, Group& group) {
    CsLocker locker(impl_->lock);
    return impl_->groups.CopyAt(index, group);
}

int UserAccount::GetGroup(const std::wstring& name, Group& group) {
    CsLocker locker(impl_->lock);
    return impl_->groups.CopyNamed(name, group);
}

// Users

int UserAccount::AddUser(User* user) {
    CsLocker locker(impl_->lock);
    return impl_->users.Add(user);
}

u64 UserAccount::GetUserCount() {
    CsLocker locker(impl_->lock);
    return impl_->users.Count();
}

int UserAccount::GetUser(u64 index, User& user) {
    CsLocker locker(impl_->lock);
    return impl_->users.CopyAt(index, user);
}

int UserAccount::GetUser(const std::wstring& name, User& user) {
    CsLocker locker(impl_->lock);
    return impl_->users.CopyNamed(name, user);
}

// Authentication and rights

int UserAccount::Authenticate(const std::wstring& name, const std::wstring& password) {
    CsLocker locker(impl_->lock);
    const User* user = impl_->FindUser(name);
    if (user == nullptr) {
        return Result::kUnknownUser;
    }
    return EqualInConstantTime(user->password, password) ? Result::kOk : Result::kWrongPassword;
}

int UserAccount::GetPermission(const std::wstring& name, Permission& permission, int resolve) {
    CsLocker locker(impl_->lock);
    const User* user = impl_->FindUser(name);
    if (user == nullptr) {
        return Result::kUnknownUser;
    }
    const Permission& own = user->permission;
    if (!resolve) {
        permission.globalRight = own.globalRight;
        for (const auto& entry : own.funcRights) {
            permission.funcRights[entry.first] = entry.second;
        }
        return Result::kOk;
    }
    const InheritedRights rights(*user, impl_->FindGroup(user->groupName));
    const int* global = rights.Global();
    permission.globalRight = global != nullptr ? *global : own.globalRight;
    for (const auto& entry : own.funcRights) {
        // An inherited right the group does not list stays unwritten.
        if (const int* right = rights.Func(entry.first)) {
            permission.funcRights[entry.first] = *right;
        }
    }
    return Result::kOk;
}

int UserAccount::HasFuncRight(const std::wstring& name, const std::wstring& func) {
    CsLocker locker(impl_->lock);
    const User* user = impl_->FindUser(name);
    if (user == nullptr) {
        return Result::kUnknownUser;
    }
    const InheritedRights rights(*user, impl_->FindGroup(user->groupName));
    const int* global = rights.Global();
    if (global != nullptr && *global == 1) {
        return Result::kGranted;
    }
    const int* right = rights.Func(func);
    if (right == nullptr) {
        return Result::kNotGranted;
    }
    if (*right == 1) {
        return Result::kGranted;
    }
    return *right == -1 ? Result::kLeftOpen : Result::kNotGranted;
}

}  // namespace Vela
