#!/usr/bin/env bash
# scripts/deps.sh as a user who is not root on a machine that lacks every package (stand-ins
# for dpkg-query and id on PATH): each group asks for its own packages and no others, and
# nothing is installed.
#
#   check_deps.sh SOURCE WORK
set -euo pipefail
source=$1 work=$2
rm -rf "$work"
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho 1000\n' >"$work/bin/id"
printf '#!/bin/sh\necho "apt-get must not run" >&2\nexit 3\n' >"$work/bin/apt-get"
chmod +x "$work/bin/"*

fail() {
    echo "FAILED: $*" >&2
    exit 1
}
# asks GROUP "PACKAGES WANTED" "PACKAGES NOT WANTED"
asks() {
    local group=$1 status=0 out
    out=$(PATH="$work/bin:$PATH" bash "$source/scripts/deps.sh" "$group" 2>&1) || status=$?
    [ "$status" = 1 ] || fail "deps.sh $group exited $status: $out"
    local line
    line=$(grep '^deps.sh: missing Debian packages' <<<"$out") ||
        fail "deps.sh $group names no missing packages: $out"
    for p in $2; do
        [[ " ${line##*: } " == *" $p "* ]] || fail "deps.sh $group does not ask for $p: $line"
    done
    for p in $3; do
        [[ " ${line##*: } " != *" $p "* ]] || fail "deps.sh $group asks for $p: $line"
    done
    grep -q "apt-get install" <<<"$out" || fail "deps.sh $group gives no install command: $out"
    echo "$group: ${line##*: }"
}
build="cmake ninja-build g++ binutils openjdk-17-jdk-headless nlohmann-json3-dev libcli11-dev junit5"
package="dpkg-dev file binutils"
asks --build "$build" "googletest libgtest-dev clang libbenchmark-dev ncompress dpkg-dev file maven"
asks --package "$package" "cmake g++ openjdk-17-jdk-headless googletest lintian maven"
asks --tests "$build googletest libgtest-dev junit5 clang libclang-rt-14-dev $package unzip lintian maven libmaven-compiler-plugin-java libmaven-resources-plugin-java libmaven-install-plugin-java" "ncompress debootstrap"
asks --bench "$build libbenchmark-dev ncompress" "googletest clang"
asks --fuzz "$build clang libclang-rt-14-dev" "googletest ncompress"
asks --fresh "debootstrap" "cmake g++ googletest"
asks --all "$build googletest junit5 clang libbenchmark-dev ncompress $package lintian maven debootstrap" "wine g++-mingw-w64-x86-64-posix g++-aarch64-linux-gnu qemu-user-static"
asks --windows "g++-mingw-w64-x86-64-posix wine" "ncompress junit5 libbenchmark-dev"
asks --aarch64 "g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user-static googletest junit5 openjdk-17-jdk-headless" "wine clang ncompress libbenchmark-dev"
# A group that is not known is a usage error.
status=0
PATH="$work/bin:$PATH" bash "$source/scripts/deps.sh" --nothing >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "deps.sh --nothing exited $status, not 2"
echo "deps.sh: 10 cases passed"
