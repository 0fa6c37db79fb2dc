#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
# A short run of every fuzz target (clang, sanitizers); MAVUKEY_FUZZ_SECONDS=0 skips it.
if [ "${MAVUKEY_FUZZ_SECONDS:-5}" != 0 ]; then
    bash scripts/fuzz.sh "${MAVUKEY_FUZZ_SECONDS:-5}"
fi
