// What a reload costs beyond a first load. A reload of a held object first
// serialises its content, so that a failed reload can give it back; a first
// load has no content to keep. The three figures, from the same files in the
// same run: CfgMgr::Load with nothing held, CfgMgr::Load again with every
// category held, and the serialisation alone (CfgData::Save into a buffer).

#include <memory>

#include "support/BenchConfig.h"

namespace {

using bench::u64;

void Sizes(benchmark::internal::Benchmark* b) {
    bench::ApplySizes(b, {100, 1000});
}

void BM_FirstLoad(benchmark::State& state) {
    bench::LoadSetup setup(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto mgr = setup.NewMgr();
        state.ResumeTiming();
        mgr->Load(nullptr);
        state.PauseTiming();
        mgr.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstLoad)->Apply(Sizes)->Unit(benchmark::kMillisecond);

void BM_Reload(benchmark::State& state) {
    bench::LoadSetup setup(state.range(0));
    auto mgr = setup.NewMgr();
    mgr->Load(nullptr);
    for (auto _ : state) {
        Vela::CategorySet failed;
        mgr->Load(&failed);
        if (!failed.empty()) {
            state.SkipWithError("a category failed to reload");
            break;
        }
    }
}
BENCHMARK(BM_Reload)->Apply(Sizes)->Unit(benchmark::kMillisecond);

void BM_SerialiseHeld(benchmark::State& state) {
    bench::LoadSetup setup(state.range(0));
    auto mgr = setup.NewMgr();
    mgr->Load(nullptr);
    Vela::CfgDataList held;
    mgr->GetCfgData(held);
    for (auto _ : state) {
        for (const auto& object : held) {
            unsigned char* bytes = nullptr;
            u64 size = 0;
            object->Save(bytes, size);
            delete[] bytes;
        }
    }
}
BENCHMARK(BM_SerialiseHeld)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
