#!/usr/bin/env bash
# The API reference builds without a single doxygen warning.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build-package
cmake --build build/package --target docs
