#!/usr/bin/env bash
# Installs what is missing, builds the optimised and the sanitizer trees with
# warnings as errors, and runs every test (unit, fuzz for a bounded time,
# end to end) in both, then the kernel and driver tests under the thread
# sanitizer.  The ALSA guest (e2e.alsa_vm, label guest) runs once, in the
# address sanitizer's tree.  Each sanitizer tree is built behind the tests
# of the tree before it.  The failed tests of every tree are listed again
# at the end, each run once more by itself with its output, so that the
# last lines of the log say what failed and whether it fails every time.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
export WREN_WERROR=1
export WREN_FUZZ_SECONDS=${WREN_FUZZ_SECONDS:-6}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# At least four at a time: the end-to-end tests spend most of their time
# waiting on the program, so a small machine runs more of them than it has
# cores.
jobs=$(nproc)
[ "$jobs" -lt 4 ] && jobs=4
status=0
failed=()

# run_tests KIND [CTEST ARGS...]
run_tests() {
  local kind=$1
  shift
  local list="build/$kind/Testing/Temporary/LastTestsFailed.log"
  rm -f "$list"
  ctest --test-dir "build/$kind" --output-on-failure -j "$jobs" "$@" && return 0
  status=1
  if [ -s "$list" ]; then
    local name
    while IFS=: read -r _ name; do failed+=("$kind:$name"); done <"$list"
  else
    failed+=("$kind:(ctest ended without a list)")
  fi
}

# build_behind KIND [TARGET...] builds a tree in the background at the
# lowest priority while tests run: the end-to-end tests spend most of their
# time waiting on the program, and the build takes the processor time they
# leave.  Its output is shown when wait_build has seen it end.
behind=""
build_behind() {
  mkdir -p build
  nice -n 19 tools/build.sh "$@" >"build/$1.log" 2>&1 &
  behind=$!
}
wait_build() {
  local ended=0
  wait "$behind" || ended=$?
  cat "build/$1.log"
  if [ $ended -ne 0 ]; then
    echo "== the $1 build failed"
    exit 1
  fi
}
# Seconds since the last call, for the log.
mark=$SECONDS
took() {
  echo "   ($((SECONDS - mark)) s)"
  mark=$SECONDS
}

echo "== build release"
tools/build.sh release
took
build_behind asan
echo "== test release (all but the ALSA guest)"
run_tests release -LE '^guest$'
took
echo "== build asan (behind the release tests)"
wait_build asan
took
# The real-time kernel, the drivers and playback run threads:
# ThreadSanitizer checks them (the posix timer included) in a tree of their
# own.  Only the test binary and the driver files it loads: the programs are
# not run in this tree, and the binary holds the tests of the threaded code
# alone (tests/CMakeLists.txt names their suites).
build_behind tsan wren_tests
echo "== test asan"
run_tests asan
took
echo "== build tsan (behind the asan tests)"
wait_build tsan
took
echo "== test tsan (kernel, drivers and playback)"
run_tests tsan
took

if [ $status -ne 0 ]; then
  for entry in "${failed[@]}"; do
    kind=${entry%%:*}
    name=${entry#*:}
    echo "== failed in $kind: $name; run again alone:"
    case "$name" in
      "("*) continue ;;
    esac
    if ctest --test-dir "build/$kind" --output-on-failure -R "^${name//./\\.}\$" >"build/$kind/rerun.log" 2>&1; then
      echo "   passed the second time (output of the first run is above)"
    else
      tail -n 60 "build/$kind/rerun.log"
    fi
  done
  echo "== failed: ${failed[*]}"
fi
exit $status
