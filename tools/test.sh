#!/usr/bin/env bash
# Installs what is missing, builds the optimised and the sanitizer trees with
# warnings as errors, and runs every test (unit, fuzz for a bounded time,
# end to end) in both, then the kernel and driver tests under the thread
# sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
export WREN_WERROR=1
export WREN_FUZZ_SECONDS=${WREN_FUZZ_SECONDS:-10}
jobs=$(nproc)
status=0
for kind in release asan; do
  echo "== build $kind"
  tools/build.sh "$kind"
  echo "== test $kind"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "build/$kind" --output-on-failure -j "$jobs" || status=1
done
# The real-time kernel, the drivers and playback run threads:
# ThreadSanitizer checks them (the posix timer included) in a tree of their own.
echo "== build tsan"
# Only the test binary and the driver files it loads: the programs are not
# run in this tree.
tools/build.sh tsan wren_tests
echo "== test tsan (kernel, drivers and playback)"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R '^(KClock|KIn|KOut|KSync|KTimeCode|Drivers|DrvLoad|Synth|Play|PlayThreads)\.' || status=1
exit $status
