#!/usr/bin/env bash
# Installs the Debian packages Vesk needs to build, run and test, when any is missing.
# Safe to run again; works as root or through sudo.
#
#   scripts/setup.sh        what building, running and the usual tests need
#   scripts/setup.sh --vm   and what the tests of real machines need: QEMU, libvirt, and what
#                           scripts/build-box.sh builds a box with
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-svg-dev qt6-webengine-dev
    libqscintilla2-qt6-dev libicu-dev
    libbenchmark-dev libcpp-httplib-dev
    vagrant xvfb xauth fonts-dejavu-core
    icewm xdotool wmctrl x11-utils xterm dbus-daemon ruby
    lld clang-format qt6-wayland libwayland-dev wayland-protocols
    sway grim dunst tracker tracker-miner-fs python3-dbus
    vagrant-libvirt libvirt-clients
    clang libclang-rt-14-dev strace qt6ct
)

# The tests of real machines. libvirt's daemons are not started by the installation: the tests
# start their own in a network namespace of their own.
vm_packages=(
    qemu-system-x86 qemu-utils libvirt-daemon-system libvirt-daemon-driver-qemu dnsmasq-base
    iptables debootstrap grub-pc-bin fdisk e2fsprogs openssh-client iproute2
)
vm=0
for argument in "$@"; do
    case $argument in
    --vm) vm=1 ;;
    *)
        echo "setup: unknown argument: $argument" >&2
        exit 2
        ;;
    esac
done
if ((vm)); then
    packages+=("${vm_packages[@]}")
fi

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=()
    if [[ $(id -u) -ne 0 ]]; then
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    # Packages install without starting their services (libvirtd would start in the
    # computer's own network); a policy already there is left as it is.
    policy=/usr/sbin/policy-rc.d
    if ((vm)) && [[ ! -e $policy ]]; then
        printf '#!/bin/sh\n# Put here by Vesk'"'"'s setup while it installs.\nexit 101\n' |
            "${sudo[@]}" tee "$policy" >/dev/null
        "${sudo[@]}" chmod 755 "$policy"
        trap '"${sudo[@]}" rm -f "$policy"' EXIT
    fi
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
