#!/usr/bin/env bash
# The Linux aarch64 build, cross-compiled with g++-aarch64-linux-gnu and tested under
# qemu-user in a real arm64 JVM.
#
#   bash scripts/aarch64.sh build      installs what is missing (deps.sh --aarch64), unpacks
#                                      the arm64 JVM root and builds build-aarch64/: the
#                                      library, mavukey, the jar and every test
#   bash scripts/aarch64.sh test       runs every test of build-aarch64 under qemu-user
#   bash scripts/aarch64.sh jar JAR    checks a shipped jar (the normal build's, carrying
#                                      this build's library) in the arm64 JVM: `java -jar`
#                                      loads native/linux-aarch64/, and the Java tests pass
#                                      against that jar with -Xcheck:jni
#   bash scripts/aarch64.sh            build and test
#
# The arm64 JVM root (build-aarch64/jvm-root): Debian's openjdk-17-jre-headless for arm64 and
# the libraries it needs, downloaded by apt with a private state and cache under
# build-aarch64/apt (arm64 as its only architecture, the machine's sources and keys) and
# unpacked with dpkg-deb -x. Nothing is installed: the machine's dpkg and its list of
# architectures stay as they are.
#
# The tests run in a user namespace of their own (unshare -Urm) with a private binfmt_misc
# where qemu-aarch64-static is registered for arm64 ELF files (flag F: the emulator is opened
# once, at registration), so that every arm64 program a test starts (the tool, a child JVM, a
# worker test) runs as on an arm64 machine; the machine's own binfmt_misc is not touched.
# A kernel that refuses a private binfmt_misc (before Linux 6.7) gets the tests run directly:
# CTest starts each test program through the emulator, the test support starts child programs
# through the same emulator, and only the Java tests that start a JVM from Java fail.
# AARCH64_BUILD_DIR names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${AARCH64_BUILD_DIR:-build-aarch64}
case $build in
    /*) ;;
    *) build=$root/$build ;;
esac
what=${1:-all}
jobs=$(nproc)
jvm_root=$build/jvm-root
qemu=/usr/bin/qemu-aarch64-static

# The JRE and its closure of dependencies (without recommendations), downloaded once.
unpack_jvm_root() {
    if [ -f "$jvm_root/.unpacked" ]; then
        return
    fi
    local apt=$build/apt
    local options=(-q -o "Dir::State=$apt/state" -o "Dir::State::status=$apt/status"
        -o "Dir::Cache=$apt/cache" -o APT::Architecture=arm64 -o APT::Architectures::=arm64
        -o APT::Install-Recommends=0)
    echo "-- unpacking an arm64 JVM into $jvm_root"
    mkdir -p "$apt/state/lists/partial" "$apt/cache/archives/partial"
    # No package counts as installed: the download is the JRE's whole closure.
    : >"$apt/status"
    apt-get "${options[@]}" update >/dev/null
    apt-get "${options[@]}" install --download-only -y openjdk-17-jre-headless >/dev/null
    rm -rf "$jvm_root"
    mkdir -p "$jvm_root"
    local package count=0
    for package in "$apt"/cache/archives/*.deb; do
        dpkg-deb -x "$package" "$jvm_root"
        count=$((count + 1))
    done
    "$qemu" -L "$jvm_root" "$jvm_root"/usr/lib/jvm/java-17-openjdk-arm64/bin/java -version
    echo "-- $count packages unpacked"
    touch "$jvm_root/.unpacked"
}

do_build() {
    bash scripts/deps.sh --aarch64
    if [ -z "${JAVA_HOME:-}" ] && [ -d /usr/lib/jvm/java-17-openjdk-amd64 ]; then
        export JAVA_HOME=/usr/lib/jvm/java-17-openjdk-amd64
    fi
    unpack_jvm_root
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
        -DMAVUKEY_AARCH64_JVM_ROOT="$jvm_root" "$@" >/dev/null
    cmake --build "$build"
}

# Runs the command in the private binfmt namespace, or directly where the kernel refuses one.
# Programs started there find the arm64 loader and libraries in the JVM root.
in_arm64_namespace() {
    export QEMU_LD_PREFIX=$jvm_root
    local magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
    local mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    local register="mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc &&
        printf '%s' ':mavukey-aarch64:M::$magic:$mask:$qemu:F' >/proc/sys/fs/binfmt_misc/register"
    if unshare -Urm sh -c "$register" 2>/dev/null; then
        unshare -Urm sh -c "$register && exec \"\$@\"" sh "$@"
    else
        echo "-- no private binfmt_misc on this kernel: arm64 programs run through $qemu" \
            "only where CTest or the test support starts them" >&2
        "$@"
    fi
}

do_test() {
    local status=0
    in_arm64_namespace ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@" || status=$?
    if [ $status -ne 0 ]; then
        echo "FAILED: the aarch64 tests under qemu-user ($build)" >&2
        exit $status
    fi
}

# The shipped jar in the arm64 JVM.
do_jar() {
    local jar=${1:?usage: $0 jar JAR}
    case $jar in
        /*) ;;
        *) jar=$root/$jar ;;
    esac
    local java=$jvm_root/usr/lib/jvm/java-17-openjdk-arm64/bin/java out status=0
    local tmp=$build/tmp/shipped-jar
    rm -rf "$tmp"
    mkdir -p "$tmp/empty-library-path"
    out=$(cd "$tmp" && env -u LD_LIBRARY_PATH -u MAVUKEY_SIM_FILE -u MAVUKEY_RUNTIME \
        "$qemu" -L "$jvm_root" "$java" -Xcheck:jni -Djava.library.path="$tmp/empty-library-path" \
        -Dcom.mavu.tmpdir="$tmp" -jar "$jar" 2>&1) || status=$?
    echo "$out"
    if [ $status -ne 0 ] || ! grep -q '^loaded from: packed in the jar (/native/linux-aarch64/libmavuKJni64.so)' <<<"$out" ||
        grep -Eq 'WARNING in native method|FATAL ERROR' <<<"$out"; then
        echo "FAILED: java -jar $jar in the arm64 JVM did not load native/linux-aarch64/" >&2
        exit 1
    fi
    # The Java tests of this build, against the shipped jar.
    cmake "$build" -DMAVUKEY_TESTED_JAR="$jar" >/dev/null
    cmake --build "$build"
    status=0
    in_arm64_namespace ctest --test-dir "$build" --output-on-failure -j "$jobs" -R '^java\.' || status=$?
    cmake "$build" -DMAVUKEY_TESTED_JAR= >/dev/null
    if [ $status -ne 0 ]; then
        echo "FAILED: the Java tests in the arm64 JVM against $jar" >&2
        exit $status
    fi
}

case $what in
    build) shift; do_build "$@" ;;
    test) shift; do_test "$@" ;;
    jar) shift; do_jar "$@" ;;
    all) do_build; do_test ;;
    *) echo "usage: $0 [build|test|jar JAR]" >&2; exit 2 ;;
esac
