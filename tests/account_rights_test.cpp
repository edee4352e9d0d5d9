// Authenticating users and resolving their rights against their group.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vela/account/UserAccount.h>

#include "support/AccountRecords.h"

namespace {

using Vela::UserAccount;
using Vela::test::AddGroup;
using Vela::test::AddUser;
using Vela::test::FuncRights;
using Vela::test::MakeGroup;
using Vela::test::MakeUser;

TEST(AuthenticateTest, PasswordsMatchExactly) {
    UserAccount store;
    ASSERT_EQ(AddUser(store, MakeUser(L"alice", L"Secret")), 1);
    ASSERT_EQ(AddUser(store, MakeUser(L"nopass", L"")), 1);
    struct Case {
        const wchar_t* name;
        std::wstring password;
        int expected;
    };
    const std::vector<Case> cases = {
        {L"alice", L"Secret", 0},
        {L"alice", L"secret", 1205},
        {L"alice", L"Secret ", 1205},
        {L"alice", L"Secre", 1205},
        {L"alice", L"", 1205},
        {L"alice", std::wstring(L"Secret\0", 7), 1205},
        {L"nopass", L"", 0},
        {L"nopass", L" ", 1205},
        {L"ALICE", L"Secret", 1204},
        {L"bob", L"", 1204},
        {L"", L"", 1204},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store.Authenticate(c.name, c.password), c.expected)
            << "case #" << &c - cases.data();
    }
}

// One user "u" in group "g" and a question for function "F". An absent
// optional entry means the permission does not list "F"; a group that is not
// held leaves the user without one.
struct RightCase {
    const char* row;
    int userGlobal;
    std::optional<int> userEntry;
    bool groupHeld;
    int groupGlobal;
    std::optional<int> groupEntry;
    int expected;
};

int AskForF(const RightCase& c) {
    UserAccount store;
    FuncRights userRights = {{L"Other", 1}};
    if (c.userEntry) {
        userRights[L"F"] = *c.userEntry;
    }
    FuncRights groupRights = {{L"Other", 0}};
    if (c.groupEntry) {
        groupRights[L"F"] = *c.groupEntry;
    }
    AddUser(store, MakeUser(L"u", L"", L"g", c.userGlobal, userRights));
    if (c.groupHeld) {
        AddGroup(store, MakeGroup(L"g", c.groupGlobal, groupRights));
    }
    return store.HasFuncRight(L"u", L"F");
}

TEST(HasFuncRightTest, DecisionTable) {
    const std::nullopt_t none = std::nullopt;
    const std::vector<RightCase> cases = {
        // A blanket right wins over any entry of user or group.
        {"user blanket, entry 0", 1, 0, true, 0, 0, 0},
        {"user blanket, no entry, no group", 1, none, false, 0, none, 0},
        {"group blanket through -1, entry 0", -1, 0, true, 1, 0, 0},
        {"group blanket through -1, no entry", -1, none, true, 1, none, 0},
        // The group's blanket right counts only through the user's -1.
        {"user 0 ignores group blanket", 0, none, true, 1, 1, 127},
        {"user 2 ignores group blanket", 2, -1, true, 1, 0, 127},
        {"user -1, group -1 is no blanket", -1, none, true, -1, 1, 127},
        {"user -1, no group", -1, 1, false, 1, none, 0},
        // No entry for the function.
        {"no entry, group grants", 0, none, true, 0, 1, 127},
        {"no entry, no group", 0, none, false, 0, none, 127},
        // The user's own entry decides unless it is -1.
        {"entry 1, group denies", 0, 1, true, 0, 0, 0},
        {"entry 1, no group", 0, 1, false, 0, none, 0},
        {"entry 0, group grants", 0, 0, true, 0, 1, 127},
        {"entry 2, group grants", 0, 2, true, 0, 1, 127},
        {"entry -2", 0, -2, true, 0, 1, 127},
        // An entry of -1 takes the group's entry.
        {"entry -1, no group", 0, -1, false, 0, none, 127},
        {"entry -1, group lacks it", 0, -1, true, 0, none, 127},
        {"entry -1, group 1", 0, -1, true, 0, 1, 0},
        {"entry -1, group -1", 0, -1, true, 0, -1, 1},
        {"entry -1, group 0", 0, -1, true, 0, 0, 127},
        {"entry -1, group 3", 0, -1, true, 0, 3, 127},
        {"global -1 non-blanket group, entry -1, group 1", -1, -1, true, 0, 1, 0},
        {"global -1 non-blanket group, entry -1, group -1", -1, -1, true, -1, -1, 1},
    };
    for (const RightCase& c : cases) {
        EXPECT_EQ(AskForF(c), c.expected) << c.row;
    }
}

TEST(HasFuncRightTest, NamesMatchExactly) {
    UserAccount store;
    ASSERT_EQ(AddUser(store, MakeUser(L"u", L"", L"G", 0, {{L"PTZ", -1}, {L"Live", 1}})), 1);
    ASSERT_EQ(AddGroup(store, MakeGroup(L"g", 1, {{L"PTZ", 1}})), 1);  // not the user's "G"
    EXPECT_EQ(store.HasFuncRight(L"u", L"Live"), 0);
    EXPECT_EQ(store.HasFuncRight(L"u", L"live"), 127);
    EXPECT_EQ(store.HasFuncRight(L"u", L"Live "), 127);
    EXPECT_EQ(store.HasFuncRight(L"u", L"PTZ"), 127);
    EXPECT_EQ(store.HasFuncRight(L"U", L"Live"), 1204);
    EXPECT_EQ(store.HasFuncRight(L"nobody", L""), 1204);
}

class GetPermissionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(
            AddGroup(
                store_,
                MakeGroup(L"ops", 0,
                          {{L"Granted", 1}, {L"Denied", 0}, {L"Open", -1}, {L"GroupOnly", 1}})),
            1);
        const FuncRights rights = {{L"Granted", -1}, {L"Denied", -1}, {L"Open", -1},
                                   {L"Missing", -1}, {L"Own", 1},     {L"OwnDenied", 0}};
        ASSERT_EQ(AddUser(store_, MakeUser(L"member", L"", L"ops", -1, rights)), 1);
        ASSERT_EQ(AddUser(store_, MakeUser(L"loner", L"", L"nogroup", -1, rights)), 1);
        ASSERT_EQ(AddUser(store_, MakeUser(L"fixed", L"", L"ops", 2, {{L"Own", 1}})), 1);
    }

    UserAccount::Permission Get(const wchar_t* name, int resolve) {
        UserAccount::Permission permission;
        permission.globalRight = 99;
        EXPECT_EQ(store_.GetPermission(name, permission, resolve), 0) << name;
        return permission;
    }

    UserAccount store_;
};

TEST_F(GetPermissionTest, WithoutResolveCopiesTheStoredRights) {
    UserAccount::User member;
    ASSERT_EQ(store_.GetUser(L"member", member), 1);
    EXPECT_TRUE(Get(L"member", 0) == member.permission);
}

TEST_F(GetPermissionTest, ResolveTakesTheGroupsValueForEveryInheritedRight) {
    const UserAccount::Permission member = Get(L"member", 1);
    EXPECT_EQ(member.globalRight, 0);
    const FuncRights expected = {
        {L"Granted", 1}, {L"Denied", 0}, {L"Open", -1}, {L"Own", 1}, {L"OwnDenied", 0}};
    EXPECT_EQ(member.funcRights, expected);  // "Missing" unwritten, "GroupOnly" not added

    const UserAccount::Permission loner = Get(L"loner", 1);
    EXPECT_EQ(loner.globalRight, -1);
    EXPECT_EQ(loner.funcRights, (FuncRights{{L"Own", 1}, {L"OwnDenied", 0}}));

    EXPECT_EQ(Get(L"fixed", 1).globalRight, 2);  // only -1 is resolved
}

TEST_F(GetPermissionTest, GroupGlobalRightReplacesTheUsersInheritWhateverItIs) {
    ASSERT_EQ(AddGroup(store_, MakeGroup(L"open", -1)), 1);
    ASSERT_EQ(AddUser(store_, MakeUser(L"guest", L"", L"open", -1)), 1);
    EXPECT_EQ(Get(L"guest", 1).globalRight, -1);
    EXPECT_EQ(Get(L"guest", 0).globalRight, -1);
}

TEST_F(GetPermissionTest, OutputIsAddedToNotEmptied) {
    UserAccount::Permission permission;
    permission.funcRights = {{L"Foreign", 7}, {L"Own", 0}, {L"Missing", 5}};
    ASSERT_EQ(store_.GetPermission(L"member", permission, 1), 0);
    EXPECT_EQ(permission.funcRights[L"Foreign"], 7);
    EXPECT_EQ(permission.funcRights[L"Own"], 1);
    EXPECT_EQ(permission.funcRights[L"Missing"], 5);  // nothing resolved for it
    EXPECT_EQ(permission.funcRights[L"Denied"], 0);
}

TEST_F(GetPermissionTest, UnknownUserLeavesThePermissionUntouched) {
    UserAccount::Permission permission;
    permission.globalRight = 5;
    permission.funcRights[L"Keep"] = 1;
    const UserAccount::Permission before = permission;
    EXPECT_EQ(store_.GetPermission(L"Member", permission, 1), 1204);
    EXPECT_EQ(store_.GetPermission(L"", permission, 0), 1204);
    EXPECT_TRUE(permission == before);
}

}  // namespace
