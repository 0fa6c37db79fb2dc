#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#
#   0. the Windows x64 build (build-windows/: mavuKJni64.dll, mavukey.exe, the tests),
#      cross-compiled with mingw-w64, and its tests under Wine (scripts/windows.sh); the DLL
#      goes into the jar of the normal build (MAVUKEY_WINDOWS_DLL);
#   0b. the Linux aarch64 build (build-aarch64/), cross-compiled with g++-aarch64-linux-gnu, and
#      its tests under qemu-user in an arm64 JVM (scripts/aarch64.sh); its stripped library
#      goes into the jar of the normal build (MAVUKEY_AARCH64_LIBRARY), and after step 1 that
#      jar is checked in the arm64 JVM (`java -jar`, the Java tests against it);
#   1. the normal build (build/) and all its tests (C++, JNI harness, Java);
#   1b. the Release build (build-release, the one the benchmarks use) and its tests;
#   2. the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer by clang
#      (build-asan/; the Java tests run with the ASan runtime preloaded into `java`);
#   3. the short fuzz runs: every libFuzzer target for MAVUKEY_FUZZ_SECONDS seconds each
#      (default 5, 0 skips them; build-fuzz/, scripts/fuzz.sh);
#   4. the concurrency test built with ThreadSanitizer (build-tsan/), together with the JNI
#      harness and the runtime, engine and base unit tests.
#
# Fails on any test failure, any sanitizer report, and any "WARNING in native method" or
# "FATAL ERROR" of -Xcheck:jni, even where a test's own exit code would not show it.
# MAVUKEY_QUICK=1 runs only step 1 (MAVUKEY_WINDOWS=1 adds step 0, MAVUKEY_AARCH64=1 step 0b).
# MAVUKEY_WINDOWS=0 skips step 0, MAVUKEY_AARCH64=0 step 0b. BUILD_DIR names the folder of
# step 1 (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
start=$SECONDS

if [ -z "${JAVA_HOME:-}" ] && [ -d /usr/lib/jvm/java-17-openjdk-amd64 ]; then
    export JAVA_HOME=/usr/lib/jvm/java-17-openjdk-amd64
fi

# Reports that fail the run wherever they appear in a test's output.
report_pattern='WARNING in native method|FATAL ERROR|WARNING: JNI local refs|ERROR: (Address|Leak)Sanitizer|SUMMARY: (Address|Leak|Thread|UndefinedBehavior)Sanitizer|WARNING: ThreadSanitizer|runtime error: '

step() {
    printf '\n== %s (%ds)\n' "$*" $((SECONDS - start))
}

# Fails when the output file holds a report line; shows the lines around each.
check_output() {
    local file=$1 what=$2
    if grep -Eq "$report_pattern" "$file"; then
        echo "FAILED: $what: sanitizer or JNI check report in the output:" >&2
        grep -En -B2 -A20 "$report_pattern" "$file" | head -n 120 >&2
        exit 1
    fi
}

# Runs the CTest suite of a build folder and then looks through every test's output.
run_ctest() {
    local dir=$1
    shift
    local status=0
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" || status=$?
    check_output "$dir/Testing/Temporary/LastTest.log" "ctest in $dir"
    if [ $status -ne 0 ]; then
        echo "FAILED: ctest in $dir" >&2
        exit $status
    fi
}

# 0. Windows build and its tests under Wine.
windows_dll=
if [ "${MAVUKEY_WINDOWS:-$([ "${MAVUKEY_QUICK:-0}" = 1 ] && echo 0 || echo 1)}" = 1 ]; then
    step "Windows build (build-windows)"
    windows_start=$SECONDS
    bash scripts/windows.sh build
    windows_dll=$root/build-windows/bridge/mavuKJni64.dll
    step "tests of build-windows under Wine"
    bash scripts/windows.sh test
    echo "-- Windows stage: $((SECONDS - windows_start))s"
fi

# 0b. Linux aarch64 build and its tests under qemu-user.
aarch64_library=
if [ "${MAVUKEY_AARCH64:-$([ "${MAVUKEY_QUICK:-0}" = 1 ] && echo 0 || echo 1)}" = 1 ]; then
    step "Linux aarch64 build (build-aarch64)"
    aarch64_start=$SECONDS
    bash scripts/aarch64.sh build
    aarch64_library=$root/build-aarch64/stripped/libmavuKJni64.so
    step "tests of build-aarch64 under qemu-user"
    # The Java tests run once, after step 1, against the jar that ships (with this library).
    bash scripts/aarch64.sh test -E '^java\.'
    check_output build-aarch64/Testing/Temporary/LastTest.log "ctest in build-aarch64"
    echo "-- Linux aarch64 stage: $((SECONDS - aarch64_start))s"
fi

# 1. Normal build.
step "normal build (${BUILD_DIR:-build})"
bash scripts/build.sh -DMAVUKEY_WINDOWS_DLL="$windows_dll" \
    -DMAVUKEY_AARCH64_LIBRARY="$aarch64_library"
step "tests of ${BUILD_DIR:-build}"
run_ctest "${BUILD_DIR:-build}"
if [ -n "$aarch64_library" ]; then
    step "the jar of ${BUILD_DIR:-build} in the arm64 JVM"
    jar_start=$SECONDS
    bash scripts/aarch64.sh jar "${BUILD_DIR:-build}/java/mavukey.jar"
    check_output build-aarch64/Testing/Temporary/LastTest.log "the jar's Java tests in build-aarch64"
    echo "-- the jar in the arm64 JVM: $((SECONDS - jar_start))s"
fi
if [ "${MAVUKEY_QUICK:-0}" = 1 ]; then
    step "done (MAVUKEY_QUICK=1: sanitizers, fuzzing and ThreadSanitizer skipped)"
    exit 0
fi

# 1b. The optimised build the benchmarks use (build-release): it must compile under -Werror
# and pass the same suite (-O3 inlines and reorders what -O2 leaves alone).
step "Release build (build-release)"
BUILD_DIR=build-release bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release
step "tests of build-release"
run_ctest build-release

# 2. ASan + UBSan. A UBSan finding aborts the test (-fno-sanitize-recover); leaks are reported
# except those of the JVM that the JNI harness starts in-process (scripts/sanitizers/lsan.supp).
step "ASan+UBSan build (build-asan)"
CC=clang CXX=clang++ BUILD_DIR=build-asan bash scripts/build.sh \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DMAVUKEY_SANITIZE=ON -DMAVUKEY_TSAN=OFF -DMAVUKEY_BENCH=OFF
step "tests of build-asan"
(
    export ASAN_OPTIONS=detect_stack_use_after_return=1:strict_string_checks=1
    export LSAN_OPTIONS=suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    run_ctest build-asan
)

# 3. Short fuzz runs.
step "fuzz targets, ${MAVUKEY_FUZZ_SECONDS:-5}s each (build-fuzz)"
if [ "${MAVUKEY_FUZZ_SECONDS:-5}" != 0 ]; then
    # The run is given a temporary folder of its own, which must be empty afterwards.
    fuzz_tmp=$root/build-fuzz-tmp
    rm -rf "$fuzz_tmp"
    mkdir -p "$fuzz_tmp"
    TMPDIR=$fuzz_tmp FUZZ_BUILD_DIR=build-fuzz bash scripts/fuzz.sh "${MAVUKEY_FUZZ_SECONDS:-5}"
    if [ -n "$(ls -A "$fuzz_tmp")" ]; then
        echo "FAILED: the fuzz stage left files in its temporary folder:" >&2
        ls -A "$fuzz_tmp" >&2
        exit 1
    fi
    rmdir "$fuzz_tmp"
else
    echo "MAVUKEY_FUZZ_SECONDS=0: fuzz runs skipped"
fi

# 4. ThreadSanitizer: only executables are built (see the top-level CMakeLists.txt); the JVM's
# own races are suppressed (scripts/sanitizers/tsan.supp), nothing of ours is.
step "ThreadSanitizer build (build-tsan)"
tsan_targets=(test_concurrency test_jni test_jni_first_use test_runtime test_engine test_base)
bash scripts/deps.sh --tests
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DMAVUKEY_TSAN=ON -DMAVUKEY_SANITIZE=OFF -DMAVUKEY_BENCH=OFF >/dev/null
cmake --build build-tsan --target "${tsan_targets[@]}"
step "tests of build-tsan"
(
    export TSAN_OPTIONS="suppressions=$root/scripts/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
    for target in "${tsan_targets[@]}"; do
        binary=$(find build-tsan/tests -type f -name "$target" -perm -u+x | head -n 1)
        if [ -z "$binary" ]; then
            echo "FAILED: $target was not built" >&2
            exit 1
        fi
        log=build-tsan/$target.log
        echo "-- $binary"
        status=0
        (cd "$(dirname "$binary")" && "./$target" --gtest_brief=1) >"$log" 2>&1 || status=$?
        tail -n 3 "$log"
        check_output "$log" "$target under ThreadSanitizer"
        if [ $status -ne 0 ]; then
            tail -n 60 "$log" >&2
            echo "FAILED: $target under ThreadSanitizer" >&2
            exit $status
        fi
    done
)

step "all tests passed"
