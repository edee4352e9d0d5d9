#!/usr/bin/env bash
# Fuzzes CfgData::Load(buffer, size) for a bounded time under AddressSanitizer
# and UndefinedBehaviorSanitizer, half of it with the reader's vector scans
# and half on its scalar path. Any crash, leak, sanitizer report or failed
# check of the walk fails the run; the input that caused it is left in
# build/fuzz/ as crash-*, leak-* or timeout-*.
# FUZZ_SECONDS sets the whole budget (default 180).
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
half=$(( (${FUZZ_SECONDS:-180} + 1) / 2 ))
for path in vector scalar; do
  status=0
  # Each run goes on from the corpus the one before grew.
  if [ "$path" = scalar ]; then export VELA_TEST_SCALAR_SCAN=1; fi
  ./tests/fuzz/cfg_load_fuzzer corpus -dict=../../tests/fuzz/xml.dict \
    -max_total_time="$half" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 >"fuzz-$path.log" 2>&1 || status=$?
  echo "== $path scans"
  grep -E "^(#[0-9]+[[:space:]]+(INITED|DONE)|stat::|Done)" "fuzz-$path.log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "fuzz-$path.log"
    echo "fuzzing on the $path path failed (status $status)" >&2
    exit 1
  fi
done
