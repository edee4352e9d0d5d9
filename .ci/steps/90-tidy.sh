#!/usr/bin/env bash
# clang-tidy finds nothing in the library's sources.
set -euo pipefail
bash scripts/run-tidy
