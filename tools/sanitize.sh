#!/usr/bin/env bash
# The test suite under sanitizers, built with Clang in folders of their own:
#  - ${QELV_SAN_BUILD_DIR:-build-san}: AddressSanitizer (leaks included) and
#    UndefinedBehaviorSanitizer on everything, and every test run there but the long suites'
#    repeats through the ODBC back-end (see below). Leaks inside fontconfig are suppressed
#    (tools/sanitizers/lsan.supp), nothing else. Its fuzz targets are libFuzzer programs, which
#    tools/fuzz.sh runs; they and the libraries they link alone carry the coverage hooks.
#  - ${QELV_TSAN_BUILD_DIR:-build-tsan}: ThreadSanitizer on the suites that use threads, where its
#    runtime starts (if it needs address randomisation off, the suites run under setarch -R; if
#    it cannot start at all, they are skipped with a note). Only glibc's time-zone state is
#    suppressed (tools/sanitizers/tsan.supp).
# The MariaDB test server of tools/test.sh is used when its environment is set, else one is
# started here. Extra arguments go to both ctest runs. "sanitize.sh build" only configures and
# builds the AddressSanitizer folder (tools/test.sh runs it beside the normal build's tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/sanitizers/env.sh"
tsan_build=${QELV_TSAN_BUILD_DIR:-$root/build-tsan}
jobs=${QELV_JOBS:-$(nproc)}
# Test entries at once: one per core. Under the sanitizers the entries spend their time on the
# processor rather than waiting on the database: with twice the cores, as tools/test.sh runs the
# normal build, and the ThreadSanitizer build compiling beside them, the longest entry took 320 s
# on eight cores, half its time limit; one per core, 90 s, and the whole run was shorter.
test_jobs=${QELV_TEST_JOBS:-$(nproc)}

# The suites whose own code runs threads: concurrent buffers, shared globals, connections and
# key generation, the bureau test server under the transport and the exchange. Left out: suites
# whose threads talk through Qt's event queue or share Qt's implicitly shared data across a
# QThread (platform_tests, tolvarui_tests, shell_tests): Qt's own locks are invisible to
# ThreadSanitizer unless Qt is built with it, so it reports races inside Qt (and the shell's
# suite stops the runtime itself).
tsan_tests=(core_tests paramstore_tests conduit_tests keystone_db_tests arcanum_tests
  transport_tests exchange_e2e_tests)

asan_build() {
  echo "sanitize: AddressSanitizer and UndefinedBehaviorSanitizer build in $san_build"
  san_configure
  cmake --build "$san_build" -j "$jobs"
}
if [[ ${1:-} == build ]]; then
  asan_build
  exit 0
fi

svc=
tsan_pid=
cleanup() {
  if [[ -n $tsan_pid ]]; then kill -- -"$tsan_pid" 2>/dev/null || true; fi
  if [[ -n $svc ]]; then
    "$root/tools/services/mariadb.sh" stop "$svc/mariadb" || true
    rm -rf -- "$svc"
  fi
}
trap cleanup EXIT
if [[ -z ${QELV_TEST_MYSQL_HOST:-} ]]; then
  svc=$(mktemp -d /tmp/qelv-services.XXXXXX)
  # A server that cannot start stops the run here, with the reason the script printed.
  services_env=$(QELV_MARIADB_SCRATCH=1 "$root/tools/services/mariadb.sh" start "$svc/mariadb") || {
    echo "sanitize: the MariaDB server of the tests did not start; no test was run" >&2
    exit 1
  }
  eval "$services_env"
  # A test that needs the server fails, instead of skipping, when it cannot reach it.
  export QELV_TESTS_REQUIRE_SERVICES=1
fi

asan_build

# The ODBC repeats of the long suites (entries <suite>_odbc_<n>: declaration, wisterly_core,
# exchange_e2e) run in the normal build only: they run this project's code as their MariaDB runs
# do, and the ODBC back-end's own suites (conduit, keystone, locale) run here.
(cd "$san_build" && ctest --output-on-failure -j "$test_jobs" -E '_odbc_[0-9]+$' "$@")

# The ThreadSanitizer build, after the AddressSanitizer tests; its output goes to a log, shown
# when it fails.
echo "sanitize: ThreadSanitizer build in $tsan_build"
CC=clang CXX=clang++ cmake -S "$root" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQELV_SANITIZE=thread >/dev/null
tsan_log=$tsan_build/build.log
setsid cmake --build "$tsan_build" -j "$jobs" --target "${tsan_tests[@]}" >"$tsan_log" 2>&1 &
tsan_pid=$!

if ! wait "$tsan_pid"; then
  tsan_pid=
  echo "sanitize: the ThreadSanitizer build failed:"
  tail -n 60 "$tsan_log"
  exit 1
fi
tsan_pid=
probe=$tsan_build/tsan-probe
printf '#include <thread>\nint main() { std::thread([] {}).join(); }\n' >"$probe.cpp"
clang++ -fsanitize=thread -o "$probe" "$probe.cpp"
run=()
if ! "$probe" >/dev/null 2>&1; then
  if setarch "$(uname -m)" -R "$probe" >/dev/null 2>&1; then
    run=(setarch "$(uname -m)" -R)
  else
    echo "sanitize: the ThreadSanitizer runtime cannot start here; thread suites skipped"
    exit 0
  fi
fi
# A long suite is registered as several entries, <suite>_1 ... <suite>_n (qelv_add_test's SHARDS).
pattern="^($(
  IFS='|'
  echo "${tsan_tests[*]}"
))(_[0-9]+)?\$"
export TSAN_OPTIONS=suppressions=$root/tools/sanitizers/tsan.supp:second_deadlock_stack=1
(cd "$tsan_build" && "${run[@]}" ctest --output-on-failure -j "$test_jobs" -R "$pattern" "$@")
