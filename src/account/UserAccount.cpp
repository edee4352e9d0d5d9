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
    // Takes over `record` under its name unless the name is held already. On
    // a refusal, and when the insertion throws, the record stays the caller's.
    int Add(Record* record) {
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
    if (group == nullptr) {
        return 0;
    }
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
    if (user == nullptr) {
        return 0;
    }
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
        return 1204;
    }
    return EqualInConstantTime(user->password, password) ? 0 : 1205;
}

int UserAccount::GetPermission(const std::wstring& name, Permission& permission, int resolve) {
    CsLocker locker(impl_->lock);
    const User* user = impl_->FindUser(name);
    if (user == nullptr) {
        return 1204;
    }
    const Group* group = impl_->FindGroup(user->groupName);
    const Permission& own = user->permission;

    permission.globalRight = own.globalRight;
    if (resolve && own.globalRight == -1 && group != nullptr) {
        permission.globalRight = group->permission.globalRight;
    }
    for (const auto& entry : own.funcRights) {
        if (!resolve || entry.second != -1) {
            permission.funcRights[entry.first] = entry.second;
            continue;
        }
        // An inherited right the group does not list stays unwritten.
        if (group == nullptr) {
            continue;
        }
        auto inherited = group->permission.funcRights.find(entry.first);
        if (inherited != group->permission.funcRights.end()) {
            permission.funcRights[entry.first] = inherited->second;
        }
    }
    return 0;
}

int UserAccount::HasFuncRight(const std::wstring& name, const std::wstring& func) {
    CsLocker locker(impl_->lock);
    const User* user = impl_->FindUser(name);
    if (user == nullptr) {
        return 1204;
    }
    const Group* group = impl_->FindGroup(user->groupName);
    const Permission& own = user->permission;

    if (own.globalRight == 1) {
        return 0;
    }
    if (own.globalRight == -1 && group != nullptr && group->permission.globalRight == 1) {
        return 0;
    }
    auto entry = own.funcRights.find(func);
    if (entry == own.funcRights.end()) {
        return 127;
    }
    int right = entry->second;
    if (right == -1) {
        if (group == nullptr) {
            return 127;
        }
        auto inherited = group->permission.funcRights.find(func);
        if (inherited == group->permission.funcRights.end()) {
            return 127;
        }
        right = inherited->second;
    }
    if (right == 1) {
        return 0;
    }
    return right == -1 ? 1 : 127;
}

}  // namespace Vela
