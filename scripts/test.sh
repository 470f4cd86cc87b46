#!/usr/bin/env bash
# Installs what is missing, builds the tests with warnings as errors and the address and undefined-behaviour
# sanitizers and runs every test through CTest, builds the Debian package and the benchmarks in Release and checks
# the package. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
bash scripts/fetch-corpora.sh
build="${BW_BUILD_DIR:-build/test}"
source "$root/scripts/compiler-cache.sh"
# The Debian package, made as the README says in a Release build folder of its own with warnings as errors (a
# screenshot address in the reserved example domain has the metadata's screenshot validated too), and in the same
# folder, from the same objects, every benchmark without the tests. It builds at the lowest priority beside the
# tests' build and the tests, so it takes only the processor time they leave idle (the end of their build, tests
# waiting on timers, pages and other processes) and never slows them; it has the whole machine once they are done.
# The tests' build runs as many compilers as there are processors while the memory leaves 5 GB for each (a
# sanitized batch takes up to 4.5 GB) beside 3 GB for one of the package's; the package's build as many as there
# are processors in what is left, 3 GB each, at least one. Its own process group, so a failure of the tests ends it
# too.
memory_gb=$(($(awk '/^MemTotal:/ {print $2}' /proc/meminfo) / 1048576))
test_jobs=$(((memory_gb - 3) / 5))
[ "$test_jobs" -le "$(nproc)" ] || test_jobs="$(nproc)"
[ "$test_jobs" -ge 1 ] || test_jobs=1
package_jobs=$(((memory_gb - 5 * test_jobs) / 3))
[ "$package_jobs" -le "$(nproc)" ] || package_jobs="$(nproc)"
[ "$package_jobs" -ge 1 ] || package_jobs=1
package_out="$(mktemp)"
package_log="$(mktemp)"
set -m
CMAKE_BUILD_PARALLEL_LEVEL="$package_jobs" BW_PACKAGE_BUILD_DIR="$build-package" \
  nice -n 19 bash scripts/package.sh -DBW_WERROR=ON -DBW_BUILD_BENCH=ON -DBW_COMPILE_JOBS="$package_jobs" \
  -DBW_SCREENSHOT_URL=https://brackenwright.example.org/screenshots/window.png >"$package_out" 2>"$package_log" &
package_pid=$!
set +m
trap 'kill -- -"$package_pid" 2>/dev/null || true; rm -f "$package_out" "$package_log"' EXIT
# The tests, sanitized; the benchmarks are built with the package (above), in Release, where their figures mean
# something.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBW_SANITIZE=ON -DBW_WERROR=ON -DBW_BUILD_BENCH=OFF \
  -DBW_COMPILE_JOBS="$test_jobs" "${launcher[@]}"
cmake --build "$build" -j "$test_jobs"
# Every other combination of the tests and benchmarks options configures (the package's folder builds the
# benchmarks without the tests).
for options in "ON ON" "OFF ON" "OFF OFF"; do
  set -- $options
  other="$build-options-$1-$2"
  cmake -S . -B "$other" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBW_SANITIZE=ON -DBW_WERROR=ON "${launcher[@]}" \
    -DBW_BUILD_TESTS="$1" -DBW_BUILD_BENCH="$2" >/dev/null
done
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Each test program runs in a private D-Bus session of its own (see cmake/BWModule.cmake).
(cd "$build" && ctest --output-on-failure -j "$(nproc)")
# The package, checked unpacked into a scratch root.
package_status=0
wait "$package_pid" || package_status=$?
cat "$package_log" >&2
if [ "$package_status" -ne 0 ]; then
  echo "test: the package could not be made" >&2
  exit 1
fi
package="$(tail -n 1 "$package_out")"
bash scripts/check-package.sh "$package"
