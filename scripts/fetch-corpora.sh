#!/usr/bin/env bash
# Unpacks into .corpora/ of the checkout the published documents that the tests read as material nobody here
# wrote: Debian's API documents of Node.js (package nodejs-doc, MIT licence; .corpora/nodejs-doc/usr/share/doc/
# nodejs/api/*.md.gz), which the brief page's cutting test reads. The package is downloaded through apt, which checks
# it against the signed archive, and unpacked, never installed: where another Node.js owns /usr/share/doc/nodejs it
# could not be. Does nothing when the documents are there.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="$root/.corpora/nodejs-doc"
if [ -d "$target/usr/share/doc/nodejs/api" ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# apt fetches as its own user where it may write.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$work"; fi
cd "$work"
if ! apt-get download -q nodejs-doc >/dev/null 2>&1; then
  # A fresh machine may not have the archive's lists yet.
  $SUDO apt-get update -q
  apt-get download -q nodejs-doc
fi
rm -rf "$target.partial"
mkdir -p "$target.partial"
dpkg-deb -x nodejs-doc_*.deb "$target.partial"
mv "$target.partial" "$target"
