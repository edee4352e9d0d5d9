// CfgMgr::GetCfgData from 1, 2, 4 and 8 threads sharing one manager. The
// figure is the total number of look-ups per second across all threads: the
// manager's data lock serialises them, so it shows what that lock costs as
// threads are added.

#include <memory>

#include "support/BenchConfig.h"

namespace {

using bench::u64;

constexpr u64 kCategories = 100;

// One manager for every thread count, loaded once.
Vela::CfgMgr& SharedMgr() {
    static bench::LoadSetup setup(kCategories);
    static std::unique_ptr<Vela::CfgMgr> mgr = [] {
        auto m = setup.NewMgr();
        m->Load(nullptr);
        return m;
    }();
    return *mgr;
}

void BM_GetCfgData(benchmark::State& state) {
    Vela::CfgMgr& mgr = SharedMgr();
    // Each thread walks the categories from its own starting point so that
    // the threads meet on the lock rather than on one object's count.
    u64 i = state.thread_index() * 13;
    boost::shared_ptr<Vela::CfgData> object;
    for (auto _ : state) {
        if (mgr.GetCfgData(1 + i++ % kCategories, object) != 0) {
            state.SkipWithError("a held category was not found");
            break;
        }
        benchmark::DoNotOptimize(object.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetCfgData)->ThreadRange(1, bench::Smoke() ? 2 : 8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
