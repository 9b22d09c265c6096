#!/usr/bin/env bash
# Installs what is missing, builds, starts the services the tests need (a private MariaDB server,
# registered as an ODBC data source in private odbcinst.ini/odbc.ini files), runs every test, runs
# them again under sanitizers (tools/sanitize.sh, whose build compiles beside the tests), fuzzes
# every fuzz target for a while (tools/fuzz.sh) and stops the services. Extra arguments go to
# ctest (for example: -L foundation) and skip the sanitizer runs and the fuzzing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QELV_BUILD_DIR:-$root/build}

"$root/tools/bootstrap.sh"
"$root/tools/build.sh"

svc=$(mktemp -d /tmp/qelv-services.XXXXXX)
san_pid=
cleanup() {
  if [[ -n $san_pid ]]; then kill -- -"$san_pid" 2>/dev/null || true; fi
  "$root/tools/services/mariadb.sh" stop "$svc/mariadb" || true
  rm -rf -- "$svc"
}
trap cleanup EXIT
# A server that cannot start stops the run here, with the reason the script printed.
services_env=$(QELV_MARIADB_SCRATCH=1 "$root/tools/services/mariadb.sh" start "$svc/mariadb") || {
  echo "test: the MariaDB server of the tests did not start; no test was run" >&2
  exit 1
}
eval "$services_env"
# A test that needs the server fails, instead of skipping, when it cannot reach it.
export QELV_TESTS_REQUIRE_SERVICES=1

# A whole run (no ctest arguments) also runs the sanitizer builds and the libFuzzer build over
# every corpus. The AddressSanitizer build compiles while the tests below run, which wait on the
# database and on files much of the time; its output goes to a log, shown when it fails.
if (($# == 0)); then
  san_log=$build/sanitize-build.log
  echo "test: the sanitizer build runs beside the tests (log: $san_log)"
  # In a process group of its own, so that a failed run stops the compilers too.
  setsid "$root/tools/sanitize.sh" build >"$san_log" 2>&1 &
  san_pid=$!
fi

# Twice as many entries as cores: the tests wait on the database server, their worker threads
# and files much of the time, and a core left idle then goes to other work on the machine.
test_jobs=${QELV_TEST_JOBS:-$((2 * $(nproc)))}
cd "$build"
ctest --output-on-failure -j "$test_jobs" "$@"
if (($# == 0)); then
  if ! wait "$san_pid"; then
    san_pid=
    echo "test: the sanitizer build failed:"
    tail -n 60 "$san_log"
    exit 1
  fi
  san_pid=
  "$root/tools/sanitize.sh"
  "$root/tools/fuzz.sh"
fi
