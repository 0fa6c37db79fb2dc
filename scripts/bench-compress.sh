#!/usr/bin/env bash
# Compares the library's LZ codec (S = 8, dictionary parameter 11: codes of at most 12 bits)
# with ncompress (`compress -b 12`, and `compress -d` for uncompress) on COUNT different record
# files of each kind of the codec benchmark (random bytes, box context records, report text;
# 2000 bytes each), with the same file work on both sides.
#
# Equal work: bench_codec_files does per file exactly the system calls that compress and
# compress -d make (stat, open, access, exclusive create, 8 KB reads, one write, close, times,
# mode and owner copied, input removed), one process for all COUNT files on each side. So the
# two differ only in the coding. Each side's start-up (the same command on one empty file) is
# taken off, and the rest divided by COUNT gives the time per record. A third run, our tool's
# copy mode (the same file work, no coding), gives the file work per record; taken off both
# sides, it leaves the coding alone. /usr/bin/uncompress is gzip's shell script on Debian
# (gzip -d); ncompress's own decoder is compress -d.
#
# Each run is made REPEAT times (default 15), in rounds of one run per side in rotating order,
# each time on a fresh copy of the files; times are medians. Lines "ratio NAME VALUE GOAL" give
# ours / ncompress, time per record of the whole runs, as the median of the rounds' ratios
# (below 1: ours is faster); the coding-alone figures are shown beside them as estimates.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-release}
repeat=${REPEAT:-15}
count=${COUNT:-1000}
bash scripts/deps.sh --bench
if ! command -v compress >/dev/null; then
    echo "compress missing: install the Debian package ncompress" >&2
    exit 1
fi
if [ ! -f "$build/build.ninja" ]; then
    BUILD_DIR=$build bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target bench_codec bench_codec_files >/dev/null
bench="$build/bench/codec/bench_codec"
tool="$(pwd)/$build/bench/codec/bench_codec_files"

# In memory (tmpfs) where there is one: the file work is the same on both sides either way,
# but a disk's varies more from run to run.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    TMPDIR=/dev/shm
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/mavukey-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bench" --write-records="$work/records,$count"

# The coded files each side expands: compress's .Z files and ours .lz files.
kinds="random context text"
for kind in $kinds; do
    for side in ours ncompress; do
        mkdir -p "$work/packed-$side"
        cp -r "$work/records/$kind" "$work/packed-$side/$kind"
        if [ "$side" = ours ]; then
            "$tool" pack "$work/packed-$side/$kind"/*
        else
            compress -f -b 12 "$work/packed-$side/$kind"/* || true # 2: did not shrink
        fi
    done
done
mkdir -p "$work/empty"
: >"$work/empty/e"
"$tool" pack "$work/empty/e"
: >"$work/empty/e"
compress -f -b 12 "$work/empty/e" 2>/dev/null || true
mv "$work/empty/e.Z" "$work/empty/z.Z"
: >"$work/empty/e"

# command SIDE OP: the command line, without its files. The side "files" is our tool's copy
# mode: the same file work, no coding.
command_of() {
    case "$1 $2" in
        "ours pack") echo "$tool pack" ;;
        "ours expand") echo "$tool expand" ;;
        "ncompress pack") echo "compress -f -b 12" ;;
        "ncompress expand") echo "compress -d -f" ;;
        "files "*) echo "$tool copy" ;;
    esac
}
# source SIDE OP KIND: the folder whose files the run codes (the copy run takes ours).
source_of() {
    local side=$1
    [ "$side" = files ] && side=ours
    if [ "$2" = pack ]; then echo "$work/records/$3"; else echo "$work/packed-$side/$3"; fi
}
# run_us SIDE OP FOLDER: microseconds of one run over a fresh copy of FOLDER's files.
run_us() {
    local side=$1 op=$2 from=$3
    rm -rf "$work/run"
    cp -r "$from" "$work/run"
    local files=("$work/run"/*)
    local cmd
    cmd=$(command_of "$side" "$op")
    local start=$EPOCHREALTIME
    $cmd "${files[@]}" >/dev/null 2>&1 || true
    local end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f\n", (b - a) * 1e6 }'
}
# A folder holding the one empty input of SIDE OP.
empty_of() {
    rm -rf "$work/empty-run"
    mkdir -p "$work/empty-run"
    case "$1 $2" in
        "ncompress expand") cp "$work/empty/z.Z" "$work/empty-run/z.Z" ;;
        "ours expand") cp "$work/empty/e.lz" "$work/empty-run/e.lz" ;;
        *) cp "$work/empty/e" "$work/empty-run/e" ;;
    esac
    echo "$work/empty-run"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# per_record SIDE: median run less median start-up, per record, in microseconds.
per_record() {
    awk -v t="$(median <"$work/t-$1")" -v s="$(median <"$work/s-$1")" -v n="$count" \
        'BEGIN { printf "%.2f", (t - s) / n }'
}

echo "Time per 2000-byte record (us), medians of $repeat runs over $count different records"
echo "of each kind. \"coding\" takes the file work (our tool's copy mode on the same files) off"
echo "both sides: a difference of medians of separate runs, so an estimate that moves with the"
echo "machine's load; the ratio lines are those of the whole runs. Random records do not pack:"
echo "ours stores them as they are, so expanding them is a copy."
printf '%-8s %-7s | %9s %9s %6s | %9s %9s %6s | %s\n' input op "ours" "ncompress" ratio \
    "ours" "ncompress" ratio "file work"
printf '%-8s %-7s | %26s | %26s |\n' "" "" "whole run per record" "coding per record"
sides="ours ncompress files"
for kind in $kinds; do
    for op in pack expand; do
        for side in $sides; do
            : >"$work/t-$side"
            : >"$work/s-$side"
        done
        for i in $(seq "$repeat"); do
            # A different order each time: ours, ncompress, files; ncompress, files, ours; ...
            case $((i % 3)) in
                1) order="ours ncompress files" ;;
                2) order="ncompress files ours" ;;
                0) order="files ours ncompress" ;;
            esac
            for side in $order; do
                run_us "$side" "$op" "$(source_of "$side" "$op" "$kind")" >>"$work/t-$side"
                run_us "$side" "$op" "$(empty_of "$side" "$op")" >>"$work/s-$side"
            done
        done
        ours=$(per_record ours)
        nc=$(per_record ncompress)
        files=$(per_record files)
        # The ratio: the median of the runs' own ratios (the runs of one round ran side by side,
        # so they met the same load), each run less its side's median start-up.
        whole=$(paste "$work/t-ours" "$work/t-ncompress" |
            awk -v so="$(median <"$work/s-ours")" -v sn="$(median <"$work/s-ncompress")" \
                '{ print ($1 - so) / ($2 - sn) }' | median)
        whole=$(awk -v r="$whole" 'BEGIN { printf "%.2f", r }')
        read -r coding ours_c nc_c < <(awk -v a="$ours" -v b="$nc" -v f="$files" \
            'BEGIN { printf "%.2f %.2f %.2f\n", (a - f) / (b - f), a - f, b - f }')
        printf '%-8s %-7s | %9s %9s %6s | %9s %9s %6s | %s\n' "$kind" "$op" "$ours" "$nc" \
            "$whole" "$ours_c" "$nc_c" "$coding" "$files"
        echo "ratio codec_$op/ncompress/$kind $whole <=1.00" >>"$work/ratios"
    done
done
cat "$work/ratios"
echo "Bytes of the $count records of a kind, coded: ours (1 header byte per file) / compress -b 12 (3)"
for kind in $kinds; do
    echo "  $kind: $(cat "$work/records/$kind"/* | wc -c) -> $(cat "$work/packed-ours/$kind"/* | wc -c)" \
        "/ $(cat "$work/packed-ncompress/$kind"/* | wc -c)"
done
