// A whole configuration load, CfgMgr::Load, against the XML engine alone
// (pugixml's load_file and a walk converting every attribute to a wide
// string, kept like the host keeps it) and against a general-purpose tree
// (boost::property_tree read into a wptree). All three read the same files
// in the same run; the timed part is the load only, and the memory the run
// before left behind is freed and given back first.

#include <memory>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "support/BenchConfig.h"
#include "support/PugiBaseline.h"

namespace {

using bench::u64;

void Sizes(benchmark::internal::Benchmark* b) {
    bench::ApplySizes(b, {10, 100, 1000, 10000});
}

// Runs `load` once per iteration on fresh state from `make`; the state is
// destroyed and the allocator reset outside the timed part.
template <typename Make, typename Load>
void TimedLoads(benchmark::State& state, Make make, Load load) {
    const u64 n = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        auto target = make();
        bench::ResetAllocator();
        state.ResumeTiming();
        if (!load(*target)) {
            state.SkipWithError("a category failed to load");
            break;
        }
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_CfgMgrLoad(benchmark::State& state) {
    bench::LoadSetup setup(state.range(0));
    TimedLoads(
        state, [&] { return setup.NewMgr(); },
        [](Vela::CfgMgr& mgr) {
            Vela::CategorySet failed;
            mgr.Load(&failed);
            return failed.empty();
        });
}
BENCHMARK(BM_CfgMgrLoad)->Apply(Sizes)->Unit(benchmark::kMillisecond);

using Objects = std::vector<std::unique_ptr<bench::ChannelCfg>>;

void BM_PugiLoadWalk(benchmark::State& state) {
    const u64 n = state.range(0);
    bench::LoadDir();
    TimedLoads(
        state, [] { return std::make_unique<Objects>(); },
        [n](Objects& objects) {
            for (u64 c = 1; c <= n; ++c) {
                auto cfg = std::make_unique<bench::ChannelCfg>(c);
                if (!bench::PugiLoadOne(bench::LoadPath(c), *cfg))
                    return false;
                objects.push_back(std::move(cfg));
            }
            return true;
        });
}
BENCHMARK(BM_PugiLoadWalk)->Apply(Sizes)->Unit(benchmark::kMillisecond);

using Trees = std::vector<boost::property_tree::wptree>;

void BM_PtreeLoad(benchmark::State& state) {
    const u64 n = state.range(0);
    bench::LoadDir();
    TimedLoads(
        state, [] { return std::make_unique<Trees>(); },
        [n](Trees& trees) {
            for (u64 c = 1; c <= n; ++c) {
                trees.emplace_back();
                try {
                    boost::property_tree::read_xml(bench::LoadPath(c), trees.back());
                } catch (const boost::property_tree::xml_parser_error&) {
                    return false;
                }
                if (trees.back().empty())
                    return false;
            }
            return true;
        });
}
BENCHMARK(BM_PtreeLoad)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
