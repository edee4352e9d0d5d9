#!/usr/bin/env bash
# Fuzzes CfgData::Load(buffer, size) for a bounded time under AddressSanitizer
# and UndefinedBehaviorSanitizer. Any crash, leak, sanitizer report or failed
# check of the walk fails the run; the input that caused it is left in
# build/fuzz/ as crash-*, leak-* or timeout-*.
# FUZZ_SECONDS sets the budget (default 180).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps clang libclang-rt-14-dev

build=build/fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVELA_BUILD_TESTS=OFF -DVELA_BUILD_EXAMPLES=OFF -DVELA_BUILD_FUZZERS=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  >/dev/null
cmake --build "$build" -j"$(nproc)" --target cfg_load_fuzzer

# New inputs go to a working copy, so the seeds in the repository stay as
# they are.
work="$build/corpus"
rm -rf "$work"
mkdir -p "$work"
cp tests/fuzz/corpus/* "$work"/

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
status=0
./tests/fuzz/cfg_load_fuzzer corpus -dict=../../tests/fuzz/xml.dict \
  -max_total_time="${FUZZ_SECONDS:-180}" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 >fuzz.log 2>&1 || status=$?
grep -E "^(#[0-9]+[[:space:]]+(INITED|DONE)|stat::|Done)" fuzz.log || true
if [ "$status" -ne 0 ]; then
  tail -n 60 fuzz.log
  echo "fuzzing failed (status $status)" >&2
  exit 1
fi
