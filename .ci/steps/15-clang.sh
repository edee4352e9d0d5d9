#!/usr/bin/env bash
# The whole suite built with clang as well, whose warnings and reading of the
# language differ from g++'s.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps clang
BUILD_DIR=build/clang bash scripts/run-tests -DCMAKE_CXX_COMPILER=clang++
