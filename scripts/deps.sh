#!/usr/bin/env bash
# Installs the Debian packages that a task needs, and only those that are missing: a prepared
# machine pays nothing, and a user who is not root is stopped only when something is missing
# (the message names the packages and the command that installs them).
#
#   scripts/deps.sh [GROUP...]     GROUP: --build --package --tests --bench --fuzz --fresh
#                                  --windows --aarch64 --all (default --all)
#
#   --build   building the library, mavukey.jar, mavukey-junit.jar (JUnit 5's API) and
#             mavukey (what the demo and the package need)
#   --package the Debian package, (cd build && cpack -G DEB): dpkg-shlibdeps (dpkg-dev), which
#             finds its Depends, and file, with which CPack finds the binaries
#   --tests   the test suite: GoogleTest, JUnit 5, clang with its sanitizer runtimes (the ASan,
#             UBSan, TSan and fuzz stages), the package tests' packaging group, unzip, lintian
#             and Maven with the plugins that build a small project offline, and Google
#             Benchmark (the suite compiles the benchmarks so that they keep building)
#   --bench   running the benchmarks: Google Benchmark, ncompress (the codec's comparison)
#   --fuzz    the fuzz targets: clang and its sanitizer runtimes
#   --fresh   the fresh-machine stage (scripts/fresh-machine.sh): debootstrap
#   --windows the Windows build (scripts/windows.sh): the mingw-w64 cross-compilers (POSIX
#             threads), windres and objdump of its binutils, Wine to run the tests, and what it
#             shares with the Linux build (the GoogleTest source, nlohmann-json, RapidJSON,
#             CLI11, jni.h)
#   --aarch64 the Linux aarch64 build (scripts/aarch64.sh): the arm64 cross-compilers and
#             binutils, qemu-user to run the tests, JUnit 5 for its Java tests, and what it
#             shares with the Linux build (the GoogleTest source, nlohmann-json, RapidJSON,
#             CLI11, the JDK)
#   --all     all of the above but --windows and --aarch64
#
# Each group lists its packages once below; a new group (a cross build's toolchain, say) is
# one more array and one more case.
set -euo pipefail

build_packages=(cmake ninja-build g++ binutils openjdk-17-jdk-headless nlohmann-json3-dev
    rapidjson-dev libcli11-dev junit5)
package_packages=(dpkg-dev file binutils)
test_packages=(googletest libgtest-dev libgmock-dev junit5 clang libclang-rt-14-dev
    "${package_packages[@]}" unzip lintian maven libmaven-compiler-plugin-java
    libmaven-resources-plugin-java libmaven-install-plugin-java libbenchmark-dev)
bench_packages=(libbenchmark-dev ncompress)
fuzz_packages=(clang libclang-rt-14-dev)
fresh_packages=(debootstrap)
windows_packages=(cmake ninja-build g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
    mingw-w64-tools binutils-mingw-w64-x86-64 wine wine64 googletest nlohmann-json3-dev
    rapidjson-dev libcli11-dev openjdk-17-jdk-headless)
aarch64_packages=(cmake ninja-build g++-aarch64-linux-gnu binutils-aarch64-linux-gnu
    qemu-user-static googletest nlohmann-json3-dev rapidjson-dev libcli11-dev
    openjdk-17-jdk-headless junit5)

usage() {
    sed -n '2,31s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

[ $# -gt 0 ] || set -- --all
wanted=()
for group in "$@"; do
    case $group in
    --build) wanted+=("${build_packages[@]}") ;;
    --package) wanted+=("${package_packages[@]}") ;;
    --tests) wanted+=("${build_packages[@]}" "${test_packages[@]}") ;;
    --bench) wanted+=("${build_packages[@]}" "${bench_packages[@]}") ;;
    --fuzz) wanted+=("${build_packages[@]}" "${fuzz_packages[@]}") ;;
    --fresh) wanted+=("${fresh_packages[@]}") ;;
    --windows) wanted+=("${windows_packages[@]}") ;;
    --aarch64) wanted+=("${aarch64_packages[@]}") ;;
    --all)
        wanted+=("${build_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}"
            "${fuzz_packages[@]}" "${fresh_packages[@]}")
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
