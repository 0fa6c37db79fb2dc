#!/usr/bin/env bash
# The first native call of a JVM start with the library packed in mavukey.jar (its copy found
# in the per-user cache, as on every start but the first) against the same call with
# -Dcom.mavu.library naming the library file: ROUNDS (default 21) interleaved rounds of JVM
# starts, the median of the rounds' ratios (goal: at most 1.3), with the median times beside it. Two
# caches: the default one in the user's home (~/.cache/mavukey, here under a user.home of the
# benchmark's own), and one that com.mavu.tmpdir names outside the home, whose folder is
# checked for privacy on every start.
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
common=(-Dcom.mavu.runtime=simulator -Djava.library.path="$work/none")
home=(-Duser.home="$work/home")
shared=(-Dcom.mavu.tmpdir="$work/shared")
unset XDG_CACHE_HOME
# The first start of each puts the copy in its cache; it is not counted.
"$java" "${common[@]}" "${home[@]}" -cp "$cp" FirstCall >/dev/null
"$java" "${common[@]}" "${shared[@]}" -cp "$cp" FirstCall >/dev/null
home_times=()
shared_times=()
property_times=()
for ((i = 0; i < rounds; ++i)); do
    home_times+=("$("$java" "${common[@]}" "${home[@]}" -cp "$cp" FirstCall)")
    property_times+=("$("$java" "${common[@]}" -Dcom.mavu.library="$PWD/$library" -cp "$cp" FirstCall)")
    shared_times+=("$("$java" "${common[@]}" "${shared[@]}" -cp "$cp" FirstCall)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Each round's ratio against the -Dcom.mavu.library start of the same round, so that the load of
# a shared machine, which moves all three starts of a round alike, cancels out.
home_ratios=()
shared_ratios=()
for ((i = 0; i < rounds; ++i)); do
    home_ratios+=("$(awk -v a="${home_times[i]}" -v b="${property_times[i]}" 'BEGIN {print a / b}')")
    shared_ratios+=("$(awk -v a="${shared_times[i]}" -v b="${property_times[i]}" 'BEGIN {print a / b}')")
done
awk -v h="$(median "${home_times[@]}")" -v s="$(median "${shared_times[@]}")" \
    -v p="$(median "${property_times[@]}")" -v hr="$(median "${home_ratios[@]}")" \
    -v sr="$(median "${shared_ratios[@]}")" -v n="$rounds" 'BEGIN {
    printf "first native call, %d rounds (medians): -Dcom.mavu.library %d us\n", n, p
    printf "  packed copy from the per-user cache in the home:  %d us, ratio %.2f (goal <= 1.30)\n", h, hr
    printf "  packed copy from a com.mavu.tmpdir outside home:   %d us, ratio %.2f\n", s, sr }'
