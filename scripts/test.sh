#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and the address and undefined-
# behaviour sanitizers, and runs every test through CTest. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
build="${BW_BUILD_DIR:-build/test}"
# ccache makes a rebuild of unchanged files on the same machine nearly free; paths are hashed relative to
# the checkout so another clone of the same sources hits the same entries.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  # Sources compiled with a precompiled header are cached only when ccache may ignore its time stamps.
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBW_SANITIZE=ON -DBW_WERROR=ON "${launcher[@]}"
cmake --build "$build"
# Every combination of the tests and benchmarks options configures, and the benchmarks build without the tests
# (the capture benchmark needs the loopback server that the tests also use). The libraries come from ccache.
for options in "OFF ON" "ON OFF" "OFF OFF"; do
  set -- $options
  other="$build-options-$1-$2"
  cmake -S . -B "$other" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBW_SANITIZE=ON -DBW_WERROR=ON "${launcher[@]}" \
    -DBW_BUILD_TESTS="$1" -DBW_BUILD_BENCH="$2" >/dev/null
done
cmake --build "$build-options-OFF-ON" --target bench_CaptureBench
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Each test program runs in a private D-Bus session of its own (see cmake/BWModule.cmake).
(cd "$build" && ctest --output-on-failure -j "$(nproc)")
# The Debian package, made as the README says in a Release build folder of its own with warnings as errors, and
# checked unpacked into a scratch root. A screenshot address in the reserved example domain has the metadata's
# screenshot validated too.
package="$(BW_PACKAGE_BUILD_DIR="$build-package" bash scripts/package.sh -DBW_WERROR=ON \
  -DBW_SCREENSHOT_URL=https://brackenwright.example.org/screenshots/window.png)"
bash scripts/check-package.sh "$package"
