#!/usr/bin/env bash
# The document window of the real vesk on an X11 display (Xvfb + icewm): time from starting the
# process to the window mapped (median of 7), and the resident memory once it has been idle for
# three seconds.
# Usage: benchmarks/document_window.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
exec tests/support/with-x11-desktop.sh bash -s "$build" <<'INNER'
set -euo pipefail
vesk="$1/src/app/vesk"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
cp tests/fixtures/documents/web.vesk "$work/web.vesk" 2>/dev/null ||
    printf '{"veskVersion":2,"boxName":"debian/bookworm64","UUID":"6F1C2D3E-4B5A-4C6D-8E7F-90A1B2C3D4E5","revision":1}' >"$work/web.vesk"
times=()
for run in 1 2 3 4 5 6 7; do
    export HOME="$work/home$run" XDG_CONFIG_HOME="$work/home$run/.config"
    mkdir -p "$HOME"
    start=$(date +%s%N)
    "$vesk" "$work/web.vesk" >/dev/null 2>&1 &
    pid=$!
    xdotool search --sync --onlyvisible --pid "$pid" --name 'web' >/dev/null
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
    if [[ $run == 7 ]]; then
        sleep 3
        rss=$(awk '/^Rss:/ {print int($2 / 1024)}' "/proc/$pid/smaps_rollup")
    fi
    kill "$pid"
    wait "$pid" 2>/dev/null || true
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 4p)
printf '| document window, start to shown (median of 7) | %s ms |\n' "$median"
printf '| document window, idle resident memory | %s MB |\n' "$rss"
INNER
