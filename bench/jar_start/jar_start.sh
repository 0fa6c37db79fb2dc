#!/usr/bin/env bash
# The first native call of a JVM start with the library packed in mavukey.jar (its copy found
# in the per-user cache, as on every start but the first) against the same call with
# -Dcom.mavu.library naming the library file: ROUNDS (default 21) interleaved pairs of JVM
# starts, the ratio of the medians (goal: at most 1.3), with both medians beside it.
#
#   bash bench/jar_start/jar_start.sh [BUILD_DIR]     (default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
rounds=${ROUNDS:-21}
jar=$build/java/mavukey.jar
library=$build/stripped/libmavuKJni64.so
[ -f "$jar" ] && [ -f "$library" ] || { echo "no $jar or $library: build first" >&2; exit 1; }
java=${JAVA_HOME:+$JAVA_HOME/bin/}java
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
${JAVA_HOME:+$JAVA_HOME/bin/}javac -d "$work/classes" -cp "$jar" bench/jar_start/FirstCall.java
cp=$jar:$work/classes
common=(-Dcom.mavu.runtime=simulator -Djava.library.path="$work/none" -Dcom.mavu.tmpdir="$work/cache")
# The first start puts the copy in the cache; it is not counted.
"$java" "${common[@]}" -cp "$cp" FirstCall >/dev/null
jar_times=()
property_times=()
for ((i = 0; i < rounds; ++i)); do
    jar_times+=("$("$java" "${common[@]}" -cp "$cp" FirstCall)")
    property_times+=("$("$java" "${common[@]}" -Dcom.mavu.library="$PWD/$library" -cp "$cp" FirstCall)")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
jar_median=$(median "${jar_times[@]}")
property_median=$(median "${property_times[@]}")
awk -v j="$jar_median" -v p="$property_median" -v n="$rounds" 'BEGIN {
    printf "first native call, median of %d starts: packed copy from the cache %d us, " \
           "-Dcom.mavu.library %d us: ratio %.2f (goal <= 1.30)\n", n, j, p, j / p }'
