#!/usr/bin/env bash
# The first native call of a JVM start with the library packed in mavukey.jar (its copy found
# in the per-user cache, as on every start but the first) against the same call with
# -Dcom.mavu.library naming the library file: ROUNDS (default 21) interleaved rounds of JVM
# starts, the median of the rounds' ratios (goal: at most 1.3) with their first and third
# quartiles, and the median times beside them. Three caches: the default one in the user's home
# (~/.cache/mavukey, here under a user.home of the benchmark's own), one that XDG_CACHE_HOME
# names (inside that home), and one that com.mavu.tmpdir names outside the home, whose folder
# is checked for privacy on every start.
#
#   bash bench/jar_start/jar_start.sh [BUILD_DIR]     (default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
rounds=${ROUNDS:-21}
jar=$build/java/mavukey.jar
library=$build/stripped/libmavuKJni64.so
[ -f "$jar" ] && [ -f "$library" ] || { echo "no $jar or $library: build first" >&2; exit 1; }
library=$(realpath "$library")
java=${JAVA_HOME:+$JAVA_HOME/bin/}java
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
${JAVA_HOME:+$JAVA_HOME/bin/}javac -d "$work/classes" -cp "$jar" bench/jar_start/FirstCall.java
cp=$jar:$work/classes
common=(-Dcom.mavu.runtime=simulator -Djava.library.path="$work/none")
home=(-Duser.home="$work/home")
shared=(-Dcom.mavu.tmpdir="$work/shared")
unset XDG_CACHE_HOME
xdg=(env XDG_CACHE_HOME="$work/home/xdg-cache")
# The first start of each puts the copy in its cache; it is not counted.
"$java" "${common[@]}" "${home[@]}" -cp "$cp" FirstCall >/dev/null
"${xdg[@]}" "$java" "${common[@]}" "${home[@]}" -cp "$cp" FirstCall >/dev/null
"$java" "${common[@]}" "${shared[@]}" -cp "$cp" FirstCall >/dev/null
[ -d "$work/home/xdg-cache/mavukey" ] || { echo "XDG_CACHE_HOME was not followed" >&2; exit 1; }
home_times=()
xdg_times=()
shared_times=()
property_times=()
for ((i = 0; i < rounds; ++i)); do
    home_times+=("$("$java" "${common[@]}" "${home[@]}" -cp "$cp" FirstCall)")
    property_times+=("$("$java" "${common[@]}" -Dcom.mavu.library="$library" -cp "$cp" FirstCall)")
    xdg_times+=("$("${xdg[@]}" "$java" "${common[@]}" "${home[@]}" -cp "$cp" FirstCall)")
    shared_times+=("$("$java" "${common[@]}" "${shared[@]}" -cp "$cp" FirstCall)")
done
# The median, first and third quartile of numbers (nearest rank).
quartiles() {
    printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {
        print a[int((NR+1)/2)], a[int((NR+3)/4)], a[int((3*NR+1)/4)] }'
}
median() { quartiles "$@" | cut -d' ' -f1; }
# Each round's ratio against the -Dcom.mavu.library start of the same round, so that the load of
# a shared machine, which moves all the starts of a round alike, cancels out.
ratios() {
    local -n times=$1
    for ((i = 0; i < rounds; ++i)); do
        awk -v a="${times[i]}" -v b="${property_times[i]}" 'BEGIN {print a / b}'
    done
}
row() {
    local -n times=$2
    read -r m q1 q3 < <(quartiles $(ratios "$2"))
    printf '  %-52s %6d us, ratio %.2f (%.2f-%.2f)%s\n' "$1" "$(median "${times[@]}")" \
        "$m" "$q1" "$q3" "$3"
}
printf 'first native call, %d rounds (medians; ratios with their quartiles): -Dcom.mavu.library %d us\n' \
    "$rounds" "$(median "${property_times[@]}")"
row "packed copy from the per-user cache in the home:" home_times " (goal <= 1.30)"
row "the same under an XDG_CACHE_HOME in the home:" xdg_times ""
row "packed copy from a com.mavu.tmpdir outside home:" shared_times ""
