#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the fuzzers and the benchmarks need.
# Runs apt-get only when something is missing, so a prepared machine pays nothing.
# --windows installs what the Windows build needs instead: the mingw-w64 cross-compilers
# (POSIX threads), windres and objdump of its binutils, Wine to run the tests, and the sources
# and headers it shares with the Linux build (GoogleTest, nlohmann-json, CLI11, the JDK's jni.h).
set -euo pipefail
if [ "${1:-}" = --windows ]; then
    packages=(
        cmake ninja-build
        g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
        binutils-mingw-w64-x86-64
        wine wine64
        googletest nlohmann-json3-dev libcli11-dev openjdk-17-jdk-headless
    )
else
packages=(
    cmake ninja-build g++ clang libclang-rt-14-dev
    openjdk-17-jdk-headless junit5
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    nlohmann-json3-dev libcli11-dev
    ncompress
)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages: ${missing[*]} (run as root to install them)" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
