#!/usr/bin/env bash
# Installs what is missing, builds the application alone in Release (no tests, no benchmarks) and makes its Debian
# package with CPack: build/package/brackenwright_<version>-1_<architecture>.deb (BW_PACKAGE_BUILD_DIR names another
# build folder). Arguments are passed on to CMake when configuring, for example
# -DBW_SCREENSHOT_URL=https://... or -DBW_SUPPORT_ADDRESS=.... Prints the package's path last.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
build="${BW_PACKAGE_BUILD_DIR:-build/package}"
source "$root/scripts/compiler-cache.sh"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBW_SANITIZE=OFF -DBW_SHARED_LIBRARIES=OFF \
  -DBW_BUILD_TESTS=OFF -DBW_BUILD_BENCH=OFF "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" >&2
# Only this version's package is left in the folder, so the path printed is the one just made.
rm -f "$build"/brackenwright_*.deb
(cd "$build" && cpack -G DEB >&2)
package=("$build"/brackenwright_*.deb)
echo "$root/${package[0]}"
