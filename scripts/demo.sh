#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo on the built-in box simulator: the
# context file of two boxes, an update for them, its execution, and the boxes after
# (java/examples/RemoteDemo.java). Installs only what building the products needs (scripts/
# deps.sh --build) and builds no tests.
set -euo pipefail
cd "$(dirname "$0")/.."
MAVUKEY_DEPS=--build bash scripts/build.sh
build=${BUILD_DIR:-build}
if [ -z "${JAVA_HOME:-}" ] && [ -d /usr/lib/jvm/java-17-openjdk-amd64 ]; then
    export JAVA_HOME=/usr/lib/jvm/java-17-openjdk-amd64
fi
java=${JAVA_HOME:+$JAVA_HOME/bin/}java
demo_dir="$build/demo"
rm -rf "$demo_dir"
mkdir -p "$demo_dir"
# The built-in default box set, not a state file or a runtime library of the environment;
# chosen by name, so the library does not warn that nothing chose a runtime.
unset MAVUKEY_SIM_FILE
export MAVUKEY_RUNTIME=simulator
"$java" -Xcheck:jni -cp "$build/java/mavukey.jar" \
    -Dmavukey.tool="$build/tools/mavukey" -Dmavukey.demo.dir="$demo_dir" \
    java/examples/RemoteDemo.java
