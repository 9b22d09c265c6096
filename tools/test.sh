#!/usr/bin/env bash
# Installs what is missing, builds, starts the services the tests need, runs every test, stops
# the services. Extra arguments go to ctest (for example: -L foundation).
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
