#!/usr/bin/env bash
# The whole test suite again under ThreadSanitizer, the concurrency stress
# included; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
BUILD_DIR=build/tsan bash scripts/run-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer"
