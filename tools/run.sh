#!/usr/bin/env bash
# Installs what is missing, builds, and starts wrenpro on the demo song with
# the built-in synth (FluidSynth), whatever MIDI driver the build installed.
# Each step says what it does; the build shows its own progress (and does
# nothing when the tree is up to date).  The program runs in the folder
# run.sh was called from, so the browser opens there and songs are saved
# there; the demo song is named by its path in the build tree.  Extra
# arguments go to wrenpro in place of the demo song.
set -euo pipefail
here=$PWD
src=$(cd "$(dirname "$0")/.." && pwd)
say() { printf 'run.sh: %s\n' "$*"; }

say "checking the Debian packages the build needs (tools/deps.sh)"
"$src/tools/deps.sh"
say "building $src/build/release (a fresh clone takes a few minutes)"
"$src/tools/build.sh" release
bin=$src/build/release
synth=$bin/synth-drivers
mkdir -p "$synth"
cp -f "$bin/drivers/midiport_synth.so" "$synth/MIDIPORT.DRV"
cp -f "$bin/drivers/timer_posix.so" "$synth/TIMER.DRV"
export WREN_DRIVER_DIR=$synth
cd "$here"
if [ $# -gt 0 ]; then
  say "starting wrenpro $* in $here"
  exec "$bin/wrenpro" "$@"
fi
say "starting wrenpro in $here on the demo song $bin/DEMO.WRK"
exec "$bin/wrenpro" "$bin/DEMO.WRK"
