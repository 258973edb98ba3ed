"""End to end: the tempo and meter map windows, region memory and the Fit
commands in wrenpro, in a real terminal (tmux) with the loop MIDI driver.

The windows are opened from their menus; the checks read the windows, the
status window and the position window as the user sees them.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results  # noqa: E402
from test_wrenpro import Rig, ready, row_of  # noqa: E402


def test_tempo_map_window_steps_adds_and_the_status_follows():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.send("M-v", "p")
            s = t.wait_for("Tempo Map")
            assert "    1:01:000    100.00" in s, s
            t.send("]")                        # +10.00 BPM on the entry at Now
            t.wait_for("    1:01:000    110.00")
            t.send("a")
            t.wait_for("Add new change")
            t.type("3")
            t.send("Tab")
            t.type("90")
            t.send("Enter")
            t.wait_for("    3:01:000     90.00")
            t.send("x")
            s = t.wait_gone("Tempo Map")
            assert "Tempo\u25ba110.00" in s, s
            assert "*<NoName>" in s, s         # the song is marked changed
            t.send("C-PgDn", "C-PgDn", "C-PgDn")  # Now into measure 3: the status shows 90.00
            t.wait_for("Tempo\u25ba 90.00")
    finally:
        rig.close()


def test_meter_map_window_adds_a_meter():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.send("M-v", "r")
            s = t.wait_for("Meter Map")
            assert "    1  4/4  " in s, s
            t.send("a")
            t.wait_for("Add meter change")
            t.send("Tab")
            t.type("6")
            t.send("Tab", "d", "Enter")        # measure 1, 6/8
            t.wait_for("    1  6/8  ")
            t.send("Escape")
            t.wait_gone("Meter Map")
            t.wait_for("Meter\u25ba6/8")
    finally:
        rig.close()


def test_region_memory_brings_back_from_and_thru():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.send("C-PgDn", "F10")            # Thru = 1:04:119
            t.wait_for("1:04:119\u25c4Thru")
            t.send("S-F5")
            t.wait_for("Memorize")
            t.send("Down", "Down", "m")        # region 2
            s = t.wait_for("     1:01:000     1:04:119 ---")
            line = row_of(s, "     1:04:119 ---")
            assert "2\u25ba" in line, line
            t.send("x")
            t.wait_gone("Memorize")
            t.send("C-Home", "F10")            # Thru back to 1:01:000
            t.wait_for("1:01:000\u25c4Thru")
            t.send("S-F5")
            t.wait_for("Memorize")
            t.send("2")                        # recall region 2 and close
            t.wait_gone("Memorize")
            t.wait_for("1:04:119\u25c4Thru")
    finally:
        rig.close()


def test_fit_to_time_refuses_a_region_of_zero_length():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.send("M-e", "f")
            t.wait_for("Fit commands")
            t.send("Enter")
            s = t.wait_for("Fit-to-time")
            assert "NOTE: This command cannot be Undone later." in s, s
            t.send("Enter")                    # From = Thru = 0
            s = t.wait_for("Cannot rescale from original length of zero")
            assert "Please re-enter" in s, s
            t.send("Escape")
            t.wait_for("Fit-to-time")          # asked again
            t.send("Escape")
            s = t.wait_gone("Fit-to-time")
            assert "Tempo\u25ba100.00" in s, s
    finally:
        rig.close()


def main():
    r = Results()
    for fn in (test_tempo_map_window_steps_adds_and_the_status_follows, test_meter_map_window_adds_a_meter,
               test_region_memory_brings_back_from_and_thru, test_fit_to_time_refuses_a_region_of_zero_length):
        r.run(fn)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
