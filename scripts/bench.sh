#!/usr/bin/env bash
# Builds and runs the benchmarks and prints one table, ratios first:
#
#   1. JNI: per-call time of representative natives (ZybQueryEntry2 box data, ZybListPort2,
#      ZybListBox2 in its data, configuration and extended-memory page forms, ZybProgram2 with
#      a page, ZybSelect2 with its record, the StringBuffer sequence of ZybEnumPorts2,
#      ZybCrypt2 with 16 bytes and 4 KB) on a runtime that returns at once, against a
#      reference making only the JNI accesses the native must make, with cached IDs, in the
#      same JVM. Each native and its reference are timed in JNI_ROUNDS interleaved rounds
#      (default 31); the ratio is the median of the rounds' ratios, the bridge's own overhead
#      (goal: at most 1.2), with the interquartile range of the rounds beside it;
#   2. engine: create-context and execute-update per box for 1, 10, 100, 1000 and 5000
#      simulated boxes, on ports of 10 and on one port, then the per-box ratios between a
#      large and a small count with their goals (both sides measured by bench_engine in
#      interleaved rounds of one run; the cost per box on ports of 10 should stay flat);
#   2b. state file: execute-update per box on a simulator state file of 1, 10, 100 and 1000
#      boxes, one change on a state file of 1, 100, 1000 and 5000 boxes, and reading per box
#      (1000 and 50000 boxes on one port), as ratios with their goals, measured by
#      bench_state_file in interleaved rounds of one run: once in the temporary folder (on its
#      disk, where the sync of each change dominates) and once in /dev/shm when there is one
#      (the store's own cost without the disk's);
#   3. codec: EncodeBlock against its five trial packings, DecodeBlock against its expansion,
#      heap allocations per record, and the LZ codec against ncompress (pack and expand).
#
# Each engine and codec figure is the median of REPETITIONS runs (default 5). BUILD_DIR names
# the build folder (default build-release, configured as a Release build with scripts/build.sh
# when missing).
# Extra arguments go to the engine and codec benchmark binaries.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-release}
repetitions=${REPETITIONS:-5}
if [ -z "${JAVA_HOME:-}" ] && [ -d /usr/lib/jvm/java-17-openjdk-amd64 ]; then
    export JAVA_HOME=/usr/lib/jvm/java-17-openjdk-amd64
fi
if [ ! -f "$build/build.ninja" ]; then
    BUILD_DIR=$build bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/mavukey-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! cmake --build "$build" --target bench_jni bench_engine bench_state_file bench_codec bench_codec_files >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    exit 1
fi

# CSV of the medians of one benchmark binary: name (without _median), real time, unit, bytes
# per second, and the per_box counter when there is one.
run() {
    local binary=$1 out=$2
    shift 2
    "$binary" --benchmark_out="$out.raw" --benchmark_out_format=csv \
        --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true "$@" \
        >/dev/null 2>&1
    # The CSV's header is the first line that starts with "name,".
    sed -n '/^name,/,$p' "$out.raw" |
        awk -F, -v single=$((repetitions <= 1)) \
            'NR == 1 { for (i = 1; i <= NF; ++i) { h = $i; gsub(/"/, "", h); col[h] = i }; next }
                 single || $1 ~ /_median"$/ {
                     name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
                     per_box = ("per_box" in col) ? $(col["per_box"]) : ""
                     print name "," $(col["real_time"]) "," $(col["time_unit"]) "," \
                           $(col["bytes_per_second"]) "," per_box
                 }' >"$out"
}

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(uname -sr)"
echo

"$build/bench/jni/bench_jni" --rounds="${JNI_ROUNDS:-31}" >"$work/jni.csv"
echo "JNI per call (ns), native against a reference of the JNI accesses it must make;"
echo "ratio: median of ${JNI_ROUNDS:-31} interleaved rounds (first to third quartile)"
awk -F, 'NR > 1 {
             verdict = ($4 <= 1.2) ? "ok" : "OVER"
             printf "  %-30s %8.1f %8.1f   %5.2f (%4.2f-%4.2f)  goal <= 1.2  %s\n", $1, $2, $3, \
                    $4, $5, $6, verdict
         }
         NR == 1 {
             printf "  %-30s %8s %8s   %5s %11s\n", "native", "native", "ref.", "ratio", \
                    "quartiles"
         }' "$work/jni.csv"
echo

# The com.mavu.key layer against the raw natives it calls (one JVM, interleaved rounds).
if command -v java >/dev/null && [ -f "$build/java/mavukey.jar" ]; then
    java -Dcom.mavu.runtime=simulator -cp "$build/java/mavukey.jar" bench/java/KeyLayerBench.java \
        "${JAVA_ROUNDS:-21}" >"$work/layer.txt" 2>&1
    echo "Java layer per call against the raw natives, median of ${JAVA_ROUNDS:-21} interleaved rounds"
    awk '$1 == "ratio" { g = $4; sub(/^<=/, "", g)
                         printf "  %-36s %6s %6s %s\n", $2, $3, $4, ($3 + 0 <= g + 0) ? "ok" : "OVER" }' \
        "$work/layer.txt"
    echo
fi

run "$build/bench/engine/bench_engine" "$work/engine.csv" --no_ratios "$@"
echo "Engine flows per box (us), in-memory simulator"
awk -F, '{
             split($1, p, "/"); flow = p[1]; boxes = p[2]; layout = p[3]
             sub(/boxes:/, "", boxes)
             layout = (layout ~ /:1$/) ? "ports of 10" : "one port"
             v[flow "," layout "," boxes] = $5 * 1e6
             seen[flow "," layout] = 1
         }
         END {
             printf "  %-28s %10s %10s %10s %10s %10s\n", "flow, layout", "1", "10", "100", "1000", "5000"
             n = split("CreateContext,ports of 10|CreateContext,one port|ExecuteUpdate,ports of 10|ExecuteUpdate,one port", rows, "|")
             for (i = 1; i <= n; ++i) {
                 if (!(rows[i] in seen)) continue
                 label = rows[i]; sub(/,/, ", ", label)
                 printf "  %-28s", label
                 split("1 10 100 1000 5000", counts, " ")
                 for (j = 1; j <= 5; ++j) {
                     key = rows[i] "," counts[j]
                     if (key in v) printf " %10.2f", v[key]; else printf " %10s", "-"
                 }
                 printf "\n"
             }
         }' "$work/engine.csv"
echo
"$build/bench/engine/bench_engine" --ratios_only
echo

"$build/bench/state_file/bench_state_file" --rounds="$repetitions"
echo
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    TMPDIR=/dev/shm "$build/bench/state_file/bench_state_file" --rounds="$repetitions"
    echo
fi

# Codec: interleaved ratios from bench_codec --ratios, and the codec against ncompress with the
# same file work (scripts/bench-compress.sh) when compress is installed.
# show_ratios FILE: "ratio NAME VALUE GOAL" / "allocations NAME VALUE GOAL" lines as a table.
show_ratios() {
    awk '$1 == "ratio" || $1 == "allocations" {
             goal = $4; value = $3; verdict = "-"
             if (value != "n/a") {
                 g = goal; sub(/^<=/, "", g)
                 verdict = (value + 0 <= g + 0) ? "ok" : "OVER"
             }
             printf "  %-52s %8s %8s %5s\n", $2, value, goal, verdict
         }' "$1"
}
"$build/bench/codec/bench_codec" --ratios="${CODEC_ROUNDS:-41}" >"$work/codec.txt" 2>&1
echo "Codec: 256 different 2000-byte records per kind, medians of interleaved rounds"
printf '  %-52s %8s %8s %5s\n' "figure" "value" "goal" ""
show_ratios "$work/codec.txt"
if command -v compress >/dev/null; then
    BUILD_DIR=$build bash scripts/bench-compress.sh >"$work/compress.txt" 2>&1 || true
    echo "Codec against ncompress (time per record, ours / ncompress; same file work)"
    show_ratios "$work/compress.txt"
else
    echo "Codec against ncompress: compress missing (Debian package ncompress)"
fi
