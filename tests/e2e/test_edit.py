"""End to end: the Edit menu in wrenpro on the demo song, in tmux.

Cut of the whole song takes track 1's events into the clipboard (the status
window's Scrap count shows them), the Edit menu names the command it would
undo, Undo (Alt-F1) puts the events back and a second Undo says there is
nothing to undo; Quantize through its menu entry, then undone and redone;
Search moves Now to the first match.
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tmuxharness import Results, broken_lines, frame_problems  # noqa: E402
from test_wrenpro import BIN, Rig, ready, row_of  # noqa: E402


def start_demo(rig):
    shutil.copy(os.path.join(BIN, "DEMO.WRK"), rig.dir)
    t = rig.start("DEMO.WRK")
    return t


def test_cut_undo_and_the_menu_label():
    rig = Rig()
    try:
        with start_demo(rig) as t:
            ready(t)
            t.wait_for("Main\u25ba  192")
            t.send("C-End", "F10", "C-Home")     # Thru = the end, Now back at the start
            t.wait_for("8:04:060\u25c4Thru")
            t.send("C-F2")
            t.wait_for("Use event filter...")
            t.send("Enter")                      # Cut track 1, the current track
            s = t.wait_for("Scrap\u25ba   96")
            assert row_of(s, "Drums").rstrip().endswith("0\u2190 \u25b2"), row_of(s, "Drums")
            assert "Main\u25ba   96" in s, s
            t.send("M-e")
            t.wait_for("Undo 'Cut'")
            t.send("Escape")
            t.send("M-F1")
            s = t.wait_for("Main\u25ba  192")
            assert " 96\u2190" in row_of(s, "Drums"), row_of(s, "Drums")
            t.send("M-e")
            s = t.wait_for("Copy...")
            assert "Undo 'Cut'" not in s, s
    finally:
        rig.close()


def test_quantize_from_the_menu_can_be_undone_and_redone():
    rig = Rig()
    try:
        with start_demo(rig) as t:
            ready(t)
            t.send("C-End", "F10", "C-Home")
            t.wait_for("8:04:060\u25c4Thru")
            t.send("M-e", "q")
            t.wait_for("Percent strength:")
            t.send("Enter")
            t.wait_gone("Percent strength:")
            t.send("M-e")
            t.wait_for("Undo 'Quantize'")
            t.send("Enter")                      # the highlighted first entry: Undo
            t.wait_gone("Undo 'Quantize'")
            t.send("M-e")
            t.wait_for("Undo 'Undo'")
            t.send("Escape")
            t.send("M-F1")
            t.send("M-e")
            t.wait_for("Undo 'Quantize'")
            t.send("Escape")
    finally:
        rig.close()


def test_search_moves_now_to_a_match():
    rig = Rig()
    try:
        with start_demo(rig) as t:
            ready(t)
            t.send("M-g", "s")
            t.wait_for("Please enter search criteria...")
            t.send("Enter")                      # every kind: the first event of track 1
            t.wait_gone("Please enter search criteria...")
            t.send("M-F5")                       # Search Again: the next event after Now
            s = t.wait_for(lambda s: "1:01:000\u25c4Now" not in s)
            assert "\u25c4Now" in s, s
    finally:
        rig.close()


def bottom_corners(screen, row, left, right):
    """Whether a double-framed window's bottom corners are drawn at row."""
    line = screen.split("\n")[row]
    return len(line) > right and line[left] == "\u255a" and line[right] == "\u255d"


def test_event_filter_boxes_stay_whole():
    """The value boxes of neighbouring rows of the Event Filter share the
    line between them; none is drawn over another."""
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.send("C-F2")
            # The Cut dialog: rows 4..17, columns 14..63 (its groups' titles on
            # row 5).  It is drawn from the top down: read it once its bottom
            # corners are there.
            s = t.wait_for(lambda s: "Use event filter..." in s and bottom_corners(s, 17, 14, 63))
            problems = frame_problems(s, 4, 14, 14, 50) + broken_lines(s, 6, 15, 16, 62)
            assert not problems, "%s\n%s" % (problems, s)
            t.send("Tab", "u", "Enter")
            # The dialog fills rows 0..21, columns 0..78.
            s = t.wait_for(lambda s: "Please enter cut criteria..." in s and bottom_corners(s, 21, 0, 78))
            broken = broken_lines(s, 1, 1, 20, 77)
            assert not broken, "%s\n%s" % (broken, s)
            for text in ("Note Key", "Whl  Val", "Y:Chan", "Beat", "Tick", "Reset", "Okay", "Cancel"):
                assert text in s, (text, s)
            t.send("r")                        # Reset draws the values again
            t.wait_for("Reset")
            t.send("Escape")
            t.wait_gone("Please enter cut criteria...")
    finally:
        rig.close()


def main():
    r = Results()
    for fn in (test_event_filter_boxes_stay_whole, test_cut_undo_and_the_menu_label, test_quantize_from_the_menu_can_be_undone_and_redone,
               test_search_moves_now_to_a_match):
        r.run(fn)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
