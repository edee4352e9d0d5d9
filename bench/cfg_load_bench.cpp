// A whole configuration load, CfgMgr::Load, against the XML engine alone
// (pugixml's load_file and a walk converting every attribute to a wide
// string, kept like the host keeps it) and against a general-purpose tree
// (boost::property_tree read into a wptree). The library runs with both kinds
// of host: one whose LoadXml copies each value out of its scratch string,
// one that moves it out. All four sides read the same files in alternating
// rounds of one run; the timed part is the load only, and the memory the run
// before left behind is freed and given back first.

#include <codecvt>
#include <locale>
#include <memory>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "support/BenchConfig.h"
#include "support/PugiBaseline.h"
#include "support/Rounds.h"

namespace {

using bench::u64;

void Sizes(benchmark::internal::Benchmark* b) {
    bench::ApplySizes(b, {100, 1000, 10000});
}

// Rounds enough for a steady median, fewer where each takes long.
int Rounds(u64 n) {
    return bench::RoundCount(n <= 100 ? 41 : n <= 1000 ? 21 : 9);
}

// CfgMgr::Load of categories 1..n by a fresh manager.
bench::Rounds::Side LibrarySide(const char* name, bench::LoadSetup& setup) {
    auto mgr = std::make_shared<std::unique_ptr<Vela::CfgMgr>>();
    return {name,
            [mgr, &setup] {
                *mgr = setup.NewMgr();
                bench::ResetAllocator();
            },
            [mgr] {
                Vela::CategorySet failed;
                (*mgr)->Load(&failed);
                return failed.empty();
            },
            [mgr] { mgr->reset(); }};
}

using Objects = std::vector<std::unique_ptr<bench::ChannelCfg>>;

bench::Rounds::Side PugiSide(u64 n) {
    auto objects = std::make_shared<Objects>();
    return {"pugixml", [objects] { bench::ResetAllocator(); },
            [objects, n] {
                for (u64 c = 1; c <= n; ++c) {
                    auto cfg = std::make_unique<bench::ChannelCfg>(c);
                    if (!bench::PugiLoadOne(bench::LoadPath(c), *cfg))
                        return false;
                    objects->push_back(std::move(cfg));
                }
                return true;
            },
            [objects] { Objects().swap(*objects); }};
}

using Trees = std::vector<boost::property_tree::wptree>;

bench::Rounds::Side PtreeSide(u64 n) {
    auto trees = std::make_shared<Trees>();
    // The files are UTF-8; a wide tree reads them through this conversion.
    static const std::locale utf8(std::locale::classic(), new std::codecvt_utf8<wchar_t>);
    return {"ptree", [trees] { bench::ResetAllocator(); },
            [trees, n] {
                for (u64 c = 1; c <= n; ++c) {
                    trees->emplace_back();
                    try {
                        boost::property_tree::read_xml(bench::LoadPath(c), trees->back(), 0, utf8);
                    } catch (const boost::property_tree::xml_parser_error&) {
                        return false;
                    }
                    if (trees->back().empty())
                        return false;
                }
                return true;
            },
            [trees] { Trees().swap(*trees); }};
}

void BM_Load(benchmark::State& state) {
    const u64 n = state.range(0);
    bench::LoadDir();
    bench::LoadSetup moves(n, bench::Host::kMoves), copies(n, bench::Host::kCopies);
    bench::Rounds rounds;
    rounds.Add(LibrarySide("library_moves", moves));
    rounds.Add(LibrarySide("library_copies", copies));
    rounds.Add(PugiSide(n));
    rounds.Add(PtreeSide(n));
    bench::RunRounds(state, rounds, Rounds(n),
                     {{"library_moves", "pugixml"},
                      {"library_copies", "pugixml"},
                      {"library_moves", "ptree"},
                      {"library_copies", "ptree"}});
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_Load)->Apply(Sizes)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
