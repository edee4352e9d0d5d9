// Several threads on one UserAccount at once. The checks here are what any
// interleaving must keep; the races and lock misuse this cannot see are
// ThreadSanitizer's to report (the CI step runs this under it).

#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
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

constexpr int kThreads = 6;
constexpr int kOperationsPerThread = 300;

/// A record of a user in group `group`, with one right of its own and one
/// taken from the group.
std::unique_ptr<UserAccount::User> NewUser(const std::wstring& name, const std::wstring& group) {
    return MakeUser(name, L"pw-" + name, group, 0, {{L"view", 1}, {L"ptz", -1}});
}

std::unique_ptr<UserAccount::Group> NewGroup(const std::wstring& name) {
    return MakeGroup(name, 0, {{L"ptz", 1}});
}

// Writers add the same names while readers walk, look up and authenticate:
// each name is added once, every copy handed out is a whole record, and the
// store ends holding every name, in order.
TEST(AccountThreads, WritersAddEachNameOnceWhileReadersSeeWholeRecords) {
    constexpr int kWriters = 4;
    constexpr int kReaders = 4;
    constexpr int kNames = 400;
    UserAccount store;
    ASSERT_EQ(AddGroup(store, NewGroup(L"ops")), 1);
    std::atomic<int> writersDone{0}, taken{0}, torn{0};
    auto nameOf = [](int i) { return L"user" + std::to_wstring(i); };

    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&] {
            for (int i = 0; i < kNames; ++i) {
                taken += AddUser(store, NewUser(nameOf(i), L"ops"));
            }
            ++writersDone;
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&, r] {
            UserAccount::User user;
            while (writersDone < kWriters) {
                const u64 count = store.GetUserCount();
                for (u64 i = 0; i < count; ++i) {
                    if (store.GetUser(i, user) && user.password != L"pw-" + user.name) {
                        ++torn;
                    }
                }
                const std::wstring name = nameOf(r);
                if (store.GetUser(name, user) && (store.Authenticate(name, L"pw-" + name) != 0 ||
                                                  store.HasFuncRight(name, L"ptz") != 0)) {
                    ++torn;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }

    EXPECT_EQ(torn, 0);
    EXPECT_EQ(taken, kNames);
    ASSERT_EQ(store.GetUserCount(), u64{kNames});
    std::set<std::wstring> names;
    for (int i = 0; i < kNames; ++i) {
        names.insert(nameOf(i));
    }
    UserAccount::User user;
    u64 position = 0;
    for (const std::wstring& name : names) {
        ASSERT_EQ(store.GetUser(position++, user), 1);
        ASSERT_EQ(user.name, name);
    }
}

TEST(AccountThreads, ThreadsSharingOneAccountStoreGetConsistentAnswers) {
    Vela::UserAccount store;
    std::atomic<int> unexpected{0};
    auto expect = [&](bool ok) { unexpected += ok ? 0 : 1; };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(2000u + t);
            const std::wstring own = L"t" + std::to_wstring(t) + L"-";
            for (int i = 0; i < kOperationsPerThread; ++i) {
                const std::wstring name = own + std::to_wstring(random() % 20);
                const std::wstring group = L"g" + std::to_wstring(random() % 3);
                switch (random() % 9) {
                    case 0:
                        AddUser(store, NewUser(name, group));
                        break;
                    case 1:
                        AddGroup(store, NewGroup(group));
                        break;
                    case 2: {
                        const int rc = store.Authenticate(name, L"pw-" + name);
                        expect(rc == 0 || rc == 1204);
                        expect(store.Authenticate(name, L"wrong") != 0);
                        break;
                    }
                    case 3: {
                        Vela::UserAccount::Permission permission;
                        const int rc = store.GetPermission(name, permission, 1);
                        // Resolved: ptz is the group's 1 when the group is
                        // held, and left out when it is not.
                        const auto& rights = permission.funcRights;
                        const auto ptz = rights.find(L"ptz");
                        expect(rc == 1204 || (rc == 0 && rights.at(L"view") == 1 &&
                                              (ptz == rights.end() || ptz->second == 1)));
                        break;
                    }
                    case 4: {
                        const int rc = store.HasFuncRight(name, L"ptz");
                        expect(rc == 0 || rc == 127 || rc == 1204);
                        const int view = store.HasFuncRight(name, L"view");
                        expect(view == 0 || view == 1204);
                        break;
                    }
                    case 5: {
                        // Walk by position while others add: every copy
                        // handed out is a whole record.
                        Vela::UserAccount::User user;
                        for (u64 index = 0; store.GetUser(index, user); ++index)
                            expect(user.password == L"pw-" + user.name);
                        break;
                    }
                    case 6: {
                        Vela::UserAccount::User user;
                        if (store.GetUser(name, user))
                            expect(user.name == name && user.groupName.size() == 2);
                        break;
                    }
                    case 7: {
                        Vela::UserAccount::Group g;
                        for (u64 index = 0; store.GetGroup(index, g); ++index)
                            expect(g.permission.funcRights[L"ptz"] == 1);
                        expect(store.GetGroupCount() <= 3);
                        break;
                    }
                    case 8:
                        if (t == 0 && random() % 10 == 0)
                            store.Clear();
                        break;
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
