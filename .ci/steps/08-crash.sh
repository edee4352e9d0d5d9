#!/usr/bin/env bash
# The crash test once with its full budget (45 s or 400 kills with one saver,
# whichever comes first; a third of the time and a quarter of the kills with
# two, again with spoiled files kept as .bad, and again with hand edits kept
# as .edited); the test command and the sanitizer suites run it on a short one.
# VELA_CRASH_SECONDS and the test's other tunables apply.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/tests}
cmake -S . -B "$build" -DVELA_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target crash_safety_test >/dev/null
export VELA_CRASH_SECONDS=${VELA_CRASH_SECONDS:-45}
ctest --test-dir "$build" -L crash --output-on-failure
