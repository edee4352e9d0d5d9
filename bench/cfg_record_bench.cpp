// Classes declared with CfgRecord against the same classes written by hand
// (bench::ChannelCfg, written as the guide's hand-written classes are): the
// whole CfgMgr::Load of N categories, with pugixml's load and walk beside
// them, and the whole CfgMgr::Save(). Every round runs each side once, in
// an order that turns from round to round, so that all sides meet the same
// machine; the counters are medians of the per-round ratios.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <vela/cfg/CfgRecord.h>

#include "support/BenchConfig.h"
#include "support/PugiBaseline.h"

namespace {

using bench::u64;
using Clock = std::chrono::steady_clock;

struct RecordChannel {
    std::wstring id;
    std::wstring name;
    std::wstring url;

    template <class F>
    void Fields(F& f) {
        f(L"Id", id, L"0");
        f(L"Name", name, L"Camera");
        f(L"Url", url, L"rtsp://0.0.0.0:554/main");
    }
};

// bench::ChannelCfg's content, declared instead of written.
class RecordChannelCfg : public Vela::CfgRecord<RecordChannelCfg> {
  public:
    explicit RecordChannelCfg(u64 category)
        : CfgRecord(category, bench::Wide(bench::FileName(category)), L"Channels") {}

    std::vector<RecordChannel> channels;

    template <class F>
    void Fields(F& f) {
        f.List(L"Channel", channels);
    }
};

class RecordCreator : public Vela::CfgDataCreator {
  public:
    explicit RecordCreator(u64 category) : category_(category) {}
    u64 GetCategory() override { return category_; }
    Vela::CfgData* NewCfgData() override { return new RecordChannelCfg(category_); }

  private:
    u64 category_;
};

class RecordFactory : public Vela::CfgDataFactory {
  public:
    explicit RecordFactory(u64 n) {
        for (u64 c = 1; c <= n; ++c) {
            auto creator = std::make_unique<RecordCreator>(c);
            if (AddCreator(creator.get()))
                creator.release();
        }
    }
};

std::unique_ptr<Vela::CfgMgr> NewMgr(Vela::CfgDataFactory& factory) {
    auto mgr = std::make_unique<Vela::CfgMgr>();
    mgr->SetDataFactory(&factory);
    mgr->SetDir(bench::Wide(bench::LoadDir()));
    return mgr;
}

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One side of a round: `prepare` untimed, the allocator reset, `run` timed,
// `finish` untimed. False when `run` failed.
bool TimeOne(const std::function<void()>& prepare, const std::function<bool()>& run,
             const std::function<void()>& finish, double& ms) {
    prepare();
    bench::ResetAllocator();
    const Clock::time_point start = Clock::now();
    const bool ok = run();
    ms = Ms(Clock::now() - start);
    finish();
    return ok;
}

struct Side {
    std::function<void()> prepare;
    std::function<bool()> run;
    std::function<void()> finish;
    std::vector<double> ms;
};

// Runs every side once per round, starting with a different side each round,
// and gives each round's times to the sides. False when a side failed.
bool RunRounds(benchmark::State& state, std::vector<Side>& sides) {
    std::size_t round = 0;
    for (auto _ : state) {
        double total = 0;
        for (std::size_t k = 0; k < sides.size(); ++k) {
            Side& side = sides[(round + k) % sides.size()];
            double ms = 0;
            if (!TimeOne(side.prepare, side.run, side.finish, ms)) {
                state.SkipWithError("a side failed");
                return false;
            }
            side.ms.push_back(ms);
            total += ms;
        }
        state.SetIterationTime(total / 1000);
        ++round;
    }
    return round > 0;
}

// The median over the rounds of a / b, each round's pair taken together.
double MedianRatio(const Side& a, const Side& b) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.ms.size() && i < b.ms.size(); ++i) {
        ratios.push_back(a.ms[i] / b.ms[i]);
    }
    return Median(ratios);
}

bool LoadAll(Vela::CfgMgr& mgr) {
    Vela::CategorySet failed;
    mgr.Load(&failed);
    return failed.empty();
}

void BM_RecordLoadRounds(benchmark::State& state) {
    const u64 n = state.range(0);
    bench::ChannelFactory handFactory(n);
    RecordFactory recordFactory(n);
    std::unique_ptr<Vela::CfgMgr> hand, record;
    std::vector<std::unique_ptr<bench::ChannelCfg>> pugi;
    std::vector<Side> sides(3);
    sides[0] = {[&] { hand = NewMgr(handFactory); },
                [&] { return LoadAll(*hand); },
                [&] { hand.reset(); },
                {}};
    sides[1] = {[&] { record = NewMgr(recordFactory); },
                [&] { return LoadAll(*record); },
                [&] { record.reset(); },
                {}};
    sides[2] = {[&] { pugi.clear(); },
                [&] {
                    for (u64 c = 1; c <= n; ++c) {
                        auto cfg = std::make_unique<bench::ChannelCfg>(c);
                        if (!bench::PugiLoadOne(bench::LoadPath(c), *cfg))
                            return false;
                        pugi.push_back(std::move(cfg));
                    }
                    return true;
                },
                [&] { pugi.clear(); },
                {}};
    if (!RunRounds(state, sides))
        return;
    state.counters["hand_ms"] = Median(sides[0].ms);
    state.counters["record_ms"] = Median(sides[1].ms);
    state.counters["pugixml_ms"] = Median(sides[2].ms);
    state.counters["record_vs_hand"] = MedianRatio(sides[1], sides[0]);
    state.counters["record_vs_pugixml"] = MedianRatio(sides[1], sides[2]);
    state.counters["hand_vs_pugixml"] = MedianRatio(sides[0], sides[2]);
}
BENCHMARK(BM_RecordLoadRounds)
    ->Apply([](benchmark::internal::Benchmark* b) { bench::ApplySizes(b, {1000}); })
    ->Iterations(bench::Smoke() ? 2 : 30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

std::string SaveDir(const std::string& leaf) {
    const std::string dir = bench::DataRoot() + "/" + leaf;
    mkdir(dir.c_str(), 0777);
    return dir;
}

// n categories loaded from the generated files, then pointed at a directory
// of their own and saved once, so that every timed save replaces files.
std::unique_ptr<Vela::CfgMgr> SavedMgr(Vela::CfgDataFactory& factory, const std::string& leaf,
                                       bool& ok) {
    std::unique_ptr<Vela::CfgMgr> mgr = NewMgr(factory);
    ok = LoadAll(*mgr) && mgr->SetDir(bench::Wide(SaveDir(leaf))) == 0 && mgr->Save() == 0;
    return mgr;
}

void BM_RecordSaveRounds(benchmark::State& state) {
    const u64 n = state.range(0);
    bench::ChannelFactory handFactory(n);
    RecordFactory recordFactory(n);
    bool handOk = false, recordOk = false;
    std::unique_ptr<Vela::CfgMgr> hand = SavedMgr(handFactory, "save-hand", handOk);
    std::unique_ptr<Vela::CfgMgr> record = SavedMgr(recordFactory, "save-record", recordOk);
    if (!handOk || !recordOk) {
        state.SkipWithError("a category did not load or save");
        return;
    }
    std::vector<Side> sides(2);
    sides[0] = {[] {}, [&] { return hand->Save() == 0; }, [] {}, {}};
    sides[1] = {[] {}, [&] { return record->Save() == 0; }, [] {}, {}};
    if (!RunRounds(state, sides))
        return;
    state.counters["hand_ms"] = Median(sides[0].ms);
    state.counters["record_ms"] = Median(sides[1].ms);
    state.counters["record_vs_hand"] = MedianRatio(sides[1], sides[0]);
}
BENCHMARK(BM_RecordSaveRounds)
    ->Apply([](benchmark::internal::Benchmark* b) { bench::ApplySizes(b, {1000}); })
    ->Iterations(bench::Smoke() ? 2 : 8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same saves file by file: each round saves every category both ways,
// the side that goes first turning from file to file, so that both sides
// meet the disk in the same state; the disk of a shared machine changes
// speed from one second to the next. `record_vs_hand` is the median over
// the rounds of the ratio of the sums; `median_file` the ratio of the two
// sides' median single saves. The library side is CfgMgr::Save(category),
// the step Save() takes for each category.
void BM_RecordSavePaired(benchmark::State& state) {
    const u64 n = state.range(0);
    bench::ChannelFactory handFactory(n);
    RecordFactory recordFactory(n);
    bool handOk = false, recordOk = false;
    std::unique_ptr<Vela::CfgMgr> hand = SavedMgr(handFactory, "save-hand", handOk);
    std::unique_ptr<Vela::CfgMgr> record = SavedMgr(recordFactory, "save-record", recordOk);
    if (!handOk || !recordOk) {
        state.SkipWithError("a category did not load or save");
        return;
    }
    std::vector<double> roundRatios, handFiles, recordFiles, handRounds, recordRounds;
    for (auto _ : state) {
        bench::ResetAllocator();
        double handMs = 0, recordMs = 0;
        for (u64 c = 1; c <= n; ++c) {
            for (int side = 0; side < 2; ++side) {
                const bool recordNow = (side == 0) == (c % 2 == 0);
                Vela::CfgMgr& mgr = recordNow ? *record : *hand;
                const Clock::time_point start = Clock::now();
                if (mgr.Save(c) != 0) {
                    state.SkipWithError("a save failed");
                    return;
                }
                const double ms = Ms(Clock::now() - start);
                (recordNow ? recordMs : handMs) += ms;
                (recordNow ? recordFiles : handFiles).push_back(ms);
            }
        }
        state.SetIterationTime((handMs + recordMs) / 1000);
        roundRatios.push_back(recordMs / handMs);
        handRounds.push_back(handMs);
        recordRounds.push_back(recordMs);
    }
    if (roundRatios.empty())
        return;
    state.counters["hand_ms"] = Median(handRounds);
    state.counters["record_ms"] = Median(recordRounds);
    state.counters["record_vs_hand"] = Median(roundRatios);
    state.counters["median_file"] = Median(recordFiles) / Median(handFiles);
}
BENCHMARK(BM_RecordSavePaired)
    ->Apply([](benchmark::internal::Benchmark* b) { bench::ApplySizes(b, {1000}); })
    ->Iterations(bench::Smoke() ? 2 : 4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The library's own part of a save, building the documents in memory, both
// ways in alternating rounds: what a save would cost on a disk with no cost.
void BM_RecordBuildRounds(benchmark::State& state) {
    const u64 n = state.range(0);
    bench::ChannelFactory handFactory(n);
    RecordFactory recordFactory(n);
    std::unique_ptr<Vela::CfgMgr> hand = NewMgr(handFactory), record = NewMgr(recordFactory);
    if (!LoadAll(*hand) || !LoadAll(*record)) {
        state.SkipWithError("a category did not load");
        return;
    }
    const auto build = [n](Vela::CfgMgr& mgr) {
        for (u64 c = 1; c <= n; ++c) {
            boost::shared_ptr<Vela::CfgData> object;
            unsigned char* buffer = nullptr;
            u64 size = 0;
            if (mgr.GetCfgData(c, object) != 0 || object->Save(buffer, size) != 0)
                return false;
            delete[] buffer;
        }
        return true;
    };
    std::vector<Side> sides(2);
    sides[0] = {[] {}, [&] { return build(*hand); }, [] {}, {}};
    sides[1] = {[] {}, [&] { return build(*record); }, [] {}, {}};
    if (!RunRounds(state, sides))
        return;
    state.counters["hand_ms"] = Median(sides[0].ms);
    state.counters["record_ms"] = Median(sides[1].ms);
    state.counters["record_vs_hand"] = MedianRatio(sides[1], sides[0]);
}
BENCHMARK(BM_RecordBuildRounds)
    ->Apply([](benchmark::internal::Benchmark* b) { bench::ApplySizes(b, {1000}); })
    ->Iterations(bench::Smoke() ? 2 : 30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
