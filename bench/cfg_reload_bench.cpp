// What a reload costs beside a first load. A reload of a held object loads
// its file into a new object first, so that a file the object cannot use
// never touches it, then serialises the held object's content (to give it
// back should the held object refuse what the new one took) and loads it in
// place from the same bytes: two loads and a serialisation, where a first
// load is one. The three sides, from the same files in alternating rounds of
// one run: CfgMgr::Load with nothing held, CfgMgr::Load again with every
// category held, and the serialisation alone (CfgData::Save into a buffer).
// The figure is the median over the rounds of reload / (2 first loads + a
// serialisation) within one round. ReloadChanged (bench/cfg_edits_bench.cpp)
// is the cheap way to take in edits: one new object per changed file,
// nothing for the rest.

#include <memory>

#include "support/BenchConfig.h"
#include "support/Rounds.h"

namespace {

using bench::u64;

void Sizes(benchmark::internal::Benchmark* b) {
    bench::ApplySizes(b, {100, 1000});
}

void BM_Reload(benchmark::State& state) {
    const u64 n = state.range(0);
    bench::LoadSetup setup(n);
    auto held = setup.NewMgr();
    held->Load(nullptr);
    Vela::CfgDataList objects;
    held->GetCfgData(objects);
    std::unique_ptr<Vela::CfgMgr> fresh;

    bench::Rounds rounds;
    rounds.Add({"first_load", [&] { fresh = setup.NewMgr(); },
                [&] {
                    Vela::CategorySet failed;
                    fresh->Load(&failed);
                    return failed.empty();
                },
                [&] { fresh.reset(); }});
    rounds.Add({"reload",
                {},
                [&] {
                    Vela::CategorySet failed;
                    held->Load(&failed);
                    return failed.empty();
                },
                {}});
    rounds.Add({"serialise",
                {},
                [&] {
                    for (const auto& object : objects) {
                        unsigned char* bytes = nullptr;
                        u64 size = 0;
                        if (object->Save(bytes, size) != 0)
                            return false;
                        delete[] bytes;
                    }
                    return true;
                },
                {}});
    bench::RunRounds(state, rounds, bench::RoundCount(n <= 100 ? 41 : 21), {});
    state.counters["per_two_loads_and_a_serialisation"] = rounds.MedianOver([](auto seconds) {
        return seconds("reload") / (2 * seconds("first_load") + seconds("serialise"));
    });
}
BENCHMARK(BM_Reload)->Apply(Sizes)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
