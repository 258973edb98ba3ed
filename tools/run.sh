#!/usr/bin/env bash
# Installs what is missing, builds, and starts wrenpro on the demo song with
# the built-in synth.  Extra arguments go to wrenpro.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
tools/build.sh release >/dev/null
bin=build/release
song=$bin/DEMO.WRK
[ $# -gt 0 ] && song=""
exec "$bin/wrenpro" "$@" $song
