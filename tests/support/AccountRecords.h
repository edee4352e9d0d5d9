// Builders for account records in the tests: heap records ready to hand to a
// UserAccount, which takes them over.

#ifndef VELA_TESTS_SUPPORT_ACCOUNTRECORDS_H_
#define VELA_TESTS_SUPPORT_ACCOUNTRECORDS_H_

#include <map>
#include <memory>
#include <string>
#include <utility>

#include <vela/account/UserAccount.h>

namespace vela_test {

using Vela::UserAccount;

using FuncRights = std::map<std::wstring, int>;

inline std::unique_ptr<UserAccount::User> MakeUser(std::wstring name, std::wstring password = L"",
                                                   std::wstring groupName = L"",
                                                   int globalRight = 0,
                                                   FuncRights funcRights = {}) {
    auto user = std::make_unique<UserAccount::User>();
    user->name = std::move(name);
    user->password = std::move(password);
    user->groupName = std::move(groupName);
    user->permission.globalRight = globalRight;
    user->permission.funcRights = std::move(funcRights);
    return user;
}

inline std::unique_ptr<UserAccount::Group> MakeGroup(std::wstring name, int globalRight = 0,
                                                     FuncRights funcRights = {}) {
    auto group = std::make_unique<UserAccount::Group>();
    group->name = std::move(name);
    group->permission.globalRight = globalRight;
    group->permission.funcRights = std::move(funcRights);
    return group;
}

// Hands the record to the store. A refused record is still the caller's, so
// it is deleted here; ASan reports it if the store kept or freed it as well.
inline int AddUser(UserAccount& store, std::unique_ptr<UserAccount::User> user) {
    if (!store.AddUser(user.get())) {
        return 0;
    }
    user.release();
    return 1;
}

inline int AddGroup(UserAccount& store, std::unique_ptr<UserAccount::Group> group) {
    if (!store.AddGroup(group.get())) {
        return 0;
    }
    group.release();
    return 1;
}

}  // namespace vela_test

#endif  // VELA_TESTS_SUPPORT_ACCOUNTRECORDS_H_
