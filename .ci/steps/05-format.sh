#!/usr/bin/env bash
# Every C++ file is as clang-format leaves it.
set -euo pipefail
bash scripts/check-format
