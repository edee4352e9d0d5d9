// Listing every user by position, against a plain walk of a std::map that
// holds the same records, in alternating rounds of one run. Both copy each
// record into one reused record, as UserAccount::GetUser does, so the
// difference is the cost of finding it.
//
// The walks are bound by memory, so where the records lie decides much of
// the time. Both collections are therefore built together, record by record,
// once per size: each gets the same mix of addresses whichever benchmark
// ran before.

#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include <vela/account/UserAccount.h>

#include "support/BenchSizes.h"
#include "support/Rounds.h"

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

struct Records {
    explicit Records(u64 n) {
        for (u64 i = 0; i < n; ++i) {
            UserAccount::User user = MakeUser(i);
            map.emplace(user.name, user);
            store.AddUser(user.Clone());
        }
    }
    UserAccount store;
    std::map<std::wstring, UserAccount::User> map;
};

Records& RecordsOf(u64 n) {
    static std::map<u64, std::unique_ptr<Records>> built;
    auto& records = built[n];
    if (!records)
        records = std::make_unique<Records>(n);
    return *records;
}

// One walk of all n records, repeated so that a timed run takes about a
// millisecond or more.
template <class Walk>
bench::Rounds::Side WalkSide(const char* name, u64 n, Walk walk) {
    const u64 repeats = n >= 100000 ? 1 : 100000 / n;
    return {name,
            {},
            [=] {
                for (u64 r = 0; r < repeats; ++r)
                    walk();
                return true;
            },
            {}};
}

void BM_Walk(benchmark::State& state) {
    const u64 n = static_cast<u64>(state.range(0));
    Records& records = RecordsOf(n);
    UserAccount::User user;
    bench::Rounds rounds;
    rounds.Add(WalkSide("library", n, [&] {
        for (u64 i = 0; i < n; ++i) {
            records.store.GetUser(i, user);
            benchmark::DoNotOptimize(user);
        }
    }));
    rounds.Add(WalkSide("map", n, [&] {
        for (const auto& entry : records.map) {
            user = entry.second;
            benchmark::DoNotOptimize(user);
        }
    }));
    bench::RunRounds(state, rounds, bench::RoundCount(21), {{"library", "map"}});
    state.SetItemsProcessed(static_cast<int64_t>(n));
}

void Sizes(benchmark::internal::Benchmark* b) {
    bench::ApplySizes(b, {1000, 10000, 50000, 100000});
}

BENCHMARK(BM_Walk)->Apply(Sizes)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
