// Peak heap during CfgMgr::Load of many categories, against a bound: the
// heap the loaded configuration holds afterwards, plus what pugixml alone
// needs to load and walk the largest file, plus 64 bytes per category for
// the notification map, plus four times the largest file. Staying below it
// means that no parsed document outlives its category.
//
// This program replaces malloc and its relatives with counting wrappers
// around glibc's own allocator, so that it sees every allocation in the
// process: the library's, the XML engine's and the standard library's.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>

#include "support/BenchConfig.h"
#include "support/PugiBaseline.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<long long> g_current{0};
std::atomic<long long> g_peak{0};
std::atomic<long long> g_allocations{0};

void Grow(long long bytes) {
    const long long now = g_current.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void* Counted(void* p) {
    if (p) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        Grow(static_cast<long long>(malloc_usable_size(p)));
    }
    return p;
}

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept {
    return Counted(__libc_malloc(size));
}
void* calloc(size_t count, size_t size) noexcept {
    return Counted(__libc_calloc(count, size));
}
void* memalign(size_t alignment, size_t size) noexcept {
    return Counted(__libc_memalign(alignment, size));
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
    return memalign(alignment, size);
}
void* valloc(size_t size) noexcept {
    return memalign(sysconf(_SC_PAGESIZE), size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    void* p = memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void free(void* p) noexcept {
    if (p)
        Grow(-static_cast<long long>(malloc_usable_size(p)));
    __libc_free(p);
}

void* realloc(void* p, size_t size) noexcept {
    const long long before = p ? static_cast<long long>(malloc_usable_size(p)) : 0;
    void* q = __libc_realloc(p, size);
    if (q) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        Grow(static_cast<long long>(malloc_usable_size(q)) - before);
    } else if (p && size == 0) {
        Grow(-before);  // glibc frees the block
    }
    return q;
}

}  // extern "C"

namespace {

using bench::u64;

// Heap in use and allocations made since the mark; the peak starts again.
struct HeapMark {
    HeapMark() : bytes(g_current.load()), allocations(g_allocations.load()) { g_peak.store(bytes); }
    double Peak() const { return static_cast<double>(g_peak.load() - bytes); }
    double Held() const { return static_cast<double>(g_current.load() - bytes); }
    double Allocations() const { return static_cast<double>(g_allocations.load() - allocations); }
    long long bytes;
    long long allocations;
};

u64 LargestFile(u64 n, u64& category) {
    u64 largest = 0;
    for (u64 c = 1; c <= n; ++c) {
        struct stat st;
        if (stat(bench::LoadPath(c).c_str(), &st) == 0 && static_cast<u64>(st.st_size) > largest) {
            largest = st.st_size;
            category = c;
        }
    }
    return largest;
}

// What pugixml needs to load one file and walk it, converting every
// attribute: the document and the strings of one category.
double PugiNeed(u64 category) {
    bench::ResetAllocator();
    HeapMark mark;
    {
        bench::ChannelCfg cfg(category);
        bench::PugiLoadOne(bench::LoadPath(category), cfg);
    }
    return mark.Peak();
}

void BM_LoadPeakHeap(benchmark::State& state) {
    const u64 n = state.range(0);
    bench::LoadSetup setup(n);
    u64 largestCategory = 1;
    const double largest = static_cast<double>(LargestFile(n, largestCategory));
    double peak = 0, held = 0, allocations = 0;
    for (auto _ : state) {
        auto mgr = setup.NewMgr();
        bench::ResetAllocator();
        HeapMark mark;
        Vela::CategorySet failed;
        mgr->Load(&failed);
        peak = mark.Peak();
        held = mark.Held();
        allocations = mark.Allocations();
        if (!failed.empty())
            state.SkipWithError("a category failed to load");
    }
    const double pugi = PugiNeed(largestCategory);
    const double limit = held + pugi + 64.0 * n + 4 * largest;
    state.counters["peak_bytes"] = peak;
    state.counters["held_bytes"] = held;
    state.counters["pugi_need_bytes"] = pugi;
    state.counters["largest_file_bytes"] = largest;
    state.counters["limit_bytes"] = limit;
    state.counters["peak_over_limit"] = peak / limit;
    state.counters["transient_bytes"] = peak - held;
    state.counters["allocs_per_category"] = allocations / n;
}
BENCHMARK(BM_LoadPeakHeap)
    ->Apply([](benchmark::internal::Benchmark* b) { bench::ApplySizes(b, {10000}); })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
