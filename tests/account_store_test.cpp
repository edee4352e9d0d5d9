// Adding, counting, listing and looking up the records of a UserAccount.

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vela/account/UserAccount.h>

#include "support/AccountRecords.h"

namespace {

using Vela::u64;
using Vela::UserAccount;
using vela_test::AddGroup;
using vela_test::AddUser;
using vela_test::MakeGroup;
using vela_test::MakeUser;

// One user is held beforehand, so the counts show that a refused null neither adds a record nor
// disturbs those present.
TEST(UserAccountStoreTest, NullRecordsAreRefused) {
    UserAccount store;
    ASSERT_EQ(AddUser(store, MakeUser(L"alice")), 1);
    EXPECT_EQ(store.AddUser(nullptr), 0);
    EXPECT_EQ(store.AddGroup(nullptr), 0);
    EXPECT_EQ(store.GetUserCount(), 1u);
    EXPECT_EQ(store.GetGroupCount(), 0u);
}

TEST(UserAccountStoreTest, SecondRecordOfANameIsRefusedAndStaysTheCallers) {
    UserAccount store;
    // The two records of each name differ in one value, the password or the global right, so the
    // look-ups below can tell which of them the store kept.
    ASSERT_EQ(AddUser(store, MakeUser(L"alice", L"first")), 1);
    ASSERT_EQ(AddGroup(store, MakeGroup(L"ops", 1)), 1);
    // The helpers delete a refused record themselves: a store that kept or
    // freed it would show up as a double free under ASan.
    EXPECT_EQ(AddUser(store, MakeUser(L"alice", L"second")), 0);
    EXPECT_EQ(AddGroup(store, MakeGroup(L"ops", 0)), 0);

    UserAccount::User user;
    ASSERT_EQ(store.GetUser(L"alice", user), 1);
    EXPECT_EQ(user.password, L"first");
    UserAccount::Group group;
    ASSERT_EQ(store.GetGroup(L"ops", group), 1);
    EXPECT_EQ(group.permission.globalRight, 1);
    EXPECT_EQ(store.GetUserCount(), 1u);
    EXPECT_EQ(store.GetGroupCount(), 1u);
}

// Users and groups are separate sets of names, so a name is refused only when a record of the same
// kind has it.
TEST(UserAccountStoreTest, AGroupAndAUserMayShareAName) {
    UserAccount store;
    EXPECT_EQ(AddUser(store, MakeUser(L"admin")), 1);
    EXPECT_EQ(AddGroup(store, MakeGroup(L"admin")), 1);
}

TEST(UserAccountStoreTest, PositionsFollowCodePointOrder) {
    UserAccount store;
    // Added out of order, with names that tell code point order from a dictionary's: upper case
    // sorts before lower, a prefix before the longer name, the space in L"a " before the b in
    // L"ab", and the accented letter after z.
    const std::vector<std::wstring> added = {L"b", L"a",  L"Z",      L"ab", L"",
                                             L"A", L"a ", L"\u00e9", L"B"};
    for (const std::wstring& name : added) {
        ASSERT_EQ(AddUser(store, MakeUser(name)), 1) << "name #" << &name - added.data();
    }
    EXPECT_EQ(AddUser(store, MakeUser(L"")), 0);  // the empty name is a key like any other

    const std::vector<std::wstring> expected = {L"",   L"A",  L"B", L"Z",     L"a",
                                                L"a ", L"ab", L"b", L"\u00e9"};
    ASSERT_EQ(store.GetUserCount(), expected.size());
    for (u64 i = 0; i < expected.size(); ++i) {
        UserAccount::User user;
        ASSERT_EQ(store.GetUser(i, user), 1);
        EXPECT_EQ(user.name, expected[i]) << "position " << i;
    }
}

TEST(UserAccountStoreTest, FailedLookUpsLeaveTheRecordUntouched) {
    UserAccount store;
    ASSERT_EQ(AddUser(store, MakeUser(L"alice", L"pw")), 1);
    ASSERT_EQ(AddGroup(store, MakeGroup(L"ops")), 1);

    // Each field given here is non-default, so a failed look-up that cleared the record or wrote
    // part of it would show in the comparison.
    const std::unique_ptr<UserAccount::User> before = MakeUser(L"mine", L"x", L"g", 1, {{L"F", 1}});
    UserAccount::User user = *before;
    // The count is the first position past the end.
    EXPECT_EQ(store.GetUser(store.GetUserCount(), user), 0);
    // The largest u64: a bounds check that added 1 to the position would wrap to 0 and accept it.
    EXPECT_EQ(store.GetUser(~u64{0}, user), 0);
    EXPECT_EQ(store.GetUser(L"Alice", user), 0);
    EXPECT_TRUE(user == *before);

    UserAccount::Group group;
    group.name = L"mine";
    EXPECT_EQ(store.GetGroup(1, group), 0);
    EXPECT_EQ(store.GetGroup(L"OPS", group), 0);
    EXPECT_EQ(group.name, L"mine");
}

TEST(UserAccountStoreTest, LookUpsReplaceEveryFieldOfTheCallersRecord) {
    UserAccount store;
    auto held = MakeGroup(L"ops", -1, {{L"Live", 1}});
    held->string2 = L"operators";
    // Copied before the record is handed over, because `held` no longer owns it after the move.
    const UserAccount::Group expected = *held;
    ASSERT_EQ(AddGroup(store, std::move(held)), 1);

    // The first pass looks the group up by name and the second by position; both have to fill the
    // record in the same way.
    for (int byPosition = 0; byPosition < 2; ++byPosition) {
        // The caller's record starts with other values and with two entries the stored group
        // lacks. These have to vanish, unlike in GetPermission, which adds to the map it is given.
        UserAccount::Group group = *MakeGroup(L"other", 1, {{L"PTZ", 0}, {L"Zoom", 1}});
        group.string2 = L"stale";
        ASSERT_EQ(byPosition ? store.GetGroup(0, group) : store.GetGroup(L"ops", group), 1);
        EXPECT_TRUE(group == expected) << "by position: " << byPosition;
    }

    auto user = MakeUser(L"alice", L"pw", L"ops", 0, {{L"Live", -1}});
    user->string4 = L"4";
    user->string7 = L"7";
    const UserAccount::User expectedUser = *user;
    ASSERT_EQ(AddUser(store, std::move(user)), 1);
    UserAccount::User copy = *MakeUser(L"bob", L"other", L"none", 1, {{L"PTZ", 1}});
    // The stored user leaves string5 empty, so the look-up has to overwrite this text with an
    // empty string and not skip the field.
    copy.string5 = L"stale";
    ASSERT_EQ(store.GetUser(0, copy), 1);
    EXPECT_TRUE(copy == expectedUser);
}

TEST(UserAccountStoreTest, ClearEmptiesTheStoreAndFreesTheNames) {
    UserAccount store;
    ASSERT_EQ(AddUser(store, MakeUser(L"alice")), 1);
    ASSERT_EQ(AddUser(store, MakeUser(L"bob")), 1);
    ASSERT_EQ(AddGroup(store, MakeGroup(L"ops")), 1);
    UserAccount::User user;
    ASSERT_EQ(store.GetUser(1, user), 1);  // leaves a cursor behind

    store.Clear();  // records not destroyed here would be reported as leaks
    EXPECT_EQ(store.GetUserCount(), 0u);
    EXPECT_EQ(store.GetGroupCount(), 0u);
    EXPECT_EQ(store.GetUser(0, user), 0);
    EXPECT_EQ(store.GetUser(L"alice", user), 0);
    UserAccount::Group group;
    EXPECT_EQ(store.GetGroup(0, group), 0);
    EXPECT_EQ(store.GetGroup(L"ops", group), 0);

    // Position 0 now belongs to a record added after Clear(), so anything remembered from the
    // look-up at position 1 must not influence the answer.
    ASSERT_EQ(AddUser(store, MakeUser(L"carol")), 1);
    ASSERT_EQ(store.GetUser(0, user), 1);
    EXPECT_EQ(user.name, L"carol");
}

// Walks by position against the sorted names.

class UserAccountWalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fixed seed, and an engine whose output the C++ standard defines, so each run draws the
        // same names.
        std::mt19937 random(20261222);
        const std::wstring letters = L"aAbBzZ09_ \u00e9";
        // Names have 0 to 5 characters from an alphabet of 11, so short ones are drawn repeatedly.
        // The loop therefore counts distinct names, not draws, and ends with exactly 4000; the
        // repeats exercise the store's refusal on the way.
        while (names_.size() < 4000) {
            std::wstring name(random() % 6, L'a');
            for (wchar_t& c : name) {
                c = letters[random() % letters.size()];
            }
            Add(name);
        }
    }

    void Add(const std::wstring& name) {
        // The set is the model for the store: whether the name was new to the set decides whether
        // the store has to accept the record or refuse it. Tests add names through here so that
        // both stay in step.
        bool fresh = names_.insert(name).second;
        ASSERT_EQ(AddUser(store_, MakeUser(name, name + L"-pw")), fresh ? 1 : 0);
    }

    // Checks `positions` in order against one snapshot of the sorted names.
    void ExpectWalk(const std::vector<u64>& positions) {
        // A set has no access by index, so the names are copied into a vector in which the index
        // is the expected position. Each entry of `positions` must be below the number of names.
        std::vector<std::wstring> sorted(names_.begin(), names_.end());
        ASSERT_EQ(store_.GetUserCount(), sorted.size());
        UserAccount::User user;
        for (u64 position : positions) {
            ASSERT_EQ(store_.GetUser(position, user), 1) << "position " << position;
            ASSERT_EQ(user.name, sorted[position]) << "position " << position;
        }
    }

    // Includes `from` but not `to`, and is empty when `from` is not below `to`.
    static std::vector<u64> Ascending(u64 from, u64 to) {
        std::vector<u64> positions;
        for (u64 i = from; i < to; ++i) {
            positions.push_back(i);
        }
        return positions;
    }

    UserAccount store_;
    std::set<std::wstring> names_;
};

TEST_F(UserAccountWalkTest, AscendingWalkMatchesTheSortedNames) {
    ExpectWalk(Ascending(0, names_.size()));
    ExpectWalk(Ascending(0, names_.size()));  // a second walk starts over
    UserAccount::User user;
    EXPECT_EQ(store_.GetUser(names_.size(), user), 0);
}

TEST_F(UserAccountWalkTest, WalkInterruptedByAddsSeesTheNewOrder) {
    // 2000 of the 4000 names from SetUp. The value is taken before the additions, so the second
    // walk resumes where the first one stopped.
    const u64 half = names_.size() / 2;
    ExpectWalk(Ascending(0, half));
    Add(L"\x01");                  // sorts before all but the empty name: later positions shift
    // The last name with a character appended is longer than its own prefix, so it sorts right
    // after it and becomes the new last name.
    Add(*names_.rbegin() + L"~");  // sorts last
    Add(*names_.begin());          // refused: nothing shifts
    // The size is read again and is now 4002. The name added at the front moved the later ones up
    // by one, so position 2000 now holds what was at 1999. A store that simply stepped on from its
    // last record would return the name after that.
    ExpectWalk(Ascending(half, names_.size()));
    // Returns to the start, where the name added at the front has its place.
    ExpectWalk(Ascending(0, 10));
}

TEST_F(UserAccountWalkTest, BackwardAndRandomPositionsMatch) {
    std::vector<u64> positions = Ascending(0, names_.size());
    // Each look-up is now one position before the last, which stepping forward alone cannot serve.
    std::reverse(positions.begin(), positions.end());
    ExpectWalk(positions);

    std::mt19937 random(7);
    // The order std::shuffle produces may differ between standard libraries. That does no harm,
    // because ExpectWalk derives the expected name from each position.
    std::shuffle(positions.begin(), positions.end(), random);
    ExpectWalk(positions);

    // Short moves around one place: the same position twice, one back, two forward, then jumps
    // between the two ends.
    ExpectWalk({5, 5, 4, 6, 0, names_.size() - 1, 1, names_.size() - 2, 2});
}

TEST(UserAccountGroupWalkTest, GroupsWalkLikeUsers) {
    UserAccount store;
    std::set<std::wstring> names;
    for (int i = 0; i < 300; ++i) {
        // 7919 shares no factor with 1000, so the 300 numbers are all different and each AddGroup
        // has to succeed. For example, i = 1 gives L"G919" and i = 2 gives L"g838". Upper case
        // sorts first, so the names with G fill positions 0 to 149 and those with g the rest.
        std::wstring name = (i % 2 ? L"G" : L"g") + std::to_wstring(i * 7919 % 1000);
        names.insert(name);
        ASSERT_EQ(AddGroup(store, MakeGroup(name)), 1);
    }
    const std::vector<std::wstring> sorted(names.begin(), names.end());
    UserAccount::Group group;
    for (u64 i = 0; i < sorted.size(); ++i) {
        ASSERT_EQ(store.GetGroup(i, group), 1);
        ASSERT_EQ(group.name, sorted[i]);
    }
    // The test compares before it decrements, so the body runs from the last position down to 0
    // and the unsigned counter never wraps inside it.
    for (u64 i = sorted.size(); i-- > 0;) {
        ASSERT_EQ(store.GetGroup(i, group), 1);
        ASSERT_EQ(group.name, sorted[i]);
    }
}

}  // namespace
