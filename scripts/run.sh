#!/usr/bin/env bash
# Installs what is missing, builds the application in Release and starts it on the default database
# ($XDG_DATA_HOME/Brackenwright/portfolio.sqlite, created on first start; BRACKENWRIGHT_DATABASE overrides it).
# Arguments are passed on to the application.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
build="${BW_RUN_BUILD_DIR:-build/release}"
source "$root/scripts/compiler-cache.sh"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBW_SANITIZE=OFF -DBW_BUILD_TESTS=OFF \
  -DBW_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target brackenwright
exec "$build/app/brackenwright" "$@"
