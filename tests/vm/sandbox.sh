#!/usr/bin/env bash
# Runs a command beside a libvirt of its own, in a network namespace of its own, and tears it
# all down afterwards, whatever happens (a failure, Ctrl+C, a test that hangs and is ended).
#
#   tests/vm/sandbox.sh COMMAND [ARGUMENT...]      as root; exits with the command's status
#
# Inside: only loopback and the networks libvirt makes (vagrant-libvirt's 192.168.121.0/24);
# no route out. virtlogd and libvirtd run with libvirt's configuration, state, logs and sockets
# in private folders, so nothing of the computer's own libvirt is seen or changed. While it
# runs, blackhole routes for 192.168.121.0/24 and 192.168.122.0/24 in the main namespace keep
# anything started outside by mistake from reaching such an address. The X server, the session
# bus and everything else the command needs, it starts itself inside.
set -uo pipefail

if [[ $(id -u) -ne 0 ]]; then
    echo "sandbox: needs root (network namespaces and libvirtd)" >&2
    exit 2
fi

# The cache (QEMU's capabilities, probed for seconds) is shared with the computer's own libvirt.
libvirt_dirs=(/etc/libvirt /var/lib/libvirt /var/log/libvirt /run/libvirt)

# The part that runs inside the namespace, in a mount namespace of its own.
if [[ ${1:-} == --inside ]]; then
    work=$2
    shift 2
    for dir in "${libvirt_dirs[@]}"; do
        mkdir -p "$work/state$dir" "$dir"
        mount --bind "$work/state$dir" "$dir" || exit 1
    done
    started=$EPOCHREALTIME
    virtlogd --daemon --pid-file "$work/virtlogd.pid" || exit 1
    libvirtd --daemon --pid-file "$work/libvirtd.pid" || exit 1
    export LIBVIRT_DEFAULT_URI=qemu:///system
    for _ in $(seq 300); do
        virsh --quiet version >/dev/null 2>&1 && break
        sleep 0.2
    done
    if ! virsh --quiet version >/dev/null 2>&1; then
        echo "sandbox: libvirtd did not start" >&2
        exit 1
    fi
    echo "sandbox: libvirtd answers after $(((${EPOCHREALTIME/./} - ${started/./}) / 1000)) ms" >&2

    "$@"
    status=$?

    # Machines first (their qemu ends with them), then the daemons, by the PIDs they wrote.
    for domain in $(virsh list --all --name 2>/dev/null); do
        virsh destroy "$domain" >/dev/null 2>&1
    done
    for daemon in libvirtd virtlogd; do
        [[ -s $work/$daemon.pid ]] && kill "$(cat "$work/$daemon.pid")" 2>/dev/null
    done
    exit $status
fi

name=vesk-vm-$$
work=$(mktemp -d "${VESK_VM_WORK:-/var/tmp}/vesk-vm.XXXXXX") || exit 1
added_routes=()

cleanup() {
    # Whatever is left in the namespace (qemu, dnsmasq, vagrant-libvirt's ssh forwards) ends.
    local pids
    pids=$(ip netns pids "$name" 2>/dev/null)
    if [[ -n $pids ]]; then
        kill $pids 2>/dev/null
        sleep 1
        pids=$(ip netns pids "$name" 2>/dev/null)
        [[ -n $pids ]] && kill -9 $pids 2>/dev/null
    fi
    ip netns del "$name" 2>/dev/null
    for route in "${added_routes[@]}"; do
        ip route del blackhole "$route" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

for route in 192.168.121.0/24 192.168.122.0/24; do
    if [[ -z $(ip route show exact "$route" 2>/dev/null) ]] && ip route add blackhole "$route"; then
        added_routes+=("$route")
    fi
done
ip netns add "$name" || exit 1
ip -n "$name" link set lo up || exit 1

# The installed configuration, without the networks, pools and machines it would start.
mkdir -p "$work/state/etc"
cp -a /etc/libvirt "$work/state/etc/" || exit 1
rm -rf "$work"/state/etc/libvirt/qemu/*.xml "$work/state/etc/libvirt/qemu/autostart" \
    "$work/state/etc/libvirt/qemu/networks/autostart" "$work/state/etc/libvirt/storage"
ip netns exec "$name" unshare --mount --propagation private "$0" --inside "$work" "$@" &
wait $!
