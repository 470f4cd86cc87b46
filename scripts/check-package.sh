#!/usr/bin/env bash
# Checks the application's Debian package: runs lintian on it (any error or warning that the package's overrides
# don't name, with their reasons, fails), unpacks it into a scratch root (dpkg-deb -x), validates its desktop entry
# (desktop-file-validate) and its AppStream metadata (appstreamcli validate --no-net), checks that every file they
# name is where they name it, that its dependencies are run-time packages only, that it installs under /usr alone
# with no maintainer scripts (removing it touches nothing of its users'), that it carries its copyright, changelog,
# manual page and icons, and that its binary has the distribution's hardening (readelf, nm) and answers --version
# without a display. Then it starts the unpacked binary under xvfb-run and checks that its window's class is the
# desktop entry's StartupWMClass.
# Usage: scripts/check-package.sh <brackenwright_*.deb>
set -euo pipefail
package="$(realpath "$1")"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "check-package: $*" >&2; failures=$((failures + 1)); }
field() { dpkg-deb --field "$package" "$1"; }

# What the package is and what it holds.
[ "$(field Package)" = brackenwright ] || fail "the package is named $(field Package), not brackenwright"
while read -r path; do
  case "$path" in
    ./ | ./usr/ | ./usr/*) ;;
    *) fail "$path is outside /usr" ;;
  esac
done < <(dpkg-deb --contents "$package" | awk '{print $6}')
while read -r member; do
  case "$member" in
    ./ | ./control | ./md5sums) ;;
    *) fail "the package has the maintainer file $member" ;;
  esac
done < <(dpkg-deb --ctrl-tarfile "$package" | tar -t)

# Debian's own checks, every remark shown; an error or warning fails unless the package overrides it (each
# override states its reason in the overrides file).
if ! lintian --pedantic --display-info --fail-on error,warning "$package"; then
  fail "lintian reports an error or a warning that is not overridden"
fi

# Its dependencies: the run-time libraries and programs, and nothing to build or test with; what only some of the
# application needs (page capture, the keyring, the desktop's file choosers) is recommended.
depends="$(field Depends)"
recommends="$(field Recommends)"
packages() { tr ',' '\n' <<<"$1" | sed 's/(.*)//; s/\s//g' | grep -v '^$'; }
mapfile -t names < <(packages "$depends" | tr '|' '\n')
for wanted in libqt6widgets6 libqt6svg6 libqt6dbus6 libqt6network6 libicu72 libcurl4 \
              libsecret-1-0 libsqlite3-0 libpng16-16 libdeflate0 ca-certificates qt6-image-formats-plugins xdg-utils; do
  printf '%s\n' "${names[@]}" | grep -qx "$wanted" || fail "Depends lacks $wanted: $depends"
done
for wanted in chromium chromium-sandbox "gnome-keyring|keepassxc" qt6-xdgdesktopportal-platformtheme; do
  packages "$recommends" | grep -qx "$wanted" || fail "Recommends lacks $wanted: $recommends"
  if printf '%s\n' "${names[@]}" | grep -qx "${wanted%%|*}"; then fail "Depends names $wanted, only recommended"; fi
done
[[ "$(field Maintainer)" =~ ^[^\<\>]+\ \<[^@\ ]+@[^@\ ]+\.[^@\ ]+\>$ ]] || fail "the maintainer is not a name and an address"
for name in "${names[@]}"; do
  case "$name" in
    *-dev | cmake | ninja-build | g++* | gcc* | lld* | ccache | pkg-config | git | xvfb | xauth | xdotool | \
    python3* | gnome-keyring | desktop-file-utils | appstream | x11-utils | fonts-* | bootstrap-icons)
      fail "Depends names the build or test package $name" ;;
  esac
done

dpkg-deb -x "$package" "$scratch/root"
root="$scratch/root"

# The metadata, found by the one file in share/metainfo, and the desktop entry its launchable names.
metainfos=("$root"/usr/share/metainfo/*.metainfo.xml)
if [ ${#metainfos[@]} -ne 1 ] || [ ! -f "${metainfos[0]}" ]; then
  fail "not one metainfo file: ${metainfos[*]}"
  exit 1
fi
metainfo="${metainfos[0]}"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
xml() { python3 -c 'import sys, xml.etree.ElementTree as e
found = e.parse(sys.argv[1]).getroot().findall(sys.argv[2])
print("\n".join((n.text or "").strip() if len(sys.argv) < 4 else n.get(sys.argv[3], "") for n in found))' "$metainfo" "$@"; }
id="$(xml id)"
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "$(basename "$metainfo") is not named by its id $id"
[ "$(xml "launchable[@type='desktop-id']")" = "$id.desktop" ] || fail "the launchable is not $id.desktop"
release="$(xml releases/release version)"
[ "${release}" = "$(field Version | sed 's/-[^-]*$//')" ] || fail "release $release is not the package's version"
desktop="$root/usr/share/applications/$id.desktop"
[ -f "$desktop" ] || { fail "no desktop entry $id.desktop"; exit 1; }
[ "$(ls "$root/usr/share/applications")" = "$id.desktop" ] || fail "other desktop entries than $id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $id.desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
for binary in "$(entry Exec | cut -d' ' -f1)" $(xml provides/binary); do
  [ -x "$root/usr/bin/$binary" ] || fail "$binary (Exec or provided) is not in /usr/bin"
done
icon="$(entry Icon)"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the icon $icon is not in the hicolor theme"
# PNG forms of it at the usual sizes, each a PNG of its size.
for size in 16 22 24 32 48 64 128 256 512; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
  python3 -c 'import struct, sys
head = open(sys.argv[1], "rb").read(24)
sys.exit(not (head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) == (int(sys.argv[2]),) * 2))' \
    "$png" "$size" 2>/dev/null || fail "no ${size}x${size} PNG icon $icon.png"
done
[ -n "$(sed -n 's/^Keywords=//p' "$desktop")" ] || fail "the desktop entry has no Keywords"

# The package's documents: the machine-readable copyright naming what the binary carries of others' work, the
# changelog of this version, and the manual page.
doc="$root/usr/share/doc/$(field Package)"
copyright="$doc/copyright"
if [ -f "$copyright" ]; then
  head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
  for source in libsqlitecpp-dev nlohmann-json3-dev qcoro-qt6-dev fonts-inter fonts-jetbrains-mono bootstrap-icons; do
    grep -qw -- "$source" "$copyright" || fail "the copyright file does not name $source, which the binary carries"
  done
else
  fail "no copyright file"
fi
zcat "$doc/changelog.Debian.gz" 2>/dev/null | head -n 1 | grep -qF "($(field Version))" ||
  fail "changelog.Debian.gz does not begin with version $(field Version)"
[ -f "$root/usr/share/man/man1/brackenwright.1.gz" ] || fail "no manual page brackenwright.1"

# The distribution's hardening, as the binary shows it: position-independent, relocations read-only after start and
# bound at start, stack protection and fortified C library calls.
binary="$root/usr/bin/brackenwright"
# (Each listing is read whole first: grep -q would end it early, which pipefail takes for a failure.)
elf_header="$(readelf -h "$binary")"
elf_segments="$(readelf -lW "$binary")"
elf_dynamic="$(readelf -dW "$binary")"
imports="$(nm -D --undefined-only "$binary")"
grep -q 'Type: *DYN' <<<"$elf_header" && grep -q 'FLAGS_1.*PIE' <<<"$elf_dynamic" ||
  fail "the binary is not position-independent"
grep -q GNU_RELRO <<<"$elf_segments" || fail "the binary has no read-only relocations (RELRO)"
grep -Eq 'BIND_NOW|FLAGS_1.* NOW' <<<"$elf_dynamic" || fail "the binary's symbols are not bound at start (BIND_NOW)"
grep -q ' __stack_chk_fail@' <<<"$imports" || fail "the binary has no stack protection"
grep -Eq ' __[a-z0-9_]+_chk@' <<<"$imports" || fail "the binary calls no fortified function"
# It answers --version with no display, before any window.
version="$(env -u DISPLAY -u WAYLAND_DISPLAY "$binary" --version 2>&1)" || fail "--version fails: $version"
[[ "$version" == "Brackenwright $release"* ]] || fail "--version prints '$version', not the version $release"

# The unpacked binary's window carries the class the desktop entry's StartupWMClass names, so a dock ties the
# running window to its launcher. It runs with a fresh home of its own, on a private session bus.
wmclass="$(entry StartupWMClass)"
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
# shellcheck disable=SC2016 # the variables are the inner script's own
launch='"$1" >"$2/app.log" 2>&1 &
  app=$!
  window="$(timeout 60 xdotool search --sync --onlyvisible --name "^Brackenwright$" | head -n 1)" || true
  [ -n "$window" ] && xprop -id "$window" WM_CLASS
  kill "$app" 2>/dev/null
  wait "$app" 2>/dev/null || true'
found="$(HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" XDG_DATA_HOME="$scratch/home/data" \
  XDG_STATE_HOME="$scratch/home/state" XDG_CACHE_HOME="$scratch/home/cache" XDG_RUNTIME_DIR="$scratch/runtime" \
  timeout 120 xvfb-run -a dbus-run-session -- bash -c "$launch" _ "$root/usr/bin/brackenwright" "$scratch" \
  2>"$scratch/session.log")" || true
expected="WM_CLASS(STRING) = \"brackenwright\", \"$wmclass\""
[ "$found" = "$expected" ] || {
  fail "the window's class is '$found', not '$expected'"
  cat "$scratch/session.log" "$scratch/app.log" >&2
}

if [ "$failures" -gt 0 ]; then
  echo "check-package: $failures problem(s) in $package" >&2
  exit 1
fi
echo "check-package: $(basename "$package") is sound"
