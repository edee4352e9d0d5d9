// What a reload costs beyond a first load. A reload of a held object first
// serialises its content, so that a failed reload can give it back; a first
// load has no content to keep. The three sides, from the same files in
// alternating rounds of one run: CfgMgr::Load with nothing held, CfgMgr::Load
// again with every category held, and the serialisation alone (CfgData::Save
// into a buffer). The figure is the median over the rounds of
// (reload - first load) / serialisation within one round.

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
    state.counters["beyond_first_per_serialisation"] = rounds.MedianOver([](auto seconds) {
        return (seconds("reload") - seconds("first_load")) / seconds("serialise");
    });
}
BENCHMARK(BM_Reload)->Apply(Sizes)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
