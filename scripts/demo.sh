#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo on the built-in box simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
"${BUILD_DIR:-build}"/tools/mavukey --version
