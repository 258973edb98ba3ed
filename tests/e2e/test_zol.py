"""End to end: Edit / Run ZOL program in wrenpro on the demo song, in tmux.

A program whose body deletes every event takes track 1's events out of the
song (the status window's Main count shows it) and Undo puts them back; a
program that loops for ever is stopped with Esc and says so.
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tmuxharness import Results, frame_problems  # noqa: E402
from test_wrenpro import BIN, Rig, ready  # noqa: E402


def start_demo(rig, programs):
    shutil.copy(os.path.join(BIN, "DEMO.WRK"), rig.dir)
    for name, text in programs.items():
        with open(os.path.join(rig.dir, name), "w") as f:
            f.write(text)
    return rig.start("DEMO.WRK")


def choose(t, name):
    """Picks a file in the browser by its first letter."""
    t.wait_for(name)
    t.send(name[0].lower())
    t.send("Enter")


def test_run_changes_the_song_and_undo_takes_it_back():
    rig = Rig()
    try:
        with start_demo(rig, {"ZAP.ZOL": "; every event goes\nNIL\n(delete)\n"}) as t:
            ready(t)
            t.wait_for("Main\u25ba  192")
            t.send("C-End", "F10", "C-Home")     # Thru = the end, Now back at the start
            t.wait_for("8:04:060\u25c4Thru")
            t.send("C-F1")
            choose(t, "ZAP.ZOL")
            t.wait_for("Main\u25ba   96")
            t.send("M-e")
            t.wait_for("Undo 'Run ZOL program'")
            t.send("Escape")
            t.send("M-F1")
            t.wait_for("Main\u25ba  192")
    finally:
        rig.close()


def test_a_runaway_program_stops_on_escape():
    rig = Rig()
    try:
        with start_demo(rig, {"LOOP.ZOL": "(while 1 0)\n"}) as t:
            ready(t)
            t.send("C-F1")
            choose(t, "LOOP.ZOL")
            t.send("Escape")
            t.wait_for("user pressed ESCAPE")
            t.send("Enter")
            t.wait_gone("user pressed ESCAPE")
            t.wait_for("Main\u25ba  192")
    finally:
        rig.close()


def test_debugger_run_leaves_the_message_to_be_read():
    """What a run says on the message line stays there until a key, before
    the dialog opens again with its own line."""
    rig = Rig()
    try:
        with start_demo(rig, {"SAY.ZOL": '(message "looked at" 12 "events")\n'}) as t:
            ready(t)
            t.send("M-e", "d")
            choose(t, "SAY.ZOL")
            t.wait_for("Debug ZOL")
            t.send("Down", "Down", "Down", "Enter")      # Run
            s = t.wait_for("looked at 12 events   Press a key....")
            assert "Debug ZOL" not in s, s
            assert "DIALOG BOX" not in s, s
            t.send("Space")
            s = t.wait_for("Debug ZOL")
            assert "DIALOG BOX" in s, s
            t.send("Escape")
            t.wait_gone("Debug ZOL")
    finally:
        rig.close()


def dialog_frame(screen, prompt):
    """The top row, left column and size of the double frame around the
    one-field dialog that asks prompt, or None."""
    lines = screen.split("\n")
    for r, line in enumerate(lines):
        at = line.find(prompt)
        if at < 0:
            continue
        left = line.rfind("\u2551", 0, at)
        top = r
        while top > 0 and lines[top][left:left + 1] != "\u2554":
            top -= 1
        right = lines[top].find("\u2557", left)
        bottom = r
        while bottom < len(lines) - 1 and lines[bottom][left:left + 1] != "\u255a":
            bottom += 1
        if left < 0 or right < 0:
            return None
        return top, left, bottom - top + 1, right - left + 1
    return None


def test_one_field_dialogs_are_whole_before_a_key():
    """A question that opens by itself (a ZOL program's getInt and getTime)
    or from a menu or a function key shows its whole frame, prompt and
    buttons before any key is typed into it."""
    cases = [
        ("INT.ZOL", '(do (int k 0) (getInt k "Key?" 0 127) (message "got" k))', "Key?"),
        ("TIME.ZOL", '(do (int k 0) (getTime k "When?") (message "got" k))', "When?"),
    ]
    rig = Rig()
    try:
        for name, text, prompt in cases:
            with start_demo(rig, {name: text + "\n"}) as t:
                ready(t)
                t.send("C-F1")
                choose(t, name)
                t.wait_for("DIALOG BOX")
                s = t.wait_for(lambda s: dialog_frame(s, prompt) is not None, timeout=2)
                frame = dialog_frame(s, prompt)
                assert not frame_problems(s, *frame), (name, frame_problems(s, *frame), s)
                assert "Okay" in s and "Cancel" in s, (name, s)
        with start_demo(rig, {}) as t:
            ready(t)
            for keys, prompt in ((["M-s", "a"], "Enter minutes between saves"), (["F5"], "Goto time:")):
                t.send(*keys)
                s = t.wait_for(lambda s: dialog_frame(s, prompt) is not None, timeout=2)
                frame = dialog_frame(s, prompt)
                assert not frame_problems(s, *frame), (keys, frame_problems(s, *frame), s)
                t.send("Escape")
                t.wait_gone(prompt)
    finally:
        rig.close()


def main():
    r = Results()
    for fn in (test_run_changes_the_song_and_undo_takes_it_back, test_a_runaway_program_stops_on_escape,
               test_debugger_run_leaves_the_message_to_be_read, test_one_field_dialogs_are_whole_before_a_key):
        r.run(fn)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
