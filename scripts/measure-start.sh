#!/usr/bin/env bash
# Measures the application after a start, as an owner would run it: the given binary (build it in Release)
# on a copy of the given database, under xvfb-run on the xcb platform, with a fresh HOME, a private D-Bus
# session and no network (a network namespace of its own: the stores and the update feed are unreachable).
# Prints when the main window was mapped and, once a second, the process's CPU time and resident memory:
#   seconds-after-launch  cpu-seconds  share-of-one-core-since-the-last-sample  rss-MB
# From the moment the window is mapped, for the first 15 seconds (CLICK_SECONDS), scripts/click-probe.py
# clicks the sidebar about every 50 ms and prints each click's answer ("click <seconds-after-launch> <ms>"), then
# "every-click-answered-after-show <seconds>": the time after the window showed from which every click was
# answered within 100 ms.
# With PROBE=frames, scripts/frame-probe.py instead visits the Roadmap, a product's page and Decisions (the
# overview between), from FRAME_AFTER seconds (default 3) after the window showed, and prints each first visit's
# frame: the ms from the click to the first damage the X server reports beside the sidebar ("frame <name> <ms>").
# With RESOLVER=silent, the namespace has its loopback up and a name server on it that reads every question
# and never answers, so each name lookup waits for its time-out (as behind a network that drops DNS) instead of
# failing at once.
# Usage: [RESOLVER=silent] [PROBE=frames] scripts/measure-start.sh <brackenwright binary> <database> [seconds, default 90]
# Installs what is missing (scripts/install-deps.sh); unshare needs root, or user namespaces allowed.
set -euo pipefail
bash "$(dirname "$0")/install-deps.sh"
binary="$(realpath "$1")"
database="$(realpath "$2")"
seconds="${3:-90}"
probe="$(realpath "$(dirname "$0")/click-probe.py")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
cp "$database" "$work/portfolio.sqlite"

cat >"$work/inner.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
binary="$1"; seconds="$2"; probe="$3"; clickSeconds="$4"
ticks="$(getconf CLK_TCK)"
launched="$EPOCHREALTIME"
"$binary" >"$HOME/app.log" 2>&1 &
pid=$!
since() { echo "$1 - $launched" | bc; }
(
    if window="$(xdotool search --sync --onlyvisible --name '^Brackenwright$' 2>/dev/null | head -n 1)"; then
        mapped="$EPOCHREALTIME"
        echo "window-mapped $(since "$mapped")"
        # The system's interpreter where there is one: a version manager's shim can take a second to start.
        python="$(command -v /usr/bin/python3 || command -v python3)"
        if [ "${PROBE:-clicks}" = "frames" ]; then
            "$python" "$(dirname "$probe")/frame-probe.py" "$window" "$mapped" "${FRAME_AFTER:-3}" \
                || echo "the frame probe failed"
        else
            "$python" "$probe" "$window" "$launched" "$mapped" "$clickSeconds" || echo "the click probe failed"
        fi
    fi
) &
watcher=$!
# Sampled with shell built-ins only, so the sampling itself stays out of the figures' way.
previous=0
previousAt="$launched"
end=$(( ${launched%.*} + seconds ))
while (( ${EPOCHREALTIME%.*} < end )); do
    sleep 1
    [ -r "/proc/$pid/stat" ] || { echo "the application ended"; break; }
    at="$EPOCHREALTIME"
    read -r line <"/proc/$pid/stat"
    read -r -a stat <<<"${line##*) }"
    # After the command name: utime and stime are the 12th and 13th fields (indices 11 and 12).
    cpu=$(( stat[11] + stat[12] ))
    rss=0
    while read -r key value _; do
        if [ "$key" = "VmRSS:" ]; then rss=$value; break; fi
    done <"/proc/$pid/status"
    echo "$at $cpu $previousAt $previous $rss"
    previous=$cpu
    previousAt=$at
done | while read -r at cpu previousAt previousCpu rss; do
    printf '%s %.2f %.3f %.1f\n' "$(since "$at")" "$(echo "$cpu / $ticks" | bc -l)" \
        "$(echo "($cpu - $previousCpu) / $ticks / ($at - $previousAt)" | bc -l)" "$(echo "$rss / 1024" | bc -l)"
done
kill "$watcher" 2>/dev/null || true
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
INNER
chmod +x "$work/inner.sh"

# Run inside the namespace before the application: the silent name server when asked for.
cat >"$work/network.sh" <<'NETWORK'
#!/usr/bin/env bash
set -euo pipefail
work="$1"
if [ "${RESOLVER:-}" = "silent" ]; then
    ip link set lo up
    echo "nameserver 127.0.0.1" >"$work/resolv.conf"
    mount --bind "$work/resolv.conf" /etc/resolv.conf
    /usr/bin/python3 -c '
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 53))
while True:
    s.recvfrom(4096)
' &
    server=$!
    # Until it listens, a lookup would be refused at once instead of waiting.
    for _ in $(seq 200); do
        ss -Hlun 'sport = :53' | grep -q . && break
        sleep 0.05
    done
fi
shift
status=0
"$@" || status=$?
if [ -n "${server:-}" ]; then kill "$server" 2>/dev/null || true; fi
exit "$status"
NETWORK
chmod +x "$work/network.sh"

unshare -n -m -- env RESOLVER="${RESOLVER:-}" "$work/network.sh" "$work" \
    env -i PATH="$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.local/state" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" PROBE="${PROBE:-}" \
    FRAME_AFTER="${FRAME_AFTER:-}" FRAME_BETWEEN="${FRAME_BETWEEN:-}" \
    BRACKENWRIGHT_DATABASE="$work/portfolio.sqlite" QT_QPA_PLATFORM=xcb \
    bash -c 'mkdir -m 700 -p "$XDG_RUNTIME_DIR" && xvfb-run -a -s "-screen 0 1440x900x24" \
        dbus-run-session -- "$0" "$1" "$2" "$3" "$4"' "$work/inner.sh" "$binary" "$seconds" "$probe" \
    "${CLICK_SECONDS:-15}"
