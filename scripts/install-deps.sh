#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt that are not installed yet.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | sed 's/\s//g' | grep -v '^$')
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# Nothing installed is removed for what the project wants: a package that would take the place of an installed one
# (nodejs-doc where another Node.js provides it) is left out, and what needs it says so.
installable=()
for p in "${missing[@]}"; do
  simulated="$(apt-get install -s -q --no-remove --no-install-recommends "$p" 2>&1 || true)"
  if grep -q 'remove is disabled' <<<"$simulated"; then
    echo "Not installing $p: it would remove installed packages (apt-get install -s $p shows which)." >&2
  else
    installable+=("$p")
  fi
done
if [ ${#installable[@]} -eq 0 ]; then
  exit 0
fi
$SUDO apt-get install -y -q --no-remove --no-install-recommends "${installable[@]}"
