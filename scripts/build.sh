#!/usr/bin/env bash
# Configures and builds into BUILD_DIR (default: build). Extra arguments go to cmake.
# MAVUKEY_DEPS: the groups of scripts/deps.sh to install first (default --build --tests);
# with --build alone only the products are configured (no tests, no benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."
read -r -a groups <<<"${MAVUKEY_DEPS:---build --tests}"
bash scripts/deps.sh "${groups[@]}"
# Stated each time: a build folder configured for the demo gets its tests back (arguments
# given to this script come later and win).
products=(-DMAVUKEY_TESTS=ON)
if [ "${groups[*]}" = "--build" ]; then
    products=(-DMAVUKEY_TESTS=OFF -DMAVUKEY_BENCH=OFF)
fi
build=${BUILD_DIR:-build}
# The Debian JDK that deps.sh installs, whatever else the machine carries.
if [ -z "${JAVA_HOME:-}" ] && [ -d /usr/lib/jvm/java-17-openjdk-amd64 ]; then
    export JAVA_HOME=/usr/lib/jvm/java-17-openjdk-amd64
fi
cmake -S . -B "$build" -G Ninja "${products[@]}" "$@" >/dev/null
cmake --build "$build"
