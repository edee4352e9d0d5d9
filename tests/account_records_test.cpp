// Copying, comparing and cloning the account records.

#include <cwctype>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vela/account/UserAccount.h>

namespace {

using Vela::UserAccount;
using Permission = UserAccount::Permission;
using Group = UserAccount::Group;
using User = UserAccount::User;

// The map comes in by value and is moved into the record, so a call can pass a braced list.
Permission MakePermission(int globalRight, std::map<std::wstring, int> funcRights) {
    Permission permission;
    permission.globalRight = globalRight;
    permission.funcRights = std::move(funcRights);
    return permission;
}

// All seven strings are set, each to a different text that starts with a lower-case letter.
// UserTest.EveryFieldCountsAndCaseMatters relies on this: it upper-cases the first character of
// each in turn and needs a changed string every time.
User MakeUser() {
    User user;
    user.name = L"alice";
    user.password = L"secret 1";
    user.groupName = L"operators";
    user.string4 = L"four";
    user.string5 = L"five";
    user.string6 = L"six";
    user.string7 = L"seven";
    user.permission = MakePermission(-1, {{L"PTZ", 1}, {L"Playback", -1}});
    return user;
}

// Each call builds a new record, so a test can compare its original with a second MakeGroup() to
// show that work on the copies left it alone.
Group MakeGroup() {
    Group group;
    group.name = L"operators";
    group.string2 = L"Camera operators";
    group.permission = MakePermission(0, {{L"Live", 1}, {L"Playback", 0}});
    return group;
}

TEST(PermissionTest, DefaultIsEmptyWithGlobalRightZero) {
    Permission a, b;
    EXPECT_EQ(a.globalRight, 0);
    EXPECT_TRUE(a.funcRights.empty());
    EXPECT_TRUE(a == b);
}

// Each row but the first differs from `base` in one respect, so a row that fails names the part of
// the comparison at fault.
TEST(PermissionTest, EqualityNeedsGlobalRightAndEveryEntry) {
    const Permission base = MakePermission(0, {{L"Live", 1}, {L"PTZ", -1}});
    struct Case {
        const char* what;
        Permission other;
        bool equal;
    };
    // The rows with one entry fewer and one entry more catch a comparison that only looks up one
    // side's entries in the other. The additional entry has an empty name and the value 0, so
    // reading a missing entry as 0 would also show.
    const std::vector<Case> cases = {
        {"same", MakePermission(0, {{L"Live", 1}, {L"PTZ", -1}}), true},
        {"other globalRight", MakePermission(1, {{L"Live", 1}, {L"PTZ", -1}}), false},
        {"one value differs", MakePermission(0, {{L"Live", 1}, {L"PTZ", 0}}), false},
        {"one name differs", MakePermission(0, {{L"Live", 1}, {L"PTz", -1}}), false},
        {"one entry fewer", MakePermission(0, {{L"Live", 1}}), false},
        {"one entry more", MakePermission(0, {{L"Live", 1}, {L"PTZ", -1}, {L"", 0}}), false},
        {"empty map", MakePermission(0, {}), false},
    };
    for (const Case& c : cases) {
        // Both orders are checked, because a one-sided comparison could be right in one direction
        // and wrong in the other.
        EXPECT_EQ(base == c.other, c.equal) << c.what;
        EXPECT_EQ(c.other == base, c.equal) << c.what;
    }
}

TEST(PermissionTest, CopiesAreIndependent) {
    Permission original = MakePermission(1, {{L"Live", 1}});
    Permission copy(original);
    Permission assigned;
    // An entry that `original` lacks is put in first. Assignment has to replace the map, and one
    // that merged the two maps would leave L"Stale" behind.
    assigned.funcRights[L"Stale"] = 0;
    assigned = original;
    EXPECT_TRUE(copy == original);
    EXPECT_TRUE(assigned == original);
    EXPECT_EQ(assigned.funcRights.count(L"Stale"), 0u);

    // The changes go to the copies and the checks to the original: a shared map would now hold two
    // entries instead of one.
    copy.funcRights[L"PTZ"] = 1;
    assigned.globalRight = 0;
    EXPECT_EQ(original.funcRights.size(), 1u);
    EXPECT_EQ(original.globalRight, 1);
}

TEST(PermissionTest, SelfAssignmentKeepsEverything) {
    Permission permission = MakePermission(-1, {{L"Live", 1}, {L"PTZ", -1}});
    const Permission before = permission;
    // Assigning through a reference gives operator= the same object on both sides without a
    // literal self-assignment, which compilers can warn about. An operator that emptied its target
    // before reading the source would lose both entries here.
    Permission& alias = permission;
    permission = alias;
    EXPECT_TRUE(permission == before);
}

TEST(GroupTest, CopyAssignAndCloneGiveEqualIndependentRecords) {
    const Group original = MakeGroup();
    Group copy(original);
    Group assigned;
    assigned.name = L"old";
    assigned.permission.funcRights[L"Stale"] = 1;
    assigned = original;
    // Clone() returns a record the caller owns, and the unique_ptr deletes it at the end of the
    // test.
    std::unique_ptr<Group> clone(original.Clone());

    for (const Group* g : {&copy, &assigned, clone.get()}) {
        EXPECT_TRUE(*g == original);
    }
    // One change is made inside the nested map and one in a plain string, so sharing at either
    // level would reach `original` and fail the last check.
    clone->permission.funcRights[L"PTZ"] = 1;
    copy.string2 += L"!";
    EXPECT_FALSE(*clone == original);
    EXPECT_FALSE(copy == original);
    EXPECT_TRUE(original == MakeGroup());
}

TEST(GroupTest, EveryFieldCountsAndCaseMatters) {
    const Group base = MakeGroup();
    // Three copies of `base`, each then changed in one field. The two strings change only in the
    // case of one letter, and the global right goes from 0 to 1.
    std::vector<Group> variants(3, base);
    variants[0].name = L"Operators";
    variants[1].string2 = L"camera operators";
    variants[2].permission.globalRight = 1;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        EXPECT_FALSE(variants[i] == base) << "variant " << i;
    }
}

TEST(GroupTest, SelfAssignmentKeepsEverything) {
    Group group = MakeGroup();
    Group& alias = group;
    group = alias;
    EXPECT_TRUE(group == MakeGroup());
}

TEST(UserTest, CopyAssignAndCloneGiveEqualIndependentRecords) {
    const User original = MakeUser();
    User copy(original);
    User assigned;
    assigned.string7 = L"old";
    assigned.permission.funcRights[L"Stale"] = 1;
    assigned = original;
    std::unique_ptr<User> clone(original.Clone());

    for (const User* u : {&copy, &assigned, clone.get()}) {
        EXPECT_TRUE(*u == original);
    }
    clone->permission.funcRights[L"Export"] = 1;
    // The password becomes empty while the other fields stay equal, so this field alone has to
    // make the records differ.
    copy.password.clear();
    EXPECT_FALSE(*clone == original);
    EXPECT_FALSE(copy == original);
    EXPECT_TRUE(original == MakeUser());
}

TEST(UserTest, EveryFieldCountsAndCaseMatters) {
    const User base = MakeUser();
    // Pointers to members let one loop reach each string field by index. A string field added to
    // User needs an entry here to be covered.
    std::wstring User::*strings[] = {&User::name,    &User::password, &User::groupName,
                                     &User::string4, &User::string5,  &User::string6,
                                     &User::string7};
    for (std::size_t i = 0; i < std::size(strings); ++i) {
        User variant = base;
        std::wstring& field = variant.*strings[i];
        field[0] = static_cast<wchar_t>(std::towupper(field[0]));
        // Guards the check that follows: had upper-casing changed nothing, the records would be
        // equal for a reason unrelated to operator==. For i = 0, L"alice" becomes L"Alice".
        ASSERT_NE(field, base.*strings[i]);
        EXPECT_FALSE(variant == base) << "string field " << i;
    }
    User variant = base;
    // The entry goes from 1 to 0 under the same name, so the map keeps its size and keys and only
    // the value differs.
    variant.permission.funcRights[L"PTZ"] = 0;
    EXPECT_FALSE(variant == base);
}

TEST(UserTest, SelfAssignmentKeepsEverything) {
    User user = MakeUser();
    User& alias = user;
    user = alias;
    EXPECT_TRUE(user == MakeUser());
}

}  // namespace
