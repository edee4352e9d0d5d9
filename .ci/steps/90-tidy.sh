#!/usr/bin/env bash
# clang-tidy finds nothing in the library's sources.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/run-tidy
