"""End to end: the tempo and meter map windows, region memory and the Fit
commands in wrenpro, in a real terminal (tmux) with the loop MIDI driver.

The windows are opened from their menus; the checks read the windows, the
status window and the position window as the user sees them.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results, TmuxError, frame_problems  # noqa: E402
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


# The map windows on a 25-row screen: rows 2..21, columns 14..65.
MAP_FRAME = (2, 14, 20, 52)
MAPS = {
    "Tempo Map": dict(menu="p", header="Time            Tempo",
                      buttons=("Add", "Delete", "Change", "Fill", "Goto", "Copy", "Exit"),
                      # a change at measure 3 and what the status shows there
                      add=("3", "Tab", "90", "Enter"), added="    3:01:000     90.00", status="Tempo\u25ba 90.00"),
    "Meter Map": dict(menu="r", header="Meas. Meter", buttons=("Add", "Delete", "Goto", "Copy", "Exit"),
                      add=("3", "Tab", "6", "Tab", "d", "Enter"), added="    3  6/8  ", status="Meter\u25ba6/8"),
}


def assert_map_whole(screen, title):
    lines = screen.split("\n")
    problems = frame_problems(lines, *MAP_FRAME)
    assert not problems, "%s: %s\n%s" % (title, problems, screen)
    top, left, rows, cols = MAP_FRAME
    inside = [l[left:left + cols] for l in lines[top:top + rows]]
    assert "\u2563%s\u2560" % title in inside[0], screen
    assert MAPS[title]["header"] in inside[1], screen
    for b in MAPS[title]["buttons"]:
        assert any(" %s " % b in l for l in inside), (b, screen)


def wait_map_whole(t, title, gone):
    """Once gone has left the screen, waits for the map window to be drawn
    whole again (the screen is redrawn window by window), then checks it:
    a window that stays broken still fails."""
    try:
        s = t.wait_for(lambda s: gone not in s and not frame_problems(s.split("\n"), *MAP_FRAME))
    except TmuxError:
        s = t.text()
    assert_map_whole(s, title)
    return s


def open_map(t, title):
    t.send("M-v", MAPS[title]["menu"])
    s = t.wait_for(title)
    assert_map_whole(s, title)


def test_map_windows_stay_whole_after_goto():
    """Goto redraws the views, the status and the position window behind
    the window; the window stays whole in front of them."""
    for title, m in MAPS.items():
        rig = Rig()
        try:
            with rig.start() as t:
                ready(t)
                open_map(t, title)
                t.send("a")
                t.wait_for("Add ")
                for k in m["add"]:
                    t.type(k) if k[0].isdigit() else t.send(k)
                t.wait_for(m["added"])
                t.send("g")
                t.wait_for("Goto time. . .")
                t.type("3")
                t.send("Enter")
                # Now and the status behind the window show measure 3.
                s = t.wait_for(lambda s: "3:01:000\u25c4Now" in s and m["status"] in s and "Goto time" not in s)
                assert_map_whole(s, title)
                t.send("Up")
                t.wait_for(m["added"])
                assert_map_whole(t.text(), title)
        finally:
            rig.close()


def test_tempo_map_stays_whole_when_a_step_key_changes_the_song():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.send("F1")                       # the help window is made here
            t.wait_for("HELP - Page 1")
            t.send("Escape")
            t.wait_gone("HELP - Page 1")
            open_map(t, "Tempo Map")
            t.send("}")
            # The status window behind shows the new tempo left of the window.
            s = t.wait_for(lambda s: "Tempo\u25ba100.01" in s and "    1:01:000    100.01" in s)
            assert_map_whole(s, "Tempo Map")
            t.send("]", "]")
            s = t.wait_for(lambda s: "Tempo\u25ba120.01" in s and "    1:01:000    120.01" in s)
            assert_map_whole(s, "Tempo Map")
            # The error box and the help window, kept from earlier uses,
            # show in front of the window.
            t.send("d")
            s = t.wait_for("< Press a key or mouse button to continue >")
            assert "Must have at least one tempo entry." in s, s
            t.send("Space")
            wait_map_whole(t, "Tempo Map", "Press a key or mouse button")
            t.send("F1")
            s = t.wait_for("HELP - Page 1")
            assert "Tempo map" in s and "\u2563Tempo Map\u2560" not in s, s
            t.send("Escape")
            wait_map_whole(t, "Tempo Map", "HELP - Page 1")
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
               test_map_windows_stay_whole_after_goto, test_tempo_map_stays_whole_when_a_step_key_changes_the_song,
               test_region_memory_brings_back_from_and_thru, test_fit_to_time_refuses_a_region_of_zero_length):
        r.run(fn)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
