#!/usr/bin/env bash
# Builds the benchmarks and runs each program once at its smallest size, so
# that they keep compiling and working. No time is judged: a benchmark fails
# the step only when it stops or reports an error.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps libbenchmark-dev libpugixml-dev libxxhash-dev libboost-dev
build=${BUILD_DIR:-build/bench-smoke}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELA_BUILD_BENCHMARKS=ON \
  -DVELA_BUILD_TESTS=OFF -DVELA_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-4}" >/dev/null
mkdir -p "$build/data"
export VELA_BENCH_SMOKE=1 VELA_BENCH_DIR=$(cd "$build/data" && pwd)
status=0
for program in "$build"/bench/*_bench; do
  out=$build/$(basename "$program").json
  log=$build/$(basename "$program").log
  if ! "$program" --benchmark_min_time=0 --benchmark_out="$out" --benchmark_out_format=json \
    >"$log" 2>&1; then
    echo "$(basename "$program") stopped:" >&2
    tail -20 "$log" >&2
    status=1
  elif grep -q '"error_occurred": true' "$out"; then
    echo "$(basename "$program") reported an error:" >&2
    grep -B3 '"error_message"' "$out" >&2
    status=1
  fi
done
exit $status
