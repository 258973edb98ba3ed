"""The song file benchmark removes the folder of files it makes (a 10 MB
MIDI file and the work files saved from it) when it ends."""

import os
import subprocess
import sys
import tempfile

BENCH = os.path.join(os.environ["WREN_BIN"], "bench", "songfile_bench")


def main():
    with tempfile.TemporaryDirectory(prefix="benchclean") as tmp:
        env = dict(os.environ, TMPDIR=tmp)
        # One file benchmark that saves, one that only needs the fixture.
        p = subprocess.run([BENCH, "--benchmark_filter=BM_ExportMidi",
                            "--benchmark_min_time=0.01"], env=env, capture_output=True, text=True)
        left = os.listdir(tmp)
    if p.returncode != 0 or "BM_ExportMidiFile" not in p.stdout:
        print("FAIL: the benchmark did not run:", p.returncode, p.stderr.strip())
        sys.exit(1)
    if left:
        print("FAIL: the benchmark left", left)
        sys.exit(1)
    print("the song file benchmark leaves nothing behind")


main()
