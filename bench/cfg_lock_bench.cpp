// How long CfgMgr::GetCfgData takes on one reader thread while another thread
// calls CfgMgr::Save() of 20 categories in a loop, beside the same reader
// alone. Each call is timed on its own; the counters are the median, the
// 99.9th percentile and the longest call, and the share of the reader's wall
// time spent in calls of more than 1 ms, which is the time a host's thread
// loses to saves.
//
// A third run puts one lock around each whole Save() and each look-up, as a
// manager that holds its lock across file work does, so that the difference
// shows in the same run on the same disk.
//
// With VELA_BENCH_RESULTS set, each run also writes
// $VELA_BENCH_RESULTS/reads-<run>.dat: call duration against the share of
// wall time spent in calls at least that long, for the plot.

#include <sys/vfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/BenchConfig.h"

namespace {

using bench::u64;
using Clock = std::chrono::steady_clock;

constexpr u64 kCategories = 20;
constexpr uint64_t kSlowNs = 1000000;

enum Mode { kAlone, kDuringSaves, kOneLockDuringSaves };

// Call durations in nanoseconds, counted in buckets 1/32 of a power of two
// wide (about 3 %): exact up to 32 ns.
class Histogram {
  public:
    Histogram() : counts_(64 * 32, 0) {}

    void Add(uint64_t ns) { ++counts_[Index(ns)]; }

    // The upper bound of the bucket that holds the call at quantile `q`.
    uint64_t Quantile(uint64_t calls, double q) const {
        const uint64_t rank = static_cast<uint64_t>(q * static_cast<double>(calls - 1));
        uint64_t seen = 0;
        for (size_t i = 0; i < counts_.size(); ++i) {
            seen += counts_[i];
            if (seen > rank)
                return Upper(i);
        }
        return 0;
    }

    // Duration against the share of `wallNs` spent in calls at least that
    // long, one line per bucket in use, taking each call at its bucket's
    // lower bound.
    void WriteShares(const std::string& path, uint64_t wallNs) const {
        std::ofstream out(path);
        out << "# call_us  share_of_wall_time_in_calls_at_least_that_long_percent\n";
        double above = 0;
        std::vector<std::pair<double, double>> points;
        for (size_t i = counts_.size(); i-- > 0;) {
            if (counts_[i] == 0)
                continue;
            above += static_cast<double>(counts_[i]) * static_cast<double>(Lower(i));
            points.emplace_back(Lower(i) / 1e3, 100.0 * above / static_cast<double>(wallNs));
        }
        std::reverse(points.begin(), points.end());
        for (const auto& [us, share] : points)
            out << us << " " << share << "\n";
    }

  private:
    static size_t Index(uint64_t ns) {
        if (ns < 32)
            return ns;
        const int msb = 63 - __builtin_clzll(ns);
        return 32 * (msb - 4) + ((ns >> (msb - 5)) & 31);
    }
    static uint64_t Lower(size_t i) {
        if (i < 32)
            return i;
        const int msb = static_cast<int>(i / 32) + 4;
        return (32 + i % 32) << (msb - 5);
    }
    static uint64_t Upper(size_t i) { return i < 32 ? i : Lower(i + 1) - 1; }

    std::vector<uint64_t> counts_;
};

// The file system under `dir`, for the label; tmpfs is called out because
// saves there never reach a disk.
std::string DiskLabel(const std::string& dir) {
    struct statfs fs;
    if (statfs(dir.c_str(), &fs) != 0)
        return "file system unknown";
    switch (static_cast<uint64_t>(fs.f_type)) {
        case 0x01021994:  // TMPFS_MAGIC
            return "tmpfs: saves do not reach a disk";
        case 0xEF53:
            return "on ext2/3/4, not tmpfs";
        case 0x58465342:
            return "on xfs, not tmpfs";
        case 0x9123683E:
            return "on btrfs, not tmpfs";
        default: {
            char name[40];
            std::snprintf(name, sizeof name, "on file system 0x%llx, not tmpfs",
                          static_cast<unsigned long long>(fs.f_type));
            return name;
        }
    }
}

// 20 categories loaded from the generated files, then pointed at a directory
// of their own and saved once, so that every timed save replaces a file.
struct SavedCategories {
    SavedCategories() : setup(kCategories), mgr(setup.NewMgr()) {
        Vela::CategorySet failed;
        mgr->Load(&failed);
        dir = bench::DataRoot() + "/reads-during-saves";
        mkdir(dir.c_str(), 0777);
        mgr->SetDir(bench::Wide(dir));
        ok = failed.empty() && mgr->Save() == 0;
    }
    bench::LoadSetup setup;
    std::unique_ptr<Vela::CfgMgr> mgr;
    std::string dir;
    bool ok = false;
};

// Calls Save() in a loop until told to stop; with `oneLock`, holds it
// across each call.
class Saver {
  public:
    Saver(Vela::CfgMgr& mgr, std::mutex* oneLock) : mgr_(mgr), oneLock_(oneLock) {}
    ~Saver() { Stop(); }

    void Start() {
        thread_ = std::thread([this] { Run(); });
        while (!started_.load())
            std::this_thread::yield();
    }
    void Stop() {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
    }
    uint64_t rounds() const { return rounds_.load(); }
    uint64_t failures() const { return failures_.load(); }

  private:
    void Run() {
        started_.store(true);
        while (!stop_.load()) {
            int result;
            if (oneLock_ != nullptr) {
                std::lock_guard<std::mutex> held(*oneLock_);
                result = mgr_.Save();
            } else {
                result = mgr_.Save();
            }
            (result == 0 ? rounds_ : failures_).fetch_add(1);
        }
    }

    Vela::CfgMgr& mgr_;
    std::mutex* oneLock_;
    std::thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> rounds_{0};
    std::atomic<uint64_t> failures_{0};
};

struct Reads {
    Histogram histogram;
    uint64_t calls = 0;
    uint64_t longestNs = 0;
    uint64_t slowNs = 0;  // time in calls of more than 1 ms
    uint64_t slowCalls = 0;
    uint64_t over10msCalls = 0;
    uint64_t wallNs = 0;
    bool allFound = true;
};

// Looks up the categories in turn for `seconds`, timing every call.
void ReadFor(Vela::CfgMgr& mgr, std::mutex* oneLock, double seconds, Reads& reads) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    boost::shared_ptr<Vela::CfgData> object;
    Clock::time_point after = start;
    for (u64 i = 0; after < end; ++i) {
        const Clock::time_point before = Clock::now();
        int result;
        if (oneLock != nullptr) {
            std::lock_guard<std::mutex> held(*oneLock);
            result = mgr.GetCfgData(1 + i % kCategories, object);
        } else {
            result = mgr.GetCfgData(1 + i % kCategories, object);
        }
        after = Clock::now();
        benchmark::DoNotOptimize(object.get());
        reads.allFound = reads.allFound && result == 0;
        const uint64_t ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count();
        reads.histogram.Add(ns);
        ++reads.calls;
        reads.longestNs = std::max(reads.longestNs, ns);
        if (ns > kSlowNs) {
            reads.slowNs += ns;
            ++reads.slowCalls;
            reads.over10msCalls += ns > 10 * kSlowNs;
        }
    }
    reads.wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(after - start).count();
}

void BM_Reads(benchmark::State& state, Mode mode, const char* run) {
    SavedCategories cfg;
    if (!cfg.ok) {
        state.SkipWithError("the categories could not be loaded and saved");
        return;
    }
    const double seconds = bench::Smoke() ? 0.2 : 5.0;
    std::mutex oneLock;
    std::mutex* shared = mode == kOneLockDuringSaves ? &oneLock : nullptr;
    Saver saver(*cfg.mgr, shared);
    Reads reads;
    for (auto _ : state) {
        if (mode != kAlone)
            saver.Start();
        ReadFor(*cfg.mgr, shared, seconds, reads);
        saver.Stop();
    }
    if (!reads.allFound || saver.failures() != 0) {
        state.SkipWithError("a look-up or a save failed");
        return;
    }
    const double wall = static_cast<double>(reads.wallNs);
    state.counters["calls"] = static_cast<double>(reads.calls);
    state.counters["p50_ns"] = static_cast<double>(reads.histogram.Quantile(reads.calls, 0.5));
    state.counters["p999_ns"] = static_cast<double>(reads.histogram.Quantile(reads.calls, 0.999));
    state.counters["max_ns"] = static_cast<double>(reads.longestNs);
    state.counters["slow_share"] = static_cast<double>(reads.slowNs) / wall;
    state.counters["slow_calls"] = static_cast<double>(reads.slowCalls);
    state.counters["over_10ms_calls"] = static_cast<double>(reads.over10msCalls);
    state.counters["saves_per_s"] = static_cast<double>(saver.rounds() * kCategories) / wall * 1e9;
    state.SetLabel(DiskLabel(cfg.dir));
    if (const char* results = std::getenv("VELA_BENCH_RESULTS"))
        reads.histogram.WriteShares(std::string(results) + "/reads-" + run + ".dat", reads.wallNs);
}
BENCHMARK_CAPTURE(BM_Reads, alone, kAlone, "alone")
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reads, during_saves, kDuringSaves, "during-saves")
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reads, one_lock_during_saves, kOneLockDuringSaves, "one-lock")
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
