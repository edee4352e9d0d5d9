// What taking in hand edits costs, each figure a ratio of two sides timed in
// alternating rounds of one run (support/Rounds.h), so that a noisy neighbour
// or a disk changing speed weighs on both alike; each side goes first in
// every other round. Counters: `library_ms` and `baseline_ms` the median time
// of one side's run, `ratio` of the sums, `median_ratio` the median over the
// rounds of the ratio within one round.
//
// - ReloadChanged with nothing changed, against a bare stat of each file.
// - ReloadChanged with one file replaced, against one Load(category) plus a
//   ReloadChanged with nothing changed, on the same manager.
// - Save() of objects unchanged since their last save, against the durable
//   write of the same bytes (write a temporary, fsync, rename, fsync the
//   directory).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/BenchConfig.h"
#include "support/DurableWrite.h"
#include "support/Rounds.h"

namespace {

using bench::u64;

// Times `library` and `baseline` in `count` alternating rounds, `between`
// run untimed before each side.
void Paired(benchmark::State& state, int count, const std::function<bool()>& library,
            const std::function<bool()>& baseline, const std::function<void()>& between = {}) {
    bench::Rounds rounds;
    rounds.Add({"library", between, library, {}});
    rounds.Add({"baseline", between, baseline, {}});
    bench::RunRounds(state, rounds, count, {});
    if (state.error_occurred())
        return;
    state.counters["ratio"] = rounds.Total("library") / rounds.Total("baseline");
    state.counters["median_ratio"] = rounds.Ratio("library", "baseline");
}

// Waits until the newest status change of the files is older than any file
// system's time resolution, as for files long in place, whose stamps tell on
// their own; files changed more recently are read to be sure.
void Settle(const std::vector<std::string>& paths) {
    std::time_t newest = 0;
    for (const std::string& path : paths) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0)
            newest = std::max(newest, st.st_ctime);
    }
    while (::time(nullptr) <= newest + 2)
        ::usleep(100 * 1000);
}

void ReloadSizes(benchmark::internal::Benchmark* b) {
    bench::ApplySizes(b, {100, 1000, 10000});
}

// Nothing changed: about one stat a category is the goal.
void BM_ReloadNothingChanged(benchmark::State& state) {
    const u64 n = state.range(0);
    bench::LoadSetup setup(n);
    std::vector<std::string> paths;
    for (u64 c = 1; c <= n; ++c)
        paths.push_back(bench::LoadPath(c));
    Settle(paths);
    auto mgr = setup.NewMgr();
    mgr->Load(nullptr);
    Paired(
        state, bench::RoundCount(n <= 1000 ? 41 : 21),
        [&] {
            Vela::CategorySet reloaded, failed;
            return mgr->ReloadChanged(&reloaded, &failed) == 0 && reloaded.empty();
        },
        [&] {
            struct stat st;
            bool all = true;
            for (const std::string& path : paths)
                all = ::stat(path.c_str(), &st) == 0 && all;
            return all;
        });
}
BENCHMARK(BM_ReloadNothingChanged)
    ->Apply(ReloadSizes)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A directory of its own holding copies of the first n generated files,
// settled.
std::string EditsDir(u64 n) {
    const std::string dir = bench::DataRoot() + "/edits";
    mkdir(dir.c_str(), 0777);
    std::vector<std::string> paths;
    for (u64 c = 1; c <= n; ++c) {
        paths.push_back(dir + "/" + bench::FileName(c));
        std::ofstream(paths.back(), std::ios::binary) << bench::Document(c);
    }
    Settle(paths);
    return dir;
}

// One file replaced by a rename before each side, as an operator's editor
// saves it, alternating between two versions of the same size.
void BM_ReloadOneChanged(benchmark::State& state) {
    const u64 n = state.range(0);
    const std::string dir = EditsDir(n);
    bench::ChannelFactory factory(n, bench::Host::kCopies);
    Vela::CfgMgr mgr;
    mgr.SetDataFactory(&factory);
    mgr.SetDir(bench::Wide(dir));
    mgr.Load(nullptr);
    const u64 edited = n / 2 + 1;
    const std::string path = dir + "/" + bench::FileName(edited);
    // The same size, one letter apart: the first channel's name.
    std::string other = bench::Document(edited);
    char& letter = other[other.find(" Name=\"") + 7];
    letter = letter == 'C' ? 'c' : 'C';
    const std::string versions[2] = {bench::Document(edited), other};
    int next = 1;
    Paired(
        state, bench::RoundCount(41),
        [&] {
            Vela::CategorySet reloaded, failed;
            return mgr.ReloadChanged(&reloaded, &failed) == 0 &&
                   reloaded == Vela::CategorySet{edited};
        },
        [&] {
            Vela::CategorySet reloaded, failed;
            return mgr.Load(edited) == 0 && mgr.ReloadChanged(&reloaded, &failed) == 0 &&
                   reloaded.empty();
        },
        [&] {
            const std::string temp = path + ".new";
            std::ofstream(temp, std::ios::binary) << versions[next];
            ::rename(temp.c_str(), path.c_str());
            next = 1 - next;
        });
}
BENCHMARK(BM_ReloadOneChanged)
    ->Apply([](benchmark::internal::Benchmark* b) { bench::ApplySizes(b, {1000}); })
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Save() of n held objects, none changed since the last save: no file need
// be written, so none is.
void BM_SaveUnchanged(benchmark::State& state) {
    const u64 n = state.range(0);
    bench::LoadSetup setup(n);
    auto mgr = setup.NewMgr();
    mgr->Load(nullptr);
    const std::string mine = bench::DataRoot() + "/unchanged-mgr";
    const std::string plain = bench::DataRoot() + "/unchanged-plain";
    mkdir(mine.c_str(), 0777);
    mkdir(plain.c_str(), 0777);
    mgr->SetDir(bench::Wide(mine));
    std::vector<std::pair<std::string, std::string>> files;
    bool ok = mgr->Save() == 0;
    for (u64 c = 1; ok && c <= n; ++c) {
        boost::shared_ptr<Vela::CfgData> object;
        unsigned char* buffer = nullptr;
        u64 size = 0;
        ok = mgr->GetCfgData(c, object) == 0 && object->Save(buffer, size) == 0;
        files.emplace_back(bench::FileName(c), std::string(buffer, buffer + size));
        delete[] buffer;
        ok = ok && bench::DurableWrite(plain, files.back().first, files.back().second);
    }
    if (!ok) {
        state.SkipWithError("no first save");
        return;
    }
    Paired(
        state, bench::RoundCount(9), [&] { return mgr->Save() == 0; },
        [&] {
            bool all = true;
            for (const auto& [name, bytes] : files)
                all = bench::DurableWrite(plain, name, bytes) && all;
            return all;
        },
        [] { bench::ResetAllocator(); });
}
BENCHMARK(BM_SaveUnchanged)
    ->Apply([](benchmark::internal::Benchmark* b) { bench::ApplySizes(b, {1000}); })
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
