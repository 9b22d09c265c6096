#!/usr/bin/env bash
# Configures and builds into ${QELV_BUILD_DIR:-build}: everything, or the targets given as
# arguments (tools/run.sh builds the target "programs").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QELV_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${QELV_BUILD_TYPE:-RelWithDebInfo} >/dev/null
# Ninja's moc steps track only the headers they saw last time: a header added by a globbed
# source list would be missed. Dropping their stamps makes them re-scan (moc keeps a parse cache).
if [[ -d $build ]]; then
  find "$build" -path '*_autogen/timestamp' -delete
fi
jobs=${QELV_JOBS:-$(nproc)}
if (($#)); then
  cmake --build "$build" -j "$jobs" --target "$@"
else
  cmake --build "$build" -j "$jobs"
fi
