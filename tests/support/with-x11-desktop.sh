#!/usr/bin/env bash
# Runs a command on a private X display (Xvfb) with the icewm window manager, as a Linux desktop
# would show its windows: QT_QPA_PLATFORM=xcb, focus and keys handled by a real window manager.
set -uo pipefail

workdir=$(mktemp -d)
cleanup() {
    [[ -n ${wm:-} ]] && kill "$wm" 2>/dev/null
    [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$workdir"
}
trap cleanup EXIT

# Xvfb picks a free display and names it on the descriptor it is given.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$workdir/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
    [[ -s $workdir/display ]] && break
    sleep 0.1
done
if [[ ! -s $workdir/display ]]; then
    echo "with-x11-desktop: Xvfb did not start" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$workdir/display")"

mkdir -p "$workdir/icewm"
echo "TaskBarEnableSystemTray=0" >"$workdir/icewm/preferences"
ICEWM_PRIVCFG="$workdir/icewm" icewm >/dev/null 2>&1 &
wm=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

export QT_QPA_PLATFORM=xcb
"$@"
