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
guarded=(192.168.121.0/24 192.168.122.0/24)

# Ends everything in a namespace (qemu, dnsmasq, vagrant-libvirt's ssh forwards), then it.
remove_namespace() {
    local pids
    pids=$(ip netns pids "$1" 2>/dev/null)
    if [[ -n $pids ]]; then
        kill $pids 2>/dev/null
        sleep 1
        pids=$(ip netns pids "$1" 2>/dev/null)
        [[ -n $pids ]] && kill -9 $pids 2>/dev/null
    fi
    ip netns del "$1" 2>/dev/null
}

# What a sandbox that was killed outright (SIGKILL: no trap runs) left behind.
for stale in $(ip netns list 2>/dev/null | grep -o '^vesk-vm-[0-9]*'); do
    if ! kill -0 "${stale#vesk-vm-}" 2>/dev/null; then
        remove_namespace "$stale"
        rm -rf "${VESK_VM_WORK:-/var/tmp}/vesk-vm.${stale#vesk-vm-}"
    fi
done

work=${VESK_VM_WORK:-/var/tmp}/vesk-vm.$$
rm -rf "$work"
mkdir -m 700 "$work" || exit 1

cleanup() {
    remove_namespace "$name"
    # The guard routes stay while another sandbox runs; the last one out takes them away.
    if ! ip netns list 2>/dev/null | grep -q '^vesk-vm-'; then
        for route in "${guarded[@]}"; do
            [[ $(ip route show exact "$route" 2>/dev/null) == blackhole* ]] &&
                ip route del blackhole "$route" 2>/dev/null
        done
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

for route in "${guarded[@]}"; do
    [[ -z $(ip route show exact "$route" 2>/dev/null) ]] && ip route add blackhole "$route"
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
