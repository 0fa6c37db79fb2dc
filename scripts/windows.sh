#!/usr/bin/env bash
# The Windows x64 build, cross-compiled with mingw-w64 and tested under Wine.
#
#   bash scripts/windows.sh build   installs what is missing (deps.sh --windows) and builds
#                                   build-windows/: bridge/mavuKJni64.dll, tools/mavukey.exe
#                                   and the test programs
#   bash scripts/windows.sh test    runs every test of build-windows through Wine
#   bash scripts/windows.sh         both
#
# The tests run in a private Wine prefix (build-windows/wine) with one wineserver kept running
# for the whole CTest run (started here, stopped here, also on failure): without it every test
# process pays seconds of Wine start-up. WINDOWS_BUILD_DIR names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${WINDOWS_BUILD_DIR:-build-windows}
case $build in
    /*) ;;
    *) build=$root/$build ;;
esac
what=${1:-all}
jobs=$(nproc)

wine_server() {
    if [ -x /usr/lib/wine/wineserver64 ]; then
        echo /usr/lib/wine/wineserver64
    else
        command -v wineserver
    fi
}

# The private prefix (created on first use) and the settings of every Wine run, the same as
# the toolchain file gives the tests (cmake/mingw-w64-x86_64.cmake).
wine_environment() {
    export WINEPREFIX=$build/wine
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEARCH=win64
    server=$(wine_server)
    wine=/usr/lib/wine/wine64
    [ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "-- creating the Wine prefix $WINEPREFIX"
        mkdir -p "$build"
        "$wine" wineboot --init >/dev/null 2>&1 || true
        "$server" -w
    fi
}

do_build() {
    bash scripts/deps.sh --windows
    if [ -z "${JAVA_HOME:-}" ] && [ -d /usr/lib/jvm/java-17-openjdk-amd64 ]; then
        export JAVA_HOME=/usr/lib/jvm/java-17-openjdk-amd64
    fi
    # The build runs the tool once (its manual page) through Wine: in the private prefix too.
    wine_environment
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        >/dev/null
    cmake --build "$build"
}

do_test() {
    wine_environment
    # A server left running on this private prefix (an interrupted run) is ended first.
    "$server" -k 2>/dev/null || true
    "$server" -w 2>/dev/null || true
    "$server" -p
    # Wine's own background processes (services, devices) start with the first program and
    # live as long as the server: started here with nothing of CTest's open, so that no test's
    # output pipe stays held by them.
    "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
    # Stop this prefix's server whatever happens below.
    trap '"$server" -k 2>/dev/null || true; "$server" -w 2>/dev/null || true' EXIT
    local status=0
    # A test that fails is run once more: under load Wine now and then fails to start or to
    # report a process (seen about once in a thousand runs, never twice in a row); a real
    # failure fails both times, and the first failure's output stays in the log above. A test
    # that hangs (a Wine process that never reports its end) is stopped after 600 s and counts
    # as a failure, so that the stage ends either way.
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --repeat until-pass:2 --timeout 600 \
        || status=$?
    "$server" -k 2>/dev/null || true
    "$server" -w 2>/dev/null || true
    trap - EXIT
    if [ $status -ne 0 ]; then
        echo "FAILED: the Windows tests under Wine ($build)" >&2
        exit $status
    fi
}

case $what in
    build) do_build ;;
    test) do_test ;;
    all) do_build; do_test ;;
    *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac
