// CfgMgr::Save of every held category against the least a durable save can
// do: the same bytes written to a temporary, flushed, renamed over the file,
// and the directory flushed, per file. Both replace files that already exist,
// in directories of their own on the same file system.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/BenchConfig.h"
#include "support/Rounds.h"

namespace {

using bench::u64;

void Sizes(benchmark::internal::Benchmark* b) {
    bench::ApplySizes(b, {1000});
}

std::string FreshDir(const std::string& leaf) {
    const std::string dir = bench::DataRoot() + "/" + leaf;
    mkdir(dir.c_str(), 0777);
    return dir;
}

// n categories loaded from the generated files, then pointed at a directory
// of their own and saved once so that every timed save replaces a file.
struct SavedConfiguration {
    explicit SavedConfiguration(u64 n) : setup(n), mgr(setup.NewMgr()) {
        Vela::CategorySet failed;
        mgr->Load(&failed);
        ok = failed.empty();
        mgr->SetDir(bench::Wide(FreshDir("save-mgr")));
        mgr->Save();
    }
    bench::LoadSetup setup;
    std::unique_ptr<Vela::CfgMgr> mgr;
    bool ok = false;
};

// Every object changed before each save, so that each has a new document to
// write: an unchanged one writes nothing (bench/cfg_edits_bench.cpp).
void BM_CfgMgrSave(benchmark::State& state) {
    SavedConfiguration cfg(state.range(0));
    if (!cfg.ok)
        state.SkipWithError("a category failed to load");
    Vela::CfgDataList held;
    cfg.mgr->GetCfgData(held);
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& object : held)
            bench::Touch(*object);
        bench::ResetAllocator();
        state.ResumeTiming();
        cfg.mgr->Save();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CfgMgrSave)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

bool WriteAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0)
            return false;
        done += n;
    }
    return true;
}

bool DurableWrite(const std::string& dir, const std::string& name, const std::string& bytes) {
    const std::string target = dir + "/" + name;
    const std::string temp = dir + "/." + name + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), target.c_str()) != 0)
        return false;
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    ok = fsync(dirFd) == 0;
    close(dirFd);
    return ok;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// The very bytes the manager writes, taken from the objects themselves, by
// file name; empty when a category has no document.
Files DocumentsOf(SavedConfiguration& cfg, u64 n) {
    Files files;
    for (u64 c = 1; c <= n; ++c) {
        boost::shared_ptr<Vela::CfgData> object;
        unsigned char* buffer = nullptr;
        u64 size = 0;
        if (cfg.mgr->GetCfgData(c, object) != 0 || object->Save(buffer, size) != 0)
            return Files();
        files.emplace_back(bench::FileName(c), std::string(buffer, buffer + size));
        delete[] buffer;
    }
    return files;
}

void BM_DurableWrite(benchmark::State& state) {
    const u64 n = state.range(0);
    SavedConfiguration cfg(n);
    const Files files = DocumentsOf(cfg, n);
    if (!cfg.ok || files.empty())
        state.SkipWithError("no document for a category");
    const std::string dir = FreshDir("save-plain");
    for (const auto& [name, bytes] : files)
        DurableWrite(dir, name, bytes);

    for (auto _ : state) {
        state.PauseTiming();
        bench::ResetAllocator();
        state.ResumeTiming();
        for (const auto& [name, bytes] : files) {
            if (!DurableWrite(dir, name, bytes)) {
                state.SkipWithError("a durable write failed");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DurableWrite)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The disk of a shared machine changes speed from one second to the next,
// which the two benchmarks above feel at different moments. Here each file is
// saved both ways in turn, the library first on every other file, so that
// both sides meet the same disk; the ratio of the sums is the counter
// `ratio`. The library side is CfgMgr::Save(category), the per-category step
// of CfgMgr::Save().
void BM_SavePaired(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const u64 n = state.range(0);
    SavedConfiguration cfg(n);
    const Files files = DocumentsOf(cfg, n);
    if (!cfg.ok || files.empty())
        state.SkipWithError("no document for a category");
    const std::string dir = FreshDir("save-paired");
    for (const auto& [name, bytes] : files)
        DurableWrite(dir, name, bytes);

    std::vector<boost::shared_ptr<Vela::CfgData>> objects(n);
    for (u64 c = 1; c <= n; ++c)
        cfg.mgr->GetCfgData(c, objects[c - 1]);
    Clock::duration library{}, plain{};
    std::vector<double> libraryFiles, plainFiles;
    for (auto _ : state) {
        state.PauseTiming();
        bench::ResetAllocator();
        state.ResumeTiming();
        bool ok = true;
        for (u64 c = 1; ok && c <= files.size(); ++c) {
            const auto& [name, bytes] = files[c - 1];
            for (int side = 0; ok && side < 2; ++side) {
                const bool libraryNow = (side == 0) == (c % 2 == 0);
                if (libraryNow)
                    bench::Touch(*objects[c - 1]);  // a new document to write
                const Clock::time_point start = Clock::now();
                ok = libraryNow ? cfg.mgr->Save(c) == 0 : DurableWrite(dir, name, bytes);
                const Clock::duration took = Clock::now() - start;
                (libraryNow ? library : plain) += took;
                (libraryNow ? libraryFiles : plainFiles)
                    .push_back(std::chrono::duration<double, std::micro>(took).count());
            }
        }
        if (!ok) {
            state.SkipWithError("a save failed");
            break;
        }
    }
    if (state.iterations() == 0)
        return;
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    state.counters["library_ms"] = ms(library) / state.iterations();
    state.counters["baseline_ms"] = ms(plain) / state.iterations();
    state.counters["ratio"] = ms(library) / ms(plain);
    state.counters["median_ratio"] = Median(libraryFiles) / Median(plainFiles);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SavePaired)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Save() of n categories, every one changed, against the same saves one
// after another (Save(category) of each, which flushes the directory after
// each file, as every save did before a call's saves shared one directory
// flush), in rounds that alternate the two within one run. Each side
// changes every category first, untimed, so that every save writes.
void BM_SaveChanged(benchmark::State& state) {
    const u64 n = state.range(0);
    SavedConfiguration cfg(n);
    std::vector<boost::shared_ptr<Vela::CfgData>> objects(n);
    for (u64 c = 1; c <= n && cfg.ok; ++c)
        cfg.ok = cfg.mgr->GetCfgData(c, objects[c - 1]) == 0;
    if (!cfg.ok) {
        state.SkipWithError("a category failed to load");
        return;
    }
    u64 version = 0;
    const auto changeAll = [&] {
        ++version;
        for (const auto& object : objects)
            static_cast<bench::ChannelCfg&>(*object).channels.front().name =
                L"Camera " + std::to_wstring(version);
    };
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

// What a save costs before any system call: building every document in
// memory, as CfgData::Save to a buffer does. Not a target of its own; it
// shows how much of the save above is the library's own work.
void BM_BuildDocuments(benchmark::State& state) {
    const u64 n = state.range(0);
    SavedConfiguration cfg(n);
    std::vector<boost::shared_ptr<Vela::CfgData>> objects(n);
    for (u64 c = 1; c <= n && cfg.ok; ++c)
        cfg.ok = cfg.mgr->GetCfgData(c, objects[c - 1]) == 0;
    if (!cfg.ok)
        state.SkipWithError("a category failed to load");
    for (auto _ : state) {
        for (const auto& object : objects) {
            unsigned char* buffer = nullptr;
            u64 size = 0;
            if (!cfg.ok || object->Save(buffer, size) != 0) {
                state.SkipWithError("a document was not built");
                break;
            }
            delete[] buffer;
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BuildDocuments)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
