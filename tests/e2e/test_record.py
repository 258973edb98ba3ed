"""End to end: recording in wrenpro with the loop MIDI driver's FIFO as the
keyboard and the POSIX timer: a take after the count-in is kept and shows
its events in the track view; multi-take mode names the kept take and goes
on recording on the next track.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results  # noqa: E402
from test_wrenpro import Rig, ready, row_of  # noqa: E402


def play(rig, *lines, gap=0.15):
    with open(rig.fifo, "w") as f:
        for line in lines:
            f.write(line + "\n")
            f.flush()
            time.sleep(gap)


def record_take(t, rig):
    t.send("F3")
    t.wait_for("Count-In")
    t.wait_gone("Count-In", timeout=6)
    play(rig, "0 90 3C 64", "0 80 3C 00", "0 90 3E 64", "0 80 3E 00")
    t.send("F3")
    t.wait_for("Keep take?")


def test_record_keep_take():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            record_take(t, rig)
            t.send("Enter")
            # the Events column of track 1 holds the two notes
            s = t.wait_for(lambda s: "     2" in (row_of(s, "  1 ") or "")[60:])
            row = row_of(s, "  1 ")
            assert " P " in row, row     # recording unmuted the track
            assert "*" in s, s           # the song is marked changed
    finally:
        rig.close()


def test_multi_take_names_takes():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.send("M-r")
            t.wait_for("Multi-take mode")
            t.send("m")
            t.wait_gone("Multi-take mode")
            record_take(t, rig)
            t.send("Enter")                  # keep: take 1, recording goes on on track 2
            t.wait_for("take 1")
            time.sleep(3)                    # the next take's count-in
            t.send("F3")
            t.wait_for("Try another take?")  # nothing played: no take to keep
            t.send("n")
            s = t.wait_gone("Try another take?")
            assert "take 1" in row_of(s, "  1 "), s
    finally:
        rig.close()


def main():
    r = Results()
    for fn in (test_record_keep_take, test_multi_take_names_takes):
        r.run(fn)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
