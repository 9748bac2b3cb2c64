#!/usr/bin/env bash
# Up of one document's machine from Vesk's document window against `vagrant up` in a terminal,
# on a real machine (the box of scripts/build-box.sh, libvirt in tests/vm/sandbox.sh), in turns:
# Vesk, vagrant, Vesk, vagrant ... Each round starts from no machine and ends with a destroy
# that is not timed. Also Vesk's resident memory while the boot's output streams.
#
#   benchmarks/real_machine_up.sh [ROUNDS]      as root, after a Release build; ROUNDS: 3
#
# Vesk's time runs from Ctrl+B in the window to the window titled "Complete: ..."; it includes
# what Vesk does before vagrant starts (export, and a check when the document asks for one), as
# a user waits for it.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [[ ${1:-} != --inside ]]; then
    rounds=${1:-3}
    [[ $(id -u) -eq 0 ]] || {
        echo "real_machine_up: needs root" >&2
        exit 2
    }
    [[ -x build/src/app/vesk ]] || {
        echo "real_machine_up: build Vesk first (cmake --build build)" >&2
        exit 2
    }
    box=$(scripts/build-box.sh) || exit 1
    exec tests/vm/sandbox.sh "$0" --inside "$box" "$rounds"
fi
box=$2
rounds=$3

work=$(mktemp -d)
cleanup() {
    kill ${vesk:-} ${wm:-} ${xvfb:-} 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/home/.runtime
export XDG_STATE_HOME=$work/home/.local/state XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export VAGRANT_CHECKPOINT_DISABLE=1 VAGRANT_BOX_UPDATE_CHECK_DISABLE=1 VESK_BOX_DRIVER=qemu
export VAGRANT_DEFAULT_PROVIDER=libvirt QT_QPA_PLATFORM=xcb
unset DBUS_SESSION_BUS_ADDRESS

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
mkdir -p "$work/icewm" && echo "TaskBarEnableSystemTray=0" >"$work/icewm/preferences"
ICEWM_PRIVCFG=$work/icewm icewm >/dev/null 2>&1 &
wm=$!
sleep 1

vagrant box add --name vesk/debian12 "$box" >/dev/null || exit 1
document='{"veskVersion":2,"boxName":"vesk/debian12","bootstrapShellCode":"echo ready > /root/ready",
"additionalVagrantCommands":"","portForwards":[{"from":2223,"to":22}],
"syncedDirectories":[{"host":"./site","guest":"/srv/site"}],"UUID":"5E1F0C6B-0000-4000-8000-000000000001",
"modificationDate":"Sun, Dec 13 2026 11:22 PM","preamble":"","revision":1}'
for side in vesk vagrant; do
    mkdir -p "$work/$side/site"
    echo hello >"$work/$side/site/index.html"
    echo "$document" >"$work/$side/web.vesk"
done
"$root/build/src/app/vesk" export "$work/vagrant/web.vesk" >/dev/null || exit 1
mkdir -p "$XDG_CONFIG_HOME/Vesk"
printf '[General]\nshowWelcomeWindow=false\n' >"$XDG_CONFIG_HOME/Vesk/Vesk.conf"

now() { echo "${EPOCHREALTIME/./}"; }
seconds() { printf '%d.%03d' $(($1 / 1000000)) $((($1 / 1000) % 1000)); }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }

# The box goes into libvirt's pool at the first Up: once, before anything is timed.
(cd "$work/vagrant" && vagrant up >/dev/null 2>&1 && vagrant destroy -f >/dev/null 2>&1)

: >"$work/vesk-times"
: >"$work/vagrant-times"
: >"$work/rss"
for round in $(seq "$rounds"); do
    "$root/build/src/app/vesk" "$work/vesk/web.vesk" >/dev/null 2>&1 &
    vesk=$!
    for _ in $(seq 200); do
        xdotool search --onlyvisible --name '^web\.vesk$' >/dev/null 2>&1 && break
        sleep 0.1
    done
    sleep 1
    # The launcher became the windows' program in place: $vesk is its process.
    # What Vesk does once at start-up (reading Vagrant's plugins and boxes, a state check) runs
    # vagrant too: Up is pressed once it is done, as it is long before a user's first click.
    idle=0
    for _ in $(seq 300); do
        if [[ -z $(cat /proc/"$vesk"/task/*/children 2>/dev/null) ]]; then
            idle=$((idle + 1))
            ((idle >= 10)) && break
        else
            idle=0
        fi
        sleep 0.2
    done
    xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^web\.vesk$' | head -n1)"
    start=$(now)
    xdotool key ctrl+b
    # A document written outside Vesk shows its code before it first runs: allowed at once (the
    # first round only; the answer is remembered).
    for _ in $(seq 10); do
        sheet=$(xdotool search --onlyvisible --name 'to Run Its Code\?$' 2>/dev/null | head -n1)
        if [[ -n $sheet ]]; then
            xdotool windowactivate --sync "$sheet" key Tab space
            break
        fi
        sleep 0.1
    done
    result=
    deadline=$((SECONDS + 1200))
    while [[ -z $result ]]; do
        if ((SECONDS > deadline)) || ! kill -0 "$vesk" 2>/dev/null; then
            result="no end"
            break
        fi
        names=$(xdotool search --onlyvisible --name 'web\.vesk - Upping' getwindowname %@ 2>/dev/null)
        case $names in
        *"Complete: web.vesk - Upping..."*) result=complete ;;
        *"Error: web.vesk - Upping..."*) result=error ;;
        esac
        awk '/^VmRSS/ {print $2}' "/proc/$vesk/status" >>"$work/rss" 2>/dev/null
        sleep 0.2
    done
    elapsed=$(($(now) - start))
    echo "$elapsed" >>"$work/vesk-times"
    echo "round $round: Vesk      $(seconds "$elapsed") s ($result)"
    kill "$vesk"
    wait "$vesk" 2>/dev/null
    (cd "$work/vesk" && vagrant destroy -f >/dev/null 2>&1)

    start=$(now)
    (cd "$work/vagrant" && vagrant up >/dev/null 2>&1)
    status=$?
    elapsed=$(($(now) - start))
    echo "$elapsed" >>"$work/vagrant-times"
    echo "round $round: vagrant   $(seconds "$elapsed") s (status $status)"
    (cd "$work/vagrant" && vagrant destroy -f >/dev/null 2>&1)
done

vesk_median=$(median <"$work/vesk-times")
vagrant_median=$(median <"$work/vagrant-times")
echo
echo "Up, median of $rounds: Vesk $(seconds "$vesk_median") s, vagrant up $(seconds "$vagrant_median") s," \
    "ratio $(awk -v a="$vesk_median" -v b="$vagrant_median" 'BEGIN {printf "%.3f", a / b}')"
echo "Vesk's resident memory while the boot streams: median $(median <"$work/rss") kB," \
    "peak $(sort -n "$work/rss" | tail -n1) kB"
