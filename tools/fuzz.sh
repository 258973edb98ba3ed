#!/usr/bin/env bash
# Builds the fuzz targets for clang's libFuzzer and runs them: coverage-guided
# fuzzing of every reader of outside input, under the address and
# undefined-behaviour sanitizers.  The ordinary test command runs the same
# targets with a small blind mutation driver instead; this finds deeper cases.
#
#   tools/fuzz.sh [SECONDS] [NAME...]
#
# SECONDS is the time per target (default 60); NAME is a target such as
# workfile_fuzz (default: every tests/fuzz/*_fuzz.cpp).  The build tree is
# build/libfuzzer.  Each run starts from a fresh copy of the checked-in corpus
# tests/fuzz/corpus/NAME in build/libfuzzer/corpus/NAME, so the inputs
# libFuzzer adds never touch the source tree; a crashing input is written to
# build/libfuzzer/crashes/.  The exit status is non-zero when a target failed.
# clang and its runtime libraries are installed with apt-get when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for src in tests/fuzz/*_fuzz.cpp; do names+=("$(basename "$src" .cpp)"); done
fi

missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

tree=build/libfuzzer
# The library gets coverage hooks too (fuzzer-no-link), so that libFuzzer
# sees the paths taken inside the readers, not only in the targets.
sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DWREN_LIBFUZZER=ON \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
ninja -C "$tree" ${NINJA_FLAGS:-} "${names[@]}"

status=0
mkdir -p "$tree/crashes"
for name in "${names[@]}"; do
  corpus="$tree/corpus/$name"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  cp -r "tests/fuzz/corpus/$name/." "$corpus/"
  echo "== $name for $seconds s"
  log="$tree/$name.log"
  if WREN_QUIET=1 "$tree/tests/$name" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="$tree/crashes/$name-" "$corpus" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
    tail -n 40 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "$name: $result, ${runs:-?} inputs, ${rate:-?} exec/s, $(ls "$corpus" | wc -l) corpus files (log $log)"
done
exit $status
