#!/bin/bash
# Peak memory of hostile documents: a 66 MB document of 3.7 million forwarded ports and one of
# 62 MB of empty synced folders, read only (document_memory) and rendered or exported by the
# real program, which must refuse them for a Vagrantfile over 16 MB.
# Usage: benchmarks/document_memory.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import sys
folder = sys.argv[1]
with open(folder + "/ports.vesk", "w") as f:
    f.write('{"veskVersion":2,"boxName":"b","portForwards":[')
    f.write(",".join(['{"from":1,"to":1}'] * 3700000))
    f.write('],"syncedDirectories":[],"UUID":"X"}')
with open(folder + "/folders.vesk", "w") as f:
    f.write('{"veskVersion":2,"boxName":"b","portForwards":[],"syncedDirectories":[')
    f.write(",".join(['{"host":"","guest":""}'] * 2700000))
    f.write('],"UUID":"X"}')
PY
peak() { /usr/bin/time -f "%M %e" "$@" 2>&1 >/dev/null | tail -1; }
for name in ports folders; do
    file="$work/$name.vesk"
    printf '%-8s %4s MB\n' "$name" "$(($(stat -c %s "$file") / 1000000))"
    read -r kb seconds < <(/usr/bin/time -f "%M %e" "$build/benchmarks/document_memory" "$file" 2>&1 >/dev/null)
    printf '  %-14s peak %5d MB  %5.2f s\n' "read only" $((kb / 1024)) "$seconds"
    for command in render export; do
        read -r kb seconds < <(/usr/bin/time -f "%M %e" "$build/src/app/vesk" "$command" "$file" 2>&1 >/dev/null | tail -1)
        printf '  %-14s peak %5d MB  %5.2f s\n' "vesk $command" $((kb / 1024)) "$seconds"
    done
done
