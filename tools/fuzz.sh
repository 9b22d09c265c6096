#!/usr/bin/env bash
# Builds the fuzz targets as libFuzzer programs with Clang (ASan and UBSan) in the sanitizer build
# folder (${QELV_SAN_BUILD_DIR:-build-san}, shared with tools/sanitize.sh) and runs each over a
# copy of its corpus for ${QELV_FUZZ_SECONDS:-20} seconds, as many at a time as there are cores.
# A crash, leak or sanitizer report fails the run; the input that caused it is kept in the build
# folder. A longer run: QELV_FUZZ_SECONDS=3600 tools/fuzz.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/sanitizers/env.sh"
build=$san_build
seconds=${QELV_FUZZ_SECONDS:-20}

san_configure
mapfile -t entries < <(grep -v '^$' "$build/fuzz-targets.txt" || true)
if ((${#entries[@]} == 0)); then
  echo "fuzz: no fuzz targets"
  exit 0
fi
targets=()
for e in "${entries[@]}"; do targets+=("${e%%=*}"); done
cmake --build "$build" -j "${QELV_JOBS:-$(nproc)}" --target "${targets[@]}"

# One target per core at a time; each is one process over its own copy of its corpus.
jobs=${QELV_JOBS:-$(nproc)}
fuzz_one() {
  local name=$1 corpus=$2 work="$build/fuzz-run/$1"
  rm -rf -- "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -r "$corpus"/. "$work/corpus/"
  echo "fuzz: $name for ${seconds}s over $(ls "$corpus" | wc -l) inputs"
  if ! QT_QPA_PLATFORM=offscreen "$build/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=2048 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1; then
    echo "fuzz: $name FAILED; log $work/log, inputs $work/artifacts/"
    tail -40 "$work/log"
    return 1
  fi
}

status=0
pids=()
for e in "${entries[@]}"; do
  if ((${#pids[@]} >= jobs)); then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
  fuzz_one "${e%%=*}" "${e#*=}" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit $status
