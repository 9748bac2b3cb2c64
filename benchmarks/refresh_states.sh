#!/usr/bin/env bash
# Asking Vagrant for the states of 20 machines (the real vagrant, the test provider): Vesk's
# refresh (two at a time, `vesk machines --refresh`) against the same checks one after another,
# and against `vagrant global-status --prune`.
# Usage: benchmarks/refresh_states.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
vesk="$(cd "$build" && pwd)/src/app/vesk"
source_dir=$(cd "$(dirname "$0")/.." && pwd)

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" VAGRANT_HOME="$home/vagrant-home"
export VAGRANT_CHECKPOINT_DISABLE=1 VAGRANT_BOX_UPDATE_CHECK_DISABLE=1
export VAGRANT_DEFAULT_PROVIDER=vesk_fake VAGRANT_SERVER_URL=http://127.0.0.1:9
project="$home/farm"
mkdir -p "$project"
cp "$source_dir/tests/fixtures/vagrant-fake-provider/fake_provider.rb" "$project/"
{
    echo 'require_relative "fake_provider"'
    echo 'Vagrant.configure("2") do |config|'
    echo '  config.vm.synced_folder ".", "/vagrant", disabled: true'
    for i in $(seq 0 19); do echo "  config.vm.define \"m$i\""; done
    echo 'end'
} >"$project/Vagrantfile"
(cd "$project" && vagrant up >/dev/null)

now() { date +%s.%N; }
seconds() { awk "BEGIN { printf \"%.1f\", $2 - $1 }"; }

start=$(now)
"$vesk" machines --refresh >/dev/null
refresh=$(seconds "$start" "$(now)")

ids=$("$vesk" machines --json | grep '"id"' | sed 's/.*"id": "\(.*\)".*/\1/')
start=$(now)
for id in $ids; do (cd "$project" && vagrant status "$id" >/dev/null); done
sequential=$(seconds "$start" "$(now)")

start=$(now)
vagrant global-status --prune >/dev/null
prune=$(seconds "$start" "$(now)")

printf '%-46s %8s\n' "20 machines" "seconds"
printf '%-46s %8s\n' "vesk machines --refresh (two at a time)" "$refresh"
printf '%-46s %8s\n' "vagrant status, one machine after another" "$sequential"
printf '%-46s %8s\n' "vagrant global-status --prune" "$prune"
awk "BEGIN { printf \"refresh / sequential: %.2f\n\", $refresh / $sequential }"
