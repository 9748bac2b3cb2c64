#!/usr/bin/env bash
# A long fuzzing campaign for one target, keeping what it finds:
#   scripts/fuzz.sh TARGET [SECONDS]     (TARGET: fuzz_document, fuzz_machine_index,
#                                         fuzz_box_folders, fuzz_terminal; default 1200 s)
# Builds the fuzz targets with clang in build-fuzz/, grows a corpus in fuzz-work/TARGET/ from
# the committed one in tests/fuzz/corpus/TARGET/, and keeps any crashing input in fuzz-work/.
# At the end it prints libFuzzer's statistics and the coverage reached; `-merge=1` the grown
# corpus into the committed one when it found something worth keeping.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS]}
seconds=${2:-1200}
scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVESK_FUZZ=ON >/dev/null
cmake --build build-fuzz --target "$target"
work=fuzz-work/$target
mkdir -p "$work/corpus"
dictionary=tests/fuzz/${target#fuzz_}.dict
build-fuzz/tests/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -dict="$dictionary" -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus" "tests/fuzz/corpus/$target" 2>&1 | tee "$work/log" | grep -E '^#[0-9]+ +(pulse|DONE)|^stat::|ERROR|FUZZ FAILURE'
