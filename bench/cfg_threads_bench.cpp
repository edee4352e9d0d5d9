// CfgMgr::GetCfgData from 1, 2, 4 and 8 threads sharing one manager of 100
// categories, each thread on categories of its own ("different") or every
// thread on one category ("one"), beside a baseline that looks up the way a
// manager guarding its map with one re-entrant lock does: the lock, the
// factory's check, the map, one reference. Every look-up takes a new
// reference and lets it go, as a host's handler does.
//
// The cases run in rounds: each round runs every case on both sides for the
// same slice of time, in an order that turns around from one round to the
// next, so that a noisy neighbour weighs on every case alike. Each figure is
// the median over the rounds of a ratio taken within one round: the total
// look-ups per second of N threads over one thread's, on the same side and in
// the same pattern, and the library's over the baseline's for the same case.
// Beside them, the same threads copying a reference to an object of their
// own, which no other thread touches, show how far the machine lets threads
// scale in that round (other jobs take cores too): the ceiling.

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <vela/platform/Cs.h>

#include "support/BenchConfig.h"

namespace {

using bench::u64;
using Clock = std::chrono::steady_clock;
typedef boost::shared_ptr<Vela::CfgData> Ptr;

constexpr u64 kCategories = 100;
constexpr u64 kOwnCategories = 12;  // per thread, in the "different" pattern
constexpr int kThreadCounts[] = {1, 2, 4, 8};

enum Pattern { kDifferent, kOne };
enum Side { kLibrary, kOneLock, kPrivate };
const char* const kPatternNames[] = {"different", "one"};

// The baseline: a map of the same objects behind one re-entrant lock, asked
// as the manager was before it read without a lock.
class LockedMap {
  public:
    LockedMap(Vela::CfgMgr& mgr, Vela::CfgDataFactory& factory) : factory_(factory) {
        Vela::CfgDataList held;
        mgr.GetCfgData(held);
        for (const Ptr& object : held)
            map_[object->GetCategory()] = object;
    }
    Ptr Get(u64 category) {
        Vela::CsLocker locker(lock_);
        if (!factory_.IsExistCategory(category))
            return Ptr();
        auto held = map_.find(category);
        return held == map_.end() ? Ptr() : held->second;
    }

  private:
    Vela::Cs lock_;
    Vela::CfgDataFactory& factory_;
    std::map<u64, Ptr> map_;
};

struct Case {
    int threads;
    Pattern pattern;
    Side side;
};

// Eight threads, started once; a case runs on the first `threads` of them
// while the rest sleep.
class Readers {
  public:
    Readers(Vela::CfgMgr& mgr, LockedMap& locked) : mgr_(mgr), locked_(locked), counts_(8) {
        for (int i = 0; i < 8; ++i) {
            counts_[i].own.reset(new bench::ChannelCfg(1));
            threads_.emplace_back([this, i] { Work(i); });
        }
    }
    ~Readers() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_)
            thread.join();
    }

    // Total look-ups per second of the case over `seconds`; negative when a
    // look-up failed.
    double Run(const Case& c, double seconds) {
        std::unique_lock<std::mutex> hold(mutex_);
        case_ = c;
        started_ = finished_ = 0;
        failed_ = false;
        stop_.store(false);
        go_.store(false);
        ++round_;
        wake_.notify_all();
        done_.wait(hold, [&] { return started_ == c.threads; });
        hold.unlock();
        const Clock::time_point start = Clock::now();
        go_.store(true);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stop_.store(true);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        hold.lock();
        done_.wait(hold, [&] { return finished_ == c.threads; });
        u64 total = 0;
        for (int i = 0; i < c.threads; ++i)
            total += counts_[i].calls;
        return failed_ ? -1 : static_cast<double>(total) / elapsed;
    }

  private:
    struct alignas(64) Count {
        u64 calls = 0;
        Ptr own;  // the object only this thread copies, for the ceiling
    };

    void Work(int index) {
        u64 seen = 0;
        for (;;) {
            Case c;
            {
                std::unique_lock<std::mutex> hold(mutex_);
                wake_.wait(hold,
                           [&] { return quit_ || (round_ != seen && index < case_.threads); });
                if (quit_)
                    return;
                seen = round_;
                c = case_;
                ++started_;
            }
            done_.notify_all();
            while (!go_.load())
                std::this_thread::yield();
            bool ok = true;
            if (c.side == kLibrary) {
                ok = Loop(index, c.pattern, [this](u64 category) {
                    Ptr object;
                    return mgr_.GetCfgData(category, object) == 0 && object;
                });
            } else if (c.side == kOneLock) {
                ok = Loop(index, c.pattern, [this](u64 category) {
                    return static_cast<bool>(locked_.Get(category));
                });
            } else {
                const Ptr& own = counts_[index].own;
                ok = Loop(index, c.pattern, [&own](u64) {
                    Ptr copy = own;
                    benchmark::DoNotOptimize(copy.get());
                    return static_cast<bool>(copy);
                });
            }
            {
                std::lock_guard<std::mutex> hold(mutex_);
                failed_ = failed_ || !ok;
                ++finished_;
            }
            done_.notify_all();
        }
    }

    template <class Lookup>
    bool Loop(int index, Pattern pattern, Lookup lookup) {
        const u64 first = pattern == kOne ? 1 : 1 + index * kOwnCategories;
        const u64 count = pattern == kOne ? 1 : kOwnCategories;
        u64 calls = 0, i = 0;
        bool ok = true;
        while (!stop_.load(std::memory_order_relaxed)) {
            for (int k = 0; k < 64; ++k) {
                ok = lookup(first + i) && ok;
                i = i + 1 == count ? 0 : i + 1;
            }
            calls += 64;
        }
        counts_[index].calls = calls;
        return ok;
    }

    Vela::CfgMgr& mgr_;
    LockedMap& locked_;
    std::vector<std::thread> threads_;
    std::vector<Count> counts_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    Case case_{0, kDifferent, kLibrary};
    u64 round_ = 0;
    int started_ = 0, finished_ = 0;
    bool failed_ = false, quit_ = false;
    std::atomic<bool> go_{false}, stop_{false};
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_ReadScaling(benchmark::State& state) {
    bench::LoadSetup setup(kCategories);
    auto mgr = setup.NewMgr();
    Vela::CategorySet failed;
    mgr->Load(&failed);
    if (!failed.empty()) {
        state.SkipWithError("the categories could not be loaded");
        return;
    }
    LockedMap locked(*mgr, setup.factory);
    const int rounds = bench::Smoke() ? 1 : 15;
    const double slice = bench::Smoke() ? 0.002 : 0.05;
    const int counts = bench::Smoke() ? 2 : 4;

    std::vector<Case> cases;
    for (int t = 0; t < counts; ++t) {
        for (Pattern p : {kDifferent, kOne})
            for (Side s : {kLibrary, kOneLock})
                cases.push_back(Case{kThreadCounts[t], p, s});
        cases.push_back(Case{kThreadCounts[t], kDifferent, kPrivate});
    }
    // rate[round][case]
    std::vector<std::vector<double>> rate(rounds, std::vector<double>(cases.size()));
    auto index = [&](int threads, Pattern p, Side s) {
        for (size_t i = 0; i < cases.size(); ++i)
            if (cases[i].threads == threads && cases[i].pattern == p && cases[i].side == s)
                return i;
        return size_t{0};
    };

    Readers readers(*mgr, locked);
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            for (size_t k = 0; k < cases.size(); ++k) {
                const size_t i = r % 2 ? cases.size() - 1 - k : k;
                rate[r][i] = readers.Run(cases[i], slice);
                if (rate[r][i] < 0) {
                    state.SkipWithError("a held category was not found");
                    return;
                }
            }
        }
    }

    for (int t = 0; t < counts; ++t) {
        const int threads = kThreadCounts[t];
        for (Pattern p : {kDifferent, kOne}) {
            std::vector<double> scaling, baseScaling, ceiling, versus, perSecond;
            for (int r = 0; r < rounds; ++r) {
                const double lib = rate[r][index(threads, p, kLibrary)];
                const double base = rate[r][index(threads, p, kOneLock)];
                const double own = rate[r][index(threads, kDifferent, kPrivate)];
                scaling.push_back(lib / rate[r][index(1, p, kLibrary)]);
                baseScaling.push_back(base / rate[r][index(1, p, kOneLock)]);
                ceiling.push_back(own / rate[r][index(1, kDifferent, kPrivate)]);
                versus.push_back(lib / base);
                perSecond.push_back(lib);
            }
            const std::string name = std::to_string(threads) + "_" + kPatternNames[p];
            state.counters["scaling_" + name] = Median(scaling);
            state.counters["scaling_lowest_" + name] =
                *std::min_element(scaling.begin(), scaling.end());
            state.counters["base_scaling_" + name] = Median(baseScaling);
            state.counters["ceiling_" + name] = Median(ceiling);
            state.counters["vs_base_" + name] = Median(versus);
            state.counters["per_second_" + name] = Median(perSecond);
        }
    }
    state.counters["rounds"] = rounds;
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0)
        state.counters["cpus"] = CPU_COUNT(&cpus);
}
BENCHMARK(BM_ReadScaling)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
