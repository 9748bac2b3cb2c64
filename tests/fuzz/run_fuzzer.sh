#!/bin/bash
# Runs one fuzz target for a fixed time from its committed corpus, as the test suite does:
#   run_fuzzer.sh FUZZER SECONDS CORPUS DICTIONARY
# A crash, a leak, a timeout or a failed check ends it with a failure, and the input that did
# it is kept in fuzz-artifacts/ beside the fuzzer.
set -euo pipefail
fuzzer=$1 seconds=$2 corpus=$3 dictionary=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$(dirname "$fuzzer")/fuzz-artifacts"
mkdir -p "$artifacts"
# New inputs go to a scratch folder, removed at the end; the committed corpus is only read.
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -dict="$dictionary" -print_final_stats=1 -artifact_prefix="$artifacts/$(basename "$fuzzer")-" \
    "$work" "$corpus"
