#!/usr/bin/env bash
# Installs what is missing, builds, and starts wrenpro on the demo song with
# the built-in synth (FluidSynth), whatever MIDI driver the build installed.
# Extra arguments go to wrenpro in place of the demo song.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
tools/build.sh release >/dev/null
bin=$PWD/build/release
synth=$bin/synth-drivers
mkdir -p "$synth"
cp -f "$bin/drivers/midiport_synth.so" "$synth/MIDIPORT.DRV"
cp -f "$bin/drivers/timer_posix.so" "$synth/TIMER.DRV"
export WREN_DRIVER_DIR=$synth
if [ $# -gt 0 ]; then
  exec "$bin/wrenpro" "$@"
fi
exec "$bin/wrenpro" "$bin/DEMO.WRK"
