#!/usr/bin/env bash
# Installs what is missing, checks that every C++ file is formatted, then builds and runs every
# test headless: once in a Release build (with the tests of real machines, which need root, run
# beside the next build), once under AddressSanitizer and UndefinedBehaviorSanitizer, and last
# the fuzz targets for a short while each. Ends with CTest's summary.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --vm || exit 1

# The box of the tests of real machines is built (or found in its cache) while the code compiles.
box_log=$(mktemp)
if [[ $(id -u) -eq 0 ]]; then
    scripts/build-box.sh >"$box_log" 2>&1 &
    box_builder=$!
fi

export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"
jobs=$(nproc)

status=0
# Each part says when it starts, so that a slow one shows in the log.
part() { printf '== %s (at %d min %02d s)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }
part "Formatting"
# Every C++ file as .clang-format has it.
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror; then
    echo "Files above are not formatted: run clang-format -i on them (or ninja format)."
    status=1
fi

# The real machines keep a core busy with a machine under emulation for eight minutes. They run
# beside the sanitizer build, which yields to them: beside builds of equal priority both took
# twice as long, and beside other tests, the tests that time what they do would suffer.
real_machines_done() {
    [[ -n ${vm_tests:-} ]] || return 0
    wait "$vm_tests" || status=1
    part "Real machines (Release build, beside the sanitizer build): ended"
    cat "$vm_log"
    rm -f "$vm_log"
    vm_tests=
}

part "Release build"
if cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build build; then
    (cd build && ctest --output-on-failure -j"$jobs" -LE vm) || status=1
    if [[ -n ${box_builder:-} ]] && ! wait "$box_builder"; then
        echo "The box of the tests of real machines could not be built:"
        cat "$box_log"
        status=1
    else
        vm_log=$(mktemp)
        (cd build && ctest --output-on-failure -L vm >"$vm_log" 2>&1) &
        vm_tests=$!
    fi
else
    status=1
fi

part "AddressSanitizer + UndefinedBehaviorSanitizer build"
export VESK_SANITIZED=1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:suppressions=$PWD/tests/asan.supp"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# -O1 and line tables only: what the sanitizers' reports need, at a good part less build time.
if cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_SANITIZE=ON \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DVESK_BUILD_BENCHMARKS=OFF >/dev/null &&
    nice -n 19 cmake --build build-asan; then
    real_machines_done
    # Real machines run once, in the Release pass.
    (cd build-asan && ctest --output-on-failure -j"$jobs" -LE vm) || status=1
else
    status=1
fi
real_machines_done
part "Fuzz targets (libFuzzer + AddressSanitizer + UndefinedBehaviorSanitizer)"
# Each target runs for a short, fixed time from the committed corpus; scripts/fuzz.sh runs long
# campaigns.
unset VESK_SANITIZED ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
if CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVESK_FUZZ=ON >/dev/null &&
    cmake --build build-fuzz --target vesk_fuzzers; then
    (cd build-fuzz && ctest --output-on-failure -L fuzz -j"$jobs") || status=1
else
    status=1
fi
rm -f "$box_log"
part "End"
exit $status
