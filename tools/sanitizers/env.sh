# Sourced by tools/sanitize.sh and tools/fuzz.sh: the sanitizer build's folder and configuration
# and the runtime options of its programs.
san_build=${QELV_SAN_BUILD_DIR:-$root/build-san}
san_configure() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$san_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQELV_FUZZ=ON >/dev/null
}
# Freed memory is held back 64 MB deep (256 by default) before it is used again: a use after
# free of a block freed shortly before is still caught, and the suites that allocate large
# tables spend a third less time faulting in fresh pages.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:quarantine_size_mb=64
export LSAN_OPTIONS=suppressions=$root/tools/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
