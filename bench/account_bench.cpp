// Listing every user by position, against a plain walk of a std::map that
// holds the same records. Both copy each record into one reused record, as
// UserAccount::GetUser does, so the difference is the cost of finding it.

#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include <vela/account/UserAccount.h>

#include "support/BenchSizes.h"

namespace {

using Vela::u64;
using Vela::UserAccount;

UserAccount::User MakeUser(u64 i) {
    UserAccount::User user;
    user.name = L"user-" + std::to_wstring(i * 7919 % 1000003);
    user.password = L"password-" + std::to_wstring(i);
    user.groupName = L"group-" + std::to_wstring(i % 16);
    user.string4 = L"User number " + std::to_wstring(i);
    user.permission.globalRight = -1;
    user.permission.funcRights = {{L"Live", 1}, {L"Playback", -1}, {L"PTZ", 0}};
    return user;
}

void BM_UserAccountWalk(benchmark::State& state) {
    const u64 n = static_cast<u64>(state.range(0));
    UserAccount store;
    for (u64 i = 0; i < n; ++i) {
        store.AddUser(MakeUser(i).Clone());
    }
    UserAccount::User user;
    for (auto _ : state) {
        for (u64 i = 0; i < n; ++i) {
            store.GetUser(i, user);
            benchmark::DoNotOptimize(user);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_MapWalk(benchmark::State& state) {
    const u64 n = static_cast<u64>(state.range(0));
    std::map<std::wstring, UserAccount::User> map;
    for (u64 i = 0; i < n; ++i) {
        UserAccount::User user = MakeUser(i);
        map.emplace(user.name, user);
    }
    UserAccount::User user;
    for (auto _ : state) {
        for (const auto& entry : map) {
            user = entry.second;
            benchmark::DoNotOptimize(user);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void Sizes(benchmark::internal::Benchmark* b) {
    bench::ApplySizes(b, {1000, 10000, 50000, 100000});
}

BENCHMARK(BM_UserAccountWalk)->Apply(Sizes);
BENCHMARK(BM_MapWalk)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
