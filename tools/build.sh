#!/usr/bin/env bash
# Configures and builds one tree: tools/build.sh release|asan|tsan [TARGET...]
# (every target when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
[ $# -gt 0 ] && shift
case "$kind" in
  # Line tables only (-g1): back traces and sanitizer reports keep their
  # files and lines, and the build takes a quarter less time than with -g.
  release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG") ;;
  asan)    flags=(-DCMAKE_BUILD_TYPE=Debug -DWREN_SANITIZE=ON) ;;
  tsan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DWREN_TSAN=ON) ;;
  *) echo "usage: $0 release|asan|tsan" >&2; exit 2 ;;
esac
# A compiler cache, when there is one, makes a rebuild of an unchanged tree
# (a second run of the test command, another checkout) nearly free.
# The tests' precompiled header is cached too when the cache may take a
# header's time stamps and the defines it was made with as the compile's.
if command -v ccache >/dev/null; then
  flags+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi
[ -n "${CI:-}" ] && flags+=(-DWREN_WERROR=ON)
[ -n "${WREN_WERROR:-}" ] && flags+=(-DWREN_WERROR=ON)
cmake -S . -B "build/$kind" -G Ninja "${flags[@]}" >/dev/null
ninja -C "build/$kind" ${NINJA_FLAGS:-} "$@"
