#!/usr/bin/env bash
# The packaged library exports only the public classes and has a SONAME.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build-package
bash scripts/check-abi build/package/libvela-platform-configuration.so
