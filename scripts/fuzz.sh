#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into FUZZ_BUILD_DIR (default: build-fuzz) and runs each
# of them for SECONDS seconds (first argument, default 5) on a copy of its seed corpus.
#
# Every folder fuzz/<name>/ with a CMakeLists.txt takes part. Its targets are the executables
# named fuzz_* that it builds; the seeds of target T are the files in fuzz/<name>/seeds/T/
# and, when the folder builds an executable write_seeds_<name>, whatever
# `write_seeds_<name> T FOLDER` writes into FOLDER. Extra arguments go to every fuzzer run
# (for example -jobs=4 or -max_len=8192).
#
# Exits non-zero when a target fails to build or a fuzzer finds a crash; the crashing input
# is kept in FUZZ_BUILD_DIR/fuzz-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
shift || true
build=${FUZZ_BUILD_DIR:-build-fuzz}
bash scripts/deps.sh --fuzz

# The bridge objects need jni.h even in a build without Java.
jni_args=()
jni_header=$(ls /usr/lib/jvm/java-17-openjdk-amd64/include/jni.h /usr/lib/jvm/*/include/jni.h \
    2>/dev/null | head -n 1 || true)
if [ -n "$jni_header" ]; then
    jni_args=(-D_jni_h="$(dirname "$jni_header")")
fi
# Library code gets coverage and sanitizers too; the fuzz targets add the fuzzer's main.
# Warnings that only clang gives stay warnings here: the g++ build is the one that enforces
# them, and this build is for finding crashes.
flags="-fsanitize=fuzzer-no-link -Wno-error=overloaded-virtual"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DMAVUKEY_FUZZ=ON -DMAVUKEY_JAVA=OFF \
    -DMAVUKEY_BENCH=OFF -DMAVUKEY_SANITIZE=ON \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" "${jni_args[@]}" >/dev/null

targets=()
for dir in fuzz/*/; do
    name=$(basename "$dir")
    [ -f "$dir/CMakeLists.txt" ] || continue
    while read -r target; do
        targets+=("$name/$target")
    done < <(ninja -C "$build" -t targets all 2>/dev/null |
        sed -n "s|^fuzz/$name/\(fuzz_[A-Za-z0-9_]*\): .*|\1|p; s|^fuzz/$name/\(write_seeds_$name\): .*|\1|p" |
        sort -u)
done
build_targets=()
for entry in "${targets[@]}"; do
    build_targets+=("${entry#*/}")
done
if [ ${#build_targets[@]} -eq 0 ]; then
    echo "no fuzz targets found" >&2
    exit 1
fi
if ! cmake --build "$build" --target "${build_targets[@]}" >"$build/fuzz-build.log" 2>&1; then
    tail -n 40 "$build/fuzz-build.log" >&2
    echo "FAILED: building the fuzz targets (log: $build/fuzz-build.log)" >&2
    exit 1
fi

# Corpora, logs and whatever a target writes for itself (its TMPDIR) stay below the build
# folder, and go when the run ends: nothing is left in the system's temporary folder.
work="$PWD/$build/fuzz-work"
rm -rf "$work"
mkdir -p "$work/tmp"
trap 'rm -rf "$work"' EXIT
artifacts="$PWD/$build/fuzz-artifacts"
mkdir -p "$artifacts"
failed=0
for entry in "${targets[@]}"; do
    name=${entry%%/*}
    target=${entry#*/}
    case $target in fuzz_*) ;; *) continue ;; esac
    corpus="$work/$name/$target"
    mkdir -p "$corpus"
    if [ -d "fuzz/$name/seeds/$target" ]; then
        cp -r "fuzz/$name/seeds/$target/." "$corpus/"
    fi
    if [ -x "$build/fuzz/$name/write_seeds_$name" ]; then
        TMPDIR="$work/tmp" "$build/fuzz/$name/write_seeds_$name" "$target" "$corpus"
    fi
    echo "== $name/$target: ${seconds}s on $(find "$corpus" -type f | wc -l) seeds"
    if ! TMPDIR="$work/tmp" "$build/fuzz/$name/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$artifacts/$target-" "$@" "$corpus" >"$work/$target.log" 2>&1; then
        tail -n 40 "$work/$target.log" >&2
        echo "FAILED: $name/$target (input kept in $artifacts)" >&2
        failed=1
    else
        grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/$target.log" | tail -n 2 || true
    fi
done
exit $failed
