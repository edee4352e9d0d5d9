#!/usr/bin/env bash
# Builds the Debian packages, installs them with apt-get, builds and runs the
# consumer example against the system install, then removes what it
# installed (and only that), so later steps see the machine as before.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build-package
rm -rf build/package/packages
(cd build/package && cpack -G DEB >/dev/null)
mapfile -t debs < <(find build/package/packages -maxdepth 1 -name '*.deb' | sort)
[ ${#debs[@]} -eq 2 ] || { echo "expected two packages, got: ${debs[*]}" >&2; exit 1; }

for deb in "${debs[@]}"; do
  echo "== $(basename "$deb")"
  dpkg-deb --field "$deb" Package Version Depends
done
runtime=$(printf '%s\n' "${debs[@]}" | grep -v -- -dev_)
dev=$(printf '%s\n' "${debs[@]}" | grep -- -dev_)
runtime_files=$(dpkg-deb --contents "$runtime")
dev_files=$(dpkg-deb --contents "$dev")
expect() {  # expect DESCRIPTION PATTERN TEXT
  grep -qE -- "$2" <<<"$3" || { echo "package check failed: $1" >&2; exit 1; }
}
expect "runtime ships the versioned library" 'libvela-platform-configuration\.so\.[0-9]+\.[0-9]' \
  "$runtime_files"
expect "runtime depends on the pugixml runtime" 'libpugixml1v5' \
  "$(dpkg-deb --field "$runtime" Depends)"
expect "runtime depends on the xxHash runtime" 'libxxhash0' \
  "$(dpkg-deb --field "$runtime" Depends)"
expect "-dev depends on libboost-dev" 'libboost-dev' "$(dpkg-deb --field "$dev" Depends)"
for file in 'vela-platform-configuration\.pc' 'VelaPlatformConfigurationConfig\.cmake' \
    'vela/cfg/CfgMgr\.h' 'vela/Version\.h' 'libvela-platform-configuration\.so '; do
  expect "-dev ships $file" "$file" "$dev_files"
done

packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb --field "$deb" Package)"); done
installed() { dpkg-query -W -f='${db:Status-Abbrev}${binary:Package}\n' | sed -n 's/^ii *//p' | sort; }
before=$(installed)
for package in "${packages[@]}"; do
  if grep -qE "^$package(:|$)" <<<"$before"; then
    echo "$package is installed already; this step installs and removes its own build," \
      "so remove it first" >&2
    exit 1
  fi
done
work=$(mktemp -d)
# Removes what the install added, the packages and any dependency they pulled
# in, and nothing that was there before.
cleanup() {
  rm -rf "$work"
  mapfile -t added < <(comm -13 <(printf '%s\n' "$before") <(installed))
  [ ${#added[@]} -eq 0 ] && return
  if ! DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${added[@]}" >/dev/null; then
    echo "could not remove the packages this step installed: ${added[*]}" >&2
    exit 1
  fi
}
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${debs[@]/#/./}" >/dev/null

cmake -S examples/consumer -B "$work/cmake" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/vela-consumer" "$work/cfg-cmake"

# shellcheck disable=SC2046
g++ -std=c++17 -Wall -Wextra -Werror examples/consumer/main.cpp \
  $(pkg-config --cflags --libs vela-platform-configuration) -o "$work/consumer-pc"
"$work/consumer-pc" "$work/cfg-pc"
