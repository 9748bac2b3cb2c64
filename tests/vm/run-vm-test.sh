#!/usr/bin/env bash
# Runs a test of real machines: gets the box (built once, then from its cache) and runs the test
# inside tests/vm/sandbox.sh. Exits 77 (skipped) where it cannot run.
set -uo pipefail
here=$(dirname "$(readlink -f "$0")")

if [[ $(id -u) -ne 0 ]]; then
    echo "run-vm-test: skipped: real machines need root (a network namespace, libvirtd)" >&2
    exit 77
fi
for tool in libvirtd virtlogd virsh qemu-system-x86_64 debootstrap ip; do
    if ! command -v "$tool" >/dev/null; then
        echo "run-vm-test: skipped: $tool is not installed (scripts/setup.sh --vm installs it)" >&2
        exit 77
    fi
done
box=$("$here/../../scripts/build-box.sh") || exit 1
export VESK_TEST_BOX=$box
# A boot under emulation takes minutes: Qt Test's own limit of five per case is too short.
export QTEST_FUNCTION_TIMEOUT=1800000
# Ended before CTest's own time limit (which kills outright), so that the sandbox tears down.
exec timeout --kill-after=60 2820 "$here/sandbox.sh" "$@"
