#!/usr/bin/env bash
# The API reference builds without a single doxygen warning.
set -euo pipefail
bash scripts/build-package
cmake --build build/package --target docs
