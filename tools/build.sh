#!/usr/bin/env bash
# Configures and builds into ${QELV_BUILD_DIR:-build}.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QELV_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${QELV_BUILD_TYPE:-RelWithDebInfo} >/dev/null
jobs=$(nproc)
cmake --build "$build" -j "$jobs"
