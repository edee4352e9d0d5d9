// The sizes a benchmark runs at. VELA_BENCH_SMOKE shrinks them all to the
// smallest useful one so that CI can run every benchmark once, quickly.

#ifndef VELA_BENCH_SUPPORT_BENCHSIZES_H_
#define VELA_BENCH_SUPPORT_BENCHSIZES_H_

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

inline bool Smoke() {
    return std::getenv("VELA_BENCH_SMOKE") != nullptr;
}

inline void ApplySizes(benchmark::internal::Benchmark* b, std::vector<int64_t> sizes) {
    if (Smoke())
        sizes = {3};
    for (int64_t n : sizes)
        b->Arg(n);
}

}  // namespace bench

#endif  // VELA_BENCH_SUPPORT_BENCHSIZES_H_
