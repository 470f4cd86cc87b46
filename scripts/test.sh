#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and the address and undefined-
# behaviour sanitizers, and runs every test through CTest. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
build="${BW_BUILD_DIR:-build/test}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBW_SANITIZE=ON -DBW_WERROR=ON
cmake --build "$build"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Each test program runs in a private D-Bus session of its own (see cmake/BWModule.cmake).
cd "$build"
ctest --output-on-failure -j "$(nproc)"
