#!/usr/bin/env bash
# Installs the library into a temporary prefix and builds the consumer example
# against it from outside the source tree, once through the CMake package and
# once through pkg-config, and runs both; then does the same with the program
# that the guide's code forms. Each installed header must also compile on its
# own.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build-package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install build/package --prefix "$prefix" >/dev/null

bash scripts/check-headers "$prefix/include"

cmake -S examples/consumer -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/vela-consumer" "$work/cfg-cmake"

pcdir=$(dirname "$(find "$prefix" -name vela-platform-configuration.pc)")
export PKG_CONFIG_PATH=$pcdir
flags=$(pkg-config --cflags --libs vela-platform-configuration)
libdir=$(pkg-config --variable=libdir vela-platform-configuration)
# shellcheck disable=SC2086
g++ -std=c++17 -Wall -Wextra -Werror examples/consumer/main.cpp $flags -o "$work/consumer-pc"
LD_LIBRARY_PATH=$libdir "$work/consumer-pc" "$work/cfg-pc"

bash scripts/guide-program >"$work/guide.cpp"
# shellcheck disable=SC2086
g++ -std=c++17 -Wall -Wextra -Werror "$work/guide.cpp" $flags -o "$work/guide"
LD_LIBRARY_PATH=$libdir "$work/guide" "$work/cfg-guide"
