// Authenticating users and resolving their rights against their group.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vela/Result.h>
#include <vela/account/UserAccount.h>

#include "support/AccountRecords.h"

namespace {

using Vela::UserAccount;
using namespace Vela::Result;
using vela_test::AddGroup;
using vela_test::AddUser;
using vela_test::FuncRights;
using vela_test::MakeGroup;
using vela_test::MakeUser;

// The stored password has to match in case, length and each character. An unknown name is reported
// as such whatever the password, even when both are empty.
TEST(AuthenticateTest, PasswordsMatchExactly) {
    UserAccount store;
    ASSERT_EQ(AddUser(store, MakeUser(L"alice", L"Secret")), 1);
    ASSERT_EQ(AddUser(store, MakeUser(L"nopass", L"")), 1);
    struct Case {
        const wchar_t* name;
        std::wstring password;
        int expected;
    };
    // The row with L"Secret\0" passes the length 7 so that the string keeps its trailing NUL.
    // Without the length the constructor would stop at the NUL and give the stored password
    // itself; with it, a comparison that ends at a NUL is caught.
    const std::vector<Case> cases = {
        {L"alice", L"Secret", kOk},
        {L"alice", L"secret", kWrongPassword},
        {L"alice", L"Secret ", kWrongPassword},
        {L"alice", L"Secre", kWrongPassword},
        {L"alice", L"", kWrongPassword},
        {L"alice", std::wstring(L"Secret\0", 7), kWrongPassword},
        {L"nopass", L"", kOk},
        {L"nopass", L" ", kWrongPassword},
        {L"ALICE", L"Secret", kUnknownUser},
        {L"bob", L"", kUnknownUser},
        {L"", L"", kUnknownUser},
    };
    for (const Case& c : cases) {
        // The pointer difference gives the zero-based index of the row in the table.
        EXPECT_EQ(store.Authenticate(c.name, c.password), c.expected)
            << "case #" << &c - cases.data();
    }
}

// One user "u" in group "g" and a question for function "F". An absent
// optional entry means the permission does not list "F"; a group that is not
// held leaves the user without one.
struct RightCase {
    // Printed when the row fails.
    const char* row;
    int userGlobal;
    std::optional<int> userEntry;
    bool groupHeld;
    int groupGlobal;
    std::optional<int> groupEntry;
    // The answer of HasFuncRight, and also what ReadResolved has to derive from GetPermission.
    int expected;
};

// Both maps list L"Other", so a missing "F" is tested in a map that holds something. The user
// names the group "g" even when the group is not held, and is added before it, so the group has to
// be looked up by name when a question is asked.
void Fill(UserAccount& store, const RightCase& c) {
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
}

// What the resolved permission says about "F", read as HasFuncRight answers.
int ReadResolved(UserAccount& store) {
    // Starts empty, because GetPermission adds to the map it is given and old entries would be
    // read as answers.
    UserAccount::Permission resolved;
    EXPECT_EQ(store.GetPermission(L"u", resolved, 1), kOk);
    // A user's global -1 has been replaced by the group's value by now, so this one test covers
    // the user's own blanket right and the one taken from the group.
    if (resolved.globalRight == 1) {
        return kGranted;
    }
    auto entry = resolved.funcRights.find(L"F");
    // An entry of -1 for which the group has no value is not written, so a missing entry stands
    // for that case as well as for a function the user never listed.
    if (entry == resolved.funcRights.end()) {
        return kNotGranted;
    }
    // A -1 that is still here is the group's own -1. Values other than 1 and -1, such as 2 or -2,
    // grant nothing.
    return entry->second == 1 ? kGranted : entry->second == -1 ? kLeftOpen : kNotGranted;
}

TEST(HasFuncRightTest, DecisionTable) {
    const std::nullopt_t none = std::nullopt;
    // The columns follow RightCase: user global, user entry, group held, group global, group
    // entry, answer. In "entry -1, group 1" the user's global 0 is no blanket, the user's entry -1
    // passes the question on, and the group's entry 1 grants it. In "no entry, group grants" the
    // same group entry has no effect, because without an entry of -1 the group is not asked.
    const std::vector<RightCase> cases = {
        // A blanket right wins over any entry of user or group.
        {"user blanket, entry 0", 1, 0, true, 0, 0, kGranted},
        {"user blanket, no entry, no group", 1, none, false, 0, none, kGranted},
        {"group blanket through -1, entry 0", -1, 0, true, 1, 0, kGranted},
        {"group blanket through -1, no entry", -1, none, true, 1, none, kGranted},
        // The group's blanket right counts only through the user's -1.
        {"user 0 ignores group blanket", 0, none, true, 1, 1, kNotGranted},
        {"user 2 ignores group blanket", 2, -1, true, 1, 0, kNotGranted},
        {"user -1, group -1 is no blanket", -1, none, true, -1, 1, kNotGranted},
        {"user -1, no group", -1, 1, false, 1, none, kGranted},
        // No entry for the function.
        {"no entry, group grants", 0, none, true, 0, 1, kNotGranted},
        {"no entry, no group", 0, none, false, 0, none, kNotGranted},
        // The user's own entry decides unless it is -1.
        {"entry 1, group denies", 0, 1, true, 0, 0, kGranted},
        {"entry 1, no group", 0, 1, false, 0, none, kGranted},
        {"entry 0, group grants", 0, 0, true, 0, 1, kNotGranted},
        {"entry 2, group grants", 0, 2, true, 0, 1, kNotGranted},
        {"entry -2", 0, -2, true, 0, 1, kNotGranted},
        // An entry of -1 takes the group's entry.
        {"entry -1, no group", 0, -1, false, 0, none, kNotGranted},
        {"entry -1, group lacks it", 0, -1, true, 0, none, kNotGranted},
        {"entry -1, group 1", 0, -1, true, 0, 1, kGranted},
        {"entry -1, group -1", 0, -1, true, 0, -1, kLeftOpen},
        {"entry -1, group 0", 0, -1, true, 0, 0, kNotGranted},
        {"entry -1, group 3", 0, -1, true, 0, 3, kNotGranted},
        {"global -1 non-blanket group, entry -1, group 1", -1, -1, true, 0, 1, kGranted},
        {"global -1 non-blanket group, entry -1, group -1", -1, -1, true, -1, -1, kLeftOpen},
    };
    for (const RightCase& c : cases) {
        // A new store for each row, since "u" and "g" are used throughout and a second record of a
        // name is refused.
        UserAccount store;
        Fill(store, c);
        EXPECT_EQ(store.HasFuncRight(L"u", L"F"), c.expected) << c.row;
        // Both queries take -1 from the group by the same rule.
        EXPECT_EQ(ReadResolved(store), c.expected) << c.row << " (GetPermission)";
    }
}

TEST(HasFuncRightTest, NamesMatchExactly) {
    UserAccount store;
    ASSERT_EQ(AddUser(store, MakeUser(L"u", L"", L"G", 0, {{L"PTZ", -1}, {L"Live", 1}})), 1);
    ASSERT_EQ(AddGroup(store, MakeGroup(L"g", 1, {{L"PTZ", 1}})), 1);  // not the user's "G"
    EXPECT_EQ(store.HasFuncRight(L"u", L"Live"), kGranted);
    EXPECT_EQ(store.HasFuncRight(L"u", L"live"), kNotGranted);
    EXPECT_EQ(store.HasFuncRight(L"u", L"Live "), kNotGranted);
    // The user's entry is -1 and the group "g" grants PTZ, so matching group names without regard
    // to case would give kGranted here.
    EXPECT_EQ(store.HasFuncRight(L"u", L"PTZ"), kNotGranted);
    EXPECT_EQ(store.HasFuncRight(L"U", L"Live"), kUnknownUser);
    EXPECT_EQ(store.HasFuncRight(L"nobody", L""), kUnknownUser);
}

class GetPermissionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The group holds one entry of each value, 1, 0 and -1, and L"GroupOnly", which none of
        // the users list.
        ASSERT_EQ(
            AddGroup(
                store_,
                MakeGroup(L"ops", 0,
                          {{L"Granted", 1}, {L"Denied", 0}, {L"Open", -1}, {L"GroupOnly", 1}})),
            1);
        // The first three entries inherit a value the group has, L"Missing" inherits one it lacks,
        // and the last two are the user's own and must come through unchanged.
        const FuncRights rights = {{L"Granted", -1}, {L"Denied", -1}, {L"Open", -1},
                                   {L"Missing", -1}, {L"Own", 1},     {L"OwnDenied", 0}};
        ASSERT_EQ(AddUser(store_, MakeUser(L"member", L"", L"ops", -1, rights)), 1);
        // The same rights as "member", but the group named is not in the store, so each -1 has
        // nothing to resolve to.
        ASSERT_EQ(AddUser(store_, MakeUser(L"loner", L"", L"nogroup", -1, rights)), 1);
        ASSERT_EQ(AddUser(store_, MakeUser(L"fixed", L"", L"ops", 2, {{L"Own", 1}})), 1);
    }

    UserAccount::Permission Get(const wchar_t* name, int resolve) {
        UserAccount::Permission permission;
        // No stored record has 99, so a call that left the global right unwritten would show in
        // the comparisons.
        permission.globalRight = 99;
        // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
        // returns void.
        EXPECT_EQ(store_.GetPermission(name, permission, resolve), kOk) << name;
        return permission;
    }

    UserAccount store_;
};

TEST_F(GetPermissionTest, WithoutResolveCopiesTheStoredRights) {
    UserAccount::User member;
    // GetUser supplies the stored record for comparison, with each -1 still in place.
    ASSERT_EQ(store_.GetUser(L"member", member), 1);
    EXPECT_TRUE(Get(L"member", 0) == member.permission);
}

TEST_F(GetPermissionTest, ResolveTakesTheGroupsValueForEveryInheritedRight) {
    const UserAccount::Permission member = Get(L"member", 1);
    // The user's -1 became the global right of "ops", which is 0.
    EXPECT_EQ(member.globalRight, 0);
    const FuncRights expected = {
        {L"Granted", 1}, {L"Denied", 0}, {L"Open", -1}, {L"Own", 1}, {L"OwnDenied", 0}};
    EXPECT_EQ(member.funcRights, expected);  // "Missing" unwritten, "GroupOnly" not added

    const UserAccount::Permission loner = Get(L"loner", 1);
    // Without a group the global -1 stays, while the entries of -1 are left out of the result.
    EXPECT_EQ(loner.globalRight, -1);
    EXPECT_EQ(loner.funcRights, (FuncRights{{L"Own", 1}, {L"OwnDenied", 0}}));

    EXPECT_EQ(Get(L"fixed", 1).globalRight, 2);  // only -1 is resolved
}

TEST_F(GetPermissionTest, GroupGlobalRightReplacesTheUsersInheritWhateverItIs) {
    ASSERT_EQ(AddGroup(store_, MakeGroup(L"open", -1)), 1);
    ASSERT_EQ(AddUser(store_, MakeUser(L"guest", L"", L"open", -1)), 1);
    // The group's own value is -1, so the result is -1 with or without resolving: a group's -1 is
    // passed on as it is and not turned into 0 or 1.
    EXPECT_EQ(Get(L"guest", 1).globalRight, -1);
    EXPECT_EQ(Get(L"guest", 0).globalRight, -1);
}

TEST_F(GetPermissionTest, OutputIsAddedToNotEmptied) {
    UserAccount::Permission permission;
    // One preset entry for each outcome: L"Foreign" is unknown to user and group, L"Own" is
    // overwritten by the user's value, and L"Missing" keeps its 5 because an unresolved -1 writes
    // nothing.
    permission.funcRights = {{L"Foreign", 7}, {L"Own", 0}, {L"Missing", 5}};
    ASSERT_EQ(store_.GetPermission(L"member", permission, 1), kOk);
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
    // L"Member" differs from the stored L"member" only in case, and this call also asks for
    // resolving; the next one tries the empty name without it.
    EXPECT_EQ(store_.GetPermission(L"Member", permission, 1), kUnknownUser);
    EXPECT_EQ(store_.GetPermission(L"", permission, 0), kUnknownUser);
    EXPECT_TRUE(permission == before);
}

}  // namespace
