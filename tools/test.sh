#!/usr/bin/env bash
# Installs what is missing, builds, starts the services the tests need, runs every test, stops
# the services, then fuzzes every fuzz target for a while (tools/fuzz.sh). Extra arguments go to
# ctest (for example: -L foundation) and skip the fuzzing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QELV_BUILD_DIR:-$root/build}

"$root/tools/bootstrap.sh"
"$root/tools/build.sh"

svc=$(mktemp -d /tmp/qelv-services.XXXXXX)
cleanup() { "$root/tools/services/mariadb.sh" stop "$svc/mariadb" || true; rm -rf -- "$svc"; }
trap cleanup EXIT
eval "$("$root/tools/services/mariadb.sh" start "$svc/mariadb")"

cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
# A whole run (no ctest arguments) also runs the libFuzzer build over every corpus.
if (($# == 0)); then
  "$root/tools/fuzz.sh"
fi
