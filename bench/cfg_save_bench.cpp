// CfgMgr::Save against the least a durable save of the same bytes can do
// (support/DurableWrite.h), in alternating rounds of one run
// (support/Rounds.h). Before each side's run every held object is given new
// content, untimed: a save of an unchanged document writes nothing. Every
// save replaces files that exist, in directories of their own on one file
// system.

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/BenchConfig.h"
#include "support/DurableWrite.h"
#include "support/Rounds.h"

namespace {

using bench::u64;
using Clock = std::chrono::steady_clock;

void Sizes(benchmark::internal::Benchmark* b) {
    bench::ApplySizes(b, {1000});
}

std::string FreshDir(const std::string& leaf) {
    const std::string dir = bench::DataRoot() + "/" + leaf;
    mkdir(dir.c_str(), 0777);
    return dir;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// n categories loaded from the generated files, then pointed at a directory
// of their own and saved once so that every timed save replaces a file.
struct SavedConfiguration {
    explicit SavedConfiguration(u64 n, const std::string& leaf)
        : n(n), setup(n), mgr(setup.NewMgr()) {
        Vela::CategorySet failed;
        mgr->Load(&failed);
        ok = failed.empty() && mgr->SetDir(bench::Wide(FreshDir(leaf))) == 0 && mgr->Save() == 0;
        objects.resize(n);
        for (u64 c = 1; ok && c <= n; ++c)
            ok = mgr->GetCfgData(c, objects[c - 1]) == 0;
    }
    // Gives every held object new content: its first channel's name.
    void ChangeAll() {
        ++version;
        for (const auto& object : objects)
            static_cast<bench::ChannelCfg&>(*object).channels.front().name =
                L"Camera " + std::to_wstring(version);
    }

    u64 n;
    bench::LoadSetup setup;
    std::unique_ptr<Vela::CfgMgr> mgr;
    std::vector<boost::shared_ptr<Vela::CfgData>> objects;
    u64 version = 0;
    bool ok = false;
};

// The whole CfgMgr::Save() of every held category against the same bytes
// written the way a save of several files in one directory must at least
// write them: each file flushed before its rename, the directory flushed
// once after the last. The baseline's documents are built from the objects
// just changed, untimed. A third side, `build`, builds every document in
// memory (CfgData::Save into a buffer) and writes nothing: the library's own
// part of a save.
void BM_CfgMgrSave(benchmark::State& state) {
    SavedConfiguration cfg(state.range(0), "save-mgr");
    const std::string plain = FreshDir("save-plain");
    bench::Documents documents;
    if (cfg.ok) {
        documents = bench::DocumentsOf(*cfg.mgr, cfg.n);
        cfg.ok = !documents.empty() && bench::DurableWriteAll(plain, documents);
    }
    if (!cfg.ok) {
        state.SkipWithError("a category did not load or save");
        return;
    }
    const auto change = [&] {
        cfg.ChangeAll();
        bench::ResetAllocator();
    };
    bench::Rounds rounds;
    rounds.Add({"library", change, [&] { return cfg.mgr->Save() == 0; }, {}});
    rounds.Add({"durable_write",
                [&] {
                    cfg.ChangeAll();
                    documents = bench::DocumentsOf(*cfg.mgr, cfg.n);
                    bench::ResetAllocator();
                },
                [&] { return !documents.empty() && bench::DurableWriteAll(plain, documents); },
                {}});
    rounds.Add({"build",
                change,
                [&] {
                    for (u64 c = 1; c <= cfg.n; ++c) {
                        unsigned char* buffer = nullptr;
                        u64 size = 0;
                        if (cfg.objects[c - 1]->Save(buffer, size) != 0)
                            return false;
                        delete[] buffer;
                    }
                    return true;
                },
                {}});
    bench::RunRounds(state, rounds, bench::RoundCount(9),
                     {{"library", "durable_write"}, {"build", "durable_write"}});
    if (!state.error_occurred())
        state.counters["sum_ratio"] = rounds.Total("library") / rounds.Total("durable_write");
}
BENCHMARK(BM_CfgMgrSave)
    ->Apply(Sizes)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The disk of a shared machine changes speed from one second to the next,
// faster than a round of whole saves takes. Here each file is saved both ways
// in turn, the side that goes first changing from file to file and from
// round to round: CfgMgr::Save(category), the per-category step of Save(),
// against the durable write of one file on its own (its directory flushed
// after its rename, as Save(category) flushes it), of the document built from
// the same object just before, untimed. Counters: `ratio`, the median over
// the rounds of the ratio of one round's sums; `median_ratio`, the library's
// median single save over the baseline's.
void BM_SavePaired(benchmark::State& state) {
    const u64 n = state.range(0);
    SavedConfiguration cfg(n, "save-mgr-paired");
    const std::string plain = FreshDir("save-paired");
    if (cfg.ok) {
        const bench::Documents documents = bench::DocumentsOf(*cfg.mgr, n);
        cfg.ok = !documents.empty() && bench::DurableWriteAll(plain, documents);
    }
    if (!cfg.ok) {
        state.SkipWithError("a category did not load or save");
        return;
    }
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    std::vector<double> ratios, libraryRounds, plainRounds, libraryFiles, plainFiles;
    const int count = bench::RoundCount(5);
    for (auto _ : state) {
        for (int round = 0; round < count; ++round) {
            cfg.ChangeAll();
            bench::ResetAllocator();
            double libraryMs = 0, plainMs = 0;
            for (u64 c = 1; c <= n; ++c) {
                const std::string name = bench::FileName(c);
                const std::string bytes = bench::DocumentOf(*cfg.mgr, c);
                for (int side = 0; side < 2; ++side) {
                    const bool libraryNow = (side == 0) == ((c + round) % 2 == 0);
                    const Clock::time_point start = Clock::now();
                    const bool ok = libraryNow ? cfg.mgr->Save(c) == 0
                                               : bench::DurableWrite(plain, name, bytes);
                    const double took = ms(Clock::now() - start);
                    if (!ok || bytes.empty()) {
                        state.SkipWithError("a save failed");
                        return;
                    }
                    (libraryNow ? libraryMs : plainMs) += took;
                    (libraryNow ? libraryFiles : plainFiles).push_back(took);
                }
            }
            ratios.push_back(libraryMs / plainMs);
            libraryRounds.push_back(libraryMs);
            plainRounds.push_back(plainMs);
        }
        state.SetIterationTime(Median(libraryRounds) / 1e3);
    }
    state.counters["library_ms"] = Median(libraryRounds);
    state.counters["baseline_ms"] = Median(plainRounds);
    state.counters["ratio"] = Median(ratios);
    state.counters["median_ratio"] = Median(libraryFiles) / Median(plainFiles);
    state.counters["rounds"] = count;
    state.SetItemsProcessed(static_cast<int64_t>(n) * count);
}
BENCHMARK(BM_SavePaired)
    ->Apply(Sizes)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Save() of n categories, every one changed, against the same saves one
// after another (Save(category) of each, which flushes the directory after
// each file, as every save did before a call's saves shared one directory
// flush), in rounds that alternate the two within one run. Each side
// changes every category first, untimed, so that every save writes.
void BM_SaveChanged(benchmark::State& state) {
    const u64 n = state.range(0);
    SavedConfiguration cfg(n, "save-mgr");
    if (!cfg.ok) {
        state.SkipWithError("a category failed to load");
        return;
    }
    const auto changeAll = [&] { cfg.ChangeAll(); };
    bench::Rounds rounds;
    rounds.Add({"batched", changeAll, [&] { return cfg.mgr->Save() == 0; }, {}});
    rounds.Add({"one_by_one",
                changeAll,
                [&] {
                    for (u64 c = 1; c <= n; ++c) {
                        if (cfg.mgr->Save(c) != 0)
                            return false;
                    }
                    return true;
                },
                {}});
    bench::RunRounds(state, rounds, bench::RoundCount(21), {{"batched", "one_by_one"}});
}
BENCHMARK(BM_SaveChanged)
    ->Apply([](benchmark::internal::Benchmark* b) { bench::ApplySizes(b, {100}); })
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
