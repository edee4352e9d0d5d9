// Classes declared with CfgRecord against the same classes written by hand
// (bench::ChannelCfg, which reads its attributes as the guide's hand-written
// classes did): the whole CfgMgr::Load of N categories, with pugixml's load
// beside them, the whole CfgMgr::Save(), each file saved both ways in turn,
// and the documents built in memory. All in alternating rounds of one run
// (support/Rounds.h).

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <vela/cfg/CfgRecord.h>

#include "support/BenchConfig.h"
#include "support/PugiBaseline.h"
#include "support/Rounds.h"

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

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

void Sizes(benchmark::internal::Benchmark* b) {
    bench::ApplySizes(b, {1000});
}

std::unique_ptr<Vela::CfgMgr> NewMgr(Vela::CfgDataFactory& factory, const std::string& dir) {
    auto mgr = std::make_unique<Vela::CfgMgr>();
    mgr->SetDataFactory(&factory);
    mgr->SetDir(bench::Wide(dir));
    return mgr;
}

bool LoadAll(Vela::CfgMgr& mgr) {
    Vela::CategorySet failed;
    mgr.Load(&failed);
    return failed.empty();
}

// CfgMgr::Load of the generated files by a fresh manager.
bench::Rounds::Side LoadSide(const char* name, Vela::CfgDataFactory& factory) {
    auto mgr = std::make_shared<std::unique_ptr<Vela::CfgMgr>>();
    return {name,
            [mgr, &factory] {
                *mgr = NewMgr(factory, bench::LoadDir());
                bench::ResetAllocator();
            },
            [mgr] { return LoadAll(**mgr); }, [mgr] { mgr->reset(); }};
}

bench::Rounds::Side PugiSide(u64 n) {
    using Objects = std::vector<std::unique_ptr<bench::ChannelCfg>>;
    auto objects = std::make_shared<Objects>();
    return {"pugixml", [] { bench::ResetAllocator(); },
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

void BM_RecordLoad(benchmark::State& state) {
    const u64 n = state.range(0);
    bench::LoadDir();
    bench::ChannelFactory copies(n, bench::Host::kCopies), moves(n, bench::Host::kMoves);
    RecordFactory records(n);
    bench::Rounds rounds;
    rounds.Add(LoadSide("record", records));
    rounds.Add(LoadSide("hand_copies", copies));
    rounds.Add(LoadSide("hand_moves", moves));
    rounds.Add(PugiSide(n));
    bench::RunRounds(state, rounds, bench::RoundCount(21),
                     {{"record", "hand_copies"}, {"record", "hand_moves"}, {"record", "pugixml"}});
}
BENCHMARK(BM_RecordLoad)
    ->Apply(Sizes)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

std::string SaveDir(const std::string& leaf) {
    const std::string dir = bench::DataRoot() + "/" + leaf;
    mkdir(dir.c_str(), 0777);
    return dir;
}

// Every generated file loaded, then saved once into a directory of its own,
// so that every timed save replaces a file.
std::unique_ptr<Vela::CfgMgr> SavedMgr(Vela::CfgDataFactory& factory, const std::string& leaf) {
    std::unique_ptr<Vela::CfgMgr> mgr = NewMgr(factory, bench::LoadDir());
    if (!LoadAll(*mgr) || mgr->SetDir(bench::Wide(SaveDir(leaf))) != 0 || mgr->Save() != 0)
        mgr.reset();
    return mgr;
}

// Changes one value of every held category, the same way for both kinds of
// class: a save of an unchanged document writes nothing.
void Change(Vela::CfgMgr& mgr, u64 n, int version) {
    const std::wstring name = L"Camera, version " + std::to_wstring(version);
    for (u64 c = 1; c <= n; ++c) {
        boost::shared_ptr<Vela::CfgData> object;
        mgr.GetCfgData(c, object);
        if (auto* hand = dynamic_cast<bench::ChannelCfg*>(object.get()))
            hand->channels[0].name = name;
        else if (auto* record = dynamic_cast<RecordChannelCfg*>(object.get()))
            record->channels[0].name = name;
    }
}

struct SavedPair {
    explicit SavedPair(u64 n)
        : n(n),
          handFactory(n, bench::Host::kCopies),
          recordFactory(n),
          hand(SavedMgr(handFactory, "save-hand")),
          record(SavedMgr(recordFactory, "save-record")) {}
    bool Ok() const { return hand && record; }
    // Gives every category new content on both sides.
    void ChangeAll() {
        ++version;
        Change(*hand, n, version);
        Change(*record, n, version);
    }

    u64 n;
    int version = 0;
    bench::ChannelFactory handFactory;
    RecordFactory recordFactory;
    std::unique_ptr<Vela::CfgMgr> hand;
    std::unique_ptr<Vela::CfgMgr> record;
};

void BM_RecordSave(benchmark::State& state) {
    SavedPair saved(state.range(0));
    if (!saved.Ok()) {
        state.SkipWithError("a category did not load or save");
        return;
    }
    const auto prepare = [&] {
        saved.ChangeAll();
        bench::ResetAllocator();
    };
    bench::Rounds rounds;
    rounds.Add({"record", prepare, [&] { return saved.record->Save() == 0; }, nullptr});
    rounds.Add({"hand", prepare, [&] { return saved.hand->Save() == 0; }, nullptr});
    bench::RunRounds(state, rounds, bench::RoundCount(9), {{"record", "hand"}});
}
BENCHMARK(BM_RecordSave)
    ->Apply(Sizes)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same saves file by file: each round saves every category both ways,
// the side that goes first turning from file to file, so that both meet the
// disk in the same state (a shared machine's disk changes speed from one
// second to the next). `record/hand` is the median over the rounds of the
// ratio of the sums, `median_file` the ratio of the two sides' median single
// saves. The library side is CfgMgr::Save(category), the step Save() takes
// for each category.
void BM_RecordSavePaired(benchmark::State& state) {
    const u64 n = state.range(0);
    SavedPair saved(n);
    if (!saved.Ok()) {
        state.SkipWithError("a category did not load or save");
        return;
    }
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    std::vector<double> ratios, recordFiles, handFiles, recordRounds, handRounds;
    const int count = bench::RoundCount(5);
    for (auto _ : state) {
        for (int round = 0; round < count; ++round) {
            saved.ChangeAll();
            bench::ResetAllocator();
            double recordMs = 0, handMs = 0;
            for (u64 c = 1; c <= n; ++c) {
                for (int side = 0; side < 2; ++side) {
                    const bool recordNow = (side == 0) == (c % 2 == 0);
                    Vela::CfgMgr& mgr = recordNow ? *saved.record : *saved.hand;
                    const Clock::time_point start = Clock::now();
                    if (mgr.Save(c) != 0) {
                        state.SkipWithError("a save failed");
                        return;
                    }
                    const double took = ms(Clock::now() - start);
                    (recordNow ? recordMs : handMs) += took;
                    (recordNow ? recordFiles : handFiles).push_back(took);
                }
            }
            ratios.push_back(recordMs / handMs);
            recordRounds.push_back(recordMs);
            handRounds.push_back(handMs);
        }
        state.SetIterationTime(Median(recordRounds) / 1e3);
    }
    state.counters["record_ms"] = Median(recordRounds);
    state.counters["hand_ms"] = Median(handRounds);
    state.counters["record/hand"] = Median(ratios);
    state.counters["median_file"] = Median(recordFiles) / Median(handFiles);
    state.counters["rounds"] = count;
}
BENCHMARK(BM_RecordSavePaired)
    ->Apply(Sizes)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The library's own part of a save: every document built in memory, as
// CfgData::Save to a buffer does, both ways.
bench::Rounds::Side BuildSide(const char* name, Vela::CfgMgr& mgr, u64 n) {
    return {name, [] { bench::ResetAllocator(); },
            [&mgr, n] {
                for (u64 c = 1; c <= n; ++c) {
                    boost::shared_ptr<Vela::CfgData> object;
                    unsigned char* buffer = nullptr;
                    u64 size = 0;
                    if (mgr.GetCfgData(c, object) != 0 || object->Save(buffer, size) != 0)
                        return false;
                    delete[] buffer;
                }
                return true;
            },
            nullptr};
}

void BM_RecordBuild(benchmark::State& state) {
    const u64 n = state.range(0);
    bench::ChannelFactory handFactory(n, bench::Host::kCopies);
    RecordFactory recordFactory(n);
    std::unique_ptr<Vela::CfgMgr> hand = NewMgr(handFactory, bench::LoadDir());
    std::unique_ptr<Vela::CfgMgr> record = NewMgr(recordFactory, bench::LoadDir());
    if (!LoadAll(*hand) || !LoadAll(*record)) {
        state.SkipWithError("a category did not load");
        return;
    }
    bench::Rounds rounds;
    rounds.Add(BuildSide("record", *record, n));
    rounds.Add(BuildSide("hand", *hand, n));
    bench::RunRounds(state, rounds, bench::RoundCount(21), {{"record", "hand"}});
}
BENCHMARK(BM_RecordBuild)
    ->Apply(Sizes)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
