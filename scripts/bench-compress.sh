#!/usr/bin/env bash
# Compares the library's LZ codec with ncompress (`compress -b 12`, 12-bit codes like ours) on
# the three record-sized inputs of the codec benchmark (random bytes, a box context record,
# repetitive text), as bytes of uncompressed data per second, all measured in this one run.
#
# Two views, each against ours at S = 8 from bench_codec:
#  - record: the 2000-byte record as COPIES separate files given to one compress (and one
#    uncompress) run, each coded on a fresh dictionary as ours is; the run on one empty file
#    is taken off as start-up. Ours: pack_varied/library/S8 and expand_varied/S8 (64 variants
#    of the record in turn: coding one record again and again lets the branch predictors learn
#    it, which flatters the figure by up to 2x).
#  - stream: 512 copies of the record in one 1 MB file. Ours: pack_stream/S8 and
#    expand_stream/S8 (the same bytes in pieces of at most 16 KB, each on a fresh dictionary).
# Each ncompress time is the best of REPEAT runs (default 5). Ratios above 1: ours is faster.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
repeat=${REPEAT:-5}
copies=${COPIES:-400}
bash scripts/deps.sh --bench
if ! command -v compress >/dev/null || ! command -v uncompress >/dev/null; then
    echo "compress/uncompress missing: install the Debian package ncompress" >&2
    exit 1
fi
if [ ! -f "$build/build.ninja" ]; then
    bash scripts/build.sh
fi
cmake --build "$build" --target bench_codec >/dev/null
bench="$build/bench/codec/bench_codec"

work=$(mktemp -d "${TMPDIR:-/tmp}/mavukey-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bench" --write-inputs="$work"
"$bench" --benchmark_filter='^(pack_varied/library/S8|expand_varied/S8|pack_stream/S8|expand_stream/S8)/' \
    >"$work/bench.txt" 2>&1

now() { date +%s%N; }
# best_ns COMMAND...: the shortest wall time of $repeat runs, in nanoseconds. compress exits
# with 2 when the data does not shrink; it still writes its output.
best_ns() {
    local best="" start end
    for _ in $(seq "$repeat"); do
        start=$(now)
        "$@" >/dev/null 2>&1 || true
        end=$(now)
        if [ -z "$best" ] || [ $((end - start)) -lt "$best" ]; then best=$((end - start)); fi
    done
    echo "$best"
}
figure() { awk -v n="$1" '$1 == "figure" && $2 == n { print $3 }' "$work/bench.txt"; }
rate() { awk -v s="$1" -v t="$2" 'BEGIN { if (t > 0) printf "%.0f", s * 1e9 / t }'; }
mbs() { awk -v b="$1" 'BEGIN { if (b == "") print "n/a"; else printf "%.1f", b / 1e6 }'; }
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "n/a"; else printf "%.2f", a / b }'
}

: >"$work/empty"
compress -b 12 -c "$work/empty" >"$work/empty.Z" 2>/dev/null || true
start_c=$(best_ns compress -b 12 -c "$work/empty")
start_u=$(best_ns uncompress -c "$work/empty.Z")

printf '%-8s %-6s | %10s %10s %6s | %10s %10s %6s\n' input view "pack MB/s" compress ratio \
    "expand" uncompress ratio
for input in random context text; do
    record="$work/$input.bin"
    size=$(stat -c %s "$record")
    # record view: separate files in one run
    mkdir -p "$work/$input"
    files=()
    zfiles=()
    for i in $(seq "$copies"); do
        cp "$record" "$work/$input/$i"
        compress -b 12 -c "$record" >"$work/$input/$i.Z" 2>/dev/null || true
        files+=("$work/$input/$i")
        zfiles+=("$work/$input/$i.Z")
    done
    tc=$(($(best_ns compress -b 12 -c "${files[@]}") - start_c))
    tu=$(($(best_ns uncompress -c "${zfiles[@]}") - start_u))
    c_bps=$(rate $((size * copies)) "$tc")
    u_bps=$(rate $((size * copies)) "$tu")
    pack=$(figure "pack_varied/library/S8/$input")
    expand=$(figure "expand_varied/S8/$input")
    printf '%-8s %-6s | %10s %10s %6s | %10s %10s %6s\n' "$input" record "$(mbs "$pack")" \
        "$(mbs "$c_bps")" "$(ratio "$pack" "$c_bps")" "$(mbs "$expand")" "$(mbs "$u_bps")" \
        "$(ratio "$expand" "$u_bps")"
    # stream view: one file of 512 copies
    for _ in $(seq 512); do cat "$record"; done >"$work/$input.big"
    big=$(stat -c %s "$work/$input.big")
    compress -b 12 -c "$work/$input.big" >"$work/$input.big.Z" 2>/dev/null || true
    tc=$(($(best_ns compress -b 12 -c "$work/$input.big") - start_c))
    tu=$(($(best_ns uncompress -c "$work/$input.big.Z") - start_u))
    c_bps=$(rate "$big" "$tc")
    u_bps=$(rate "$big" "$tu")
    pack=$(figure "pack_stream/S8/$input")
    expand=$(figure "expand_stream/S8/$input")
    printf '%-8s %-6s | %10s %10s %6s | %10s %10s %6s\n' "$input" stream "$(mbs "$pack")" \
        "$(mbs "$c_bps")" "$(ratio "$pack" "$c_bps")" "$(mbs "$expand")" "$(mbs "$u_bps")" \
        "$(ratio "$expand" "$u_bps")"
done
echo "Sizes of one record: input -> compress -b 12 (with its 3-byte header)"
for input in random context text; do
    echo "  $input: $(stat -c %s "$work/$input.bin") -> $(stat -c %s "$work/$input/1.Z")"
done
