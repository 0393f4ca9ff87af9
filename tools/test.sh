#!/usr/bin/env bash
# Builds everything and runs every test: the full build with its tests, then
# the Qt-free core (engine, link, decoder, emulator, CLI) under ASan+UBSan and
# under TSan, the window, dialogs, writers and chart under gcc's ASan+UBSan,
# and the fuzzers (a build of their own) for a bounded time.
# QIRANO_FUZZ_SECONDS sets each fuzzer's time (default 30, 0 skips them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
fuzz_seconds=${QIRANO_FUZZ_SECONDS:-30}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

run_ctest() {  # build dir, name, more ctest arguments
    local dir=$1 name=$2
    shift 2
    echo "=== tests: $name"
    (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600 \
        --output-junit "$results/$name.xml" "$@") || status=1
}
status=0

echo "=== build: full"
cmake -S . -B build -G Ninja -DQIRANO_WERROR=ON
cmake --build build -j"$jobs"
run_ctest build full

echo "=== lint: clang-tidy over the product, test and benchmark sources"
bash tools/lint.sh build | tee "$results/lint.txt" || status=1

echo "=== install tree and Debian package"
bash tools/test-install.sh build | tee "$results/install.txt" || status=1

echo "=== build: core with address and undefined-behaviour sanitizers"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DQIRANO_WITH_QT=OFF -DQIRANO_BENCH=OFF -DQIRANO_WERROR=ON \
    -DQIRANO_SANITIZE=address,undefined
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-asan asan

if [ "$fuzz_seconds" -gt 0 ]; then
    # A build of their own: every library with coverage feedback, at -O1 with
    # assertions, under ASan+UBSan.
    echo "=== build: fuzzers"
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
        -DQIRANO_WITH_QT=OFF -DQIRANO_TESTS=OFF -DQIRANO_BENCH=OFF -DQIRANO_FUZZ=ON \
        -DQIRANO_WERROR=ON -DQIRANO_SANITIZE=address,undefined
    cmake --build build-fuzz -j"$jobs" --target fuzzers
    for fuzzer in build-fuzz/bin/fuzz_*; do
        name=$(basename "$fuzzer")
        corpus=build-fuzz/fuzz-corpus/$name
        mkdir -p "$corpus"
        seeds=build-fuzz/fuzz-seeds/$name
        dict=build-fuzz/fuzz-dicts/$name.dict
        echo "=== fuzz: $name for ${fuzz_seconds}s"
        if ! "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
            $( [ -f "$dict" ] && echo "-dict=$dict" ) \
            "$corpus" $( [ -d "$seeds" ] && echo "$seeds" ) >"$results/$name.log" 2>&1; then
            tail -n 40 "$results/$name.log"
            echo "fuzz: $name found a fault"
            status=1
        fi
        grep -E '^#[0-9]+[[:space:]]+DONE' "$results/$name.log" || true
    done
fi

echo "=== build: core with thread sanitizer"
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DQIRANO_WITH_QT=OFF -DQIRANO_BENCH=OFF -DQIRANO_WERROR=ON \
    -DQIRANO_SANITIZE=thread
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest build-tsan tsan

# The Qt code: gcc instruments ours while Qt runs uninstrumented beside it.
# Only the widget test programs (label "qt") are built and run; the Qt-free
# parts they use are covered above. Leak checking is on: a widget nobody owns
# fails its test.
echo "=== build: window, dialogs, writers and chart with address and undefined-behaviour sanitizers (gcc)"
CC=gcc CXX=g++ cmake -S . -B build-asan-qt -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DQIRANO_BENCH=OFF -DQIRANO_WERROR=ON -DQIRANO_SANITIZE=address,undefined
cmake --build build-asan-qt -j"$jobs" --target window_tests dialogs_qt_test writers_qt_test \
    chart_qt_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest build-asan-qt asan-qt -L '^qt$'

passed=0 failed=0
for x in "$results"/*.xml; do
    [ -f "$x" ] || continue
    t=$(grep -o 'tests="[0-9]*"' "$x" | head -n1 | tr -dc 0-9)
    f=$(grep -o 'failures="[0-9]*"' "$x" | head -n1 | tr -dc 0-9)
    passed=$((passed + ${t:-0} - ${f:-0}))
    failed=$((failed + ${f:-0}))
done
# Steps that are not ctest runs end with "<step>: N passed, N failed".
for step in lint install; do
    [ -f "$results/$step.txt" ] || continue
    p="" f=""
    read -r p f < <(sed -n "s/^$step: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p" \
        "$results/$step.txt") || true
    passed=$((passed + ${p:-0}))
    failed=$((failed + ${f:-1}))
done
[ "$failed" -eq 0 ] || status=1
echo "total: $passed passed, $failed failed"
exit $status
