#!/usr/bin/env bash
# Installs the Debian packages that a task needs, and only those that are missing: a prepared
# machine pays nothing, and a user who is not root is stopped only when something is missing
# (the message names the packages and the command that installs them).
#
#   scripts/deps.sh [GROUP...]     GROUP: --build --tests --bench --fuzz --windows --aarch64
#                                  --all
#                                  (default --all)
#
#   --build   building the library, mavukey.jar and mavukey (what the demo needs)
#   --tests   the test suite: GoogleTest, JUnit 5, clang with its sanitizer runtimes (the ASan,
#             UBSan, TSan and fuzz stages), the package test's dpkg-shlibdeps and unzip, and
#             Google Benchmark (the suite compiles the benchmarks so that they keep building)
#   --bench   running the benchmarks: Google Benchmark, ncompress (the codec's comparison)
#   --fuzz    the fuzz targets: clang and its sanitizer runtimes
#   --windows the Windows build (scripts/windows.sh): the mingw-w64 cross-compilers (POSIX
#             threads), windres and objdump of its binutils, Wine to run the tests, and what it
#             shares with the Linux build (the GoogleTest source, nlohmann-json, CLI11, jni.h)
#   --aarch64 the Linux aarch64 build (scripts/aarch64.sh): the arm64 cross-compilers and
#             binutils, qemu-user to run the tests, JUnit 5 for its Java tests, and what it
#             shares with the Linux build (the GoogleTest source, nlohmann-json, CLI11, the JDK)
#   --all     all of the above but --windows and --aarch64
#
# Each group lists its packages once below; a new group (a cross build's toolchain, say) is
# one more array and one more case.
set -euo pipefail

build_packages=(cmake ninja-build g++ binutils openjdk-17-jdk-headless nlohmann-json3-dev
    libcli11-dev)
test_packages=(googletest libgtest-dev libgmock-dev junit5 clang libclang-rt-14-dev dpkg-dev
    unzip libbenchmark-dev)
bench_packages=(libbenchmark-dev ncompress)
fuzz_packages=(clang libclang-rt-14-dev)
windows_packages=(cmake ninja-build g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
    mingw-w64-tools binutils-mingw-w64-x86-64 wine wine64 googletest nlohmann-json3-dev
    libcli11-dev openjdk-17-jdk-headless)
aarch64_packages=(cmake ninja-build g++-aarch64-linux-gnu binutils-aarch64-linux-gnu
    qemu-user-static googletest nlohmann-json3-dev libcli11-dev openjdk-17-jdk-headless junit5)

usage() {
    sed -n '2,25s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

[ $# -gt 0 ] || set -- --all
wanted=()
for group in "$@"; do
    case $group in
    --build) wanted+=("${build_packages[@]}") ;;
    --tests) wanted+=("${build_packages[@]}" "${test_packages[@]}") ;;
    --bench) wanted+=("${build_packages[@]}" "${bench_packages[@]}") ;;
    --fuzz) wanted+=("${build_packages[@]}" "${fuzz_packages[@]}") ;;
    --windows) wanted+=("${windows_packages[@]}") ;;
    --aarch64) wanted+=("${aarch64_packages[@]}") ;;
    --all)
        wanted+=("${build_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}"
            "${fuzz_packages[@]}")
        ;;
    -h | --help) usage ;;
    *)
        echo "deps.sh: unknown group $group" >&2
        usage
        ;;
    esac
done

missing=()
declare -A seen=()
for p in "${wanted[@]}"; do
    [ -z "${seen[$p]:-}" ] || continue
    seen[$p]=1
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "deps.sh: missing Debian packages for $*: ${missing[*]}" >&2
    echo "deps.sh: install them as root: apt-get install ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
