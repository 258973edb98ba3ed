"""End to end: keyboard macros in wrenpro, in tmux.

A macro recorded under Alt-Z opens the Track menu and names the current
track; after Quit (saving the macro changes) and a new start, Alt-Z on
another track gives it the same name.  A macro that calls itself is stopped
with the overflow message; in literal mode (Ctrl-P) the hotkey is delivered
as a key.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tmuxharness import Results  # noqa: E402
from test_wrenpro import Rig, ready, row_of  # noqa: E402


def quit_saving_macros(t):
    t.send("M-f", "q")
    t.wait_for("Work has changed since last saved.")   # the song: not saved
    t.send("n")
    t.wait_for("Save macro changes?")
    t.send("y")
    t.wait_dead()


def test_recorded_macro_survives_a_restart():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.send("C-r")
            t.wait_for("Record Macro - Please press a hotkey or <Escape>")
            t.send("M-z")
            t.wait_for("MACRO")
            t.send("M-t")
            t.wait_for("Name2...")
            t.send("n")
            t.wait_for(lambda s: "Name2..." not in s)
            t.type("Bass")
            t.send("Enter")
            t.wait_for(lambda s: row_of(s, "  1 Bass") is not None)
            t.send("C-r")
            t.wait_gone("MACRO")
            quit_saving_macros(t)
        data = open(os.path.join(rig.dir, "WRENFOLD.MAC"), "rb").read()
        assert data[:17] == b"ORBITA-MACRO\x1a\x00\x01\x00\x01", data
        assert data[17:19] == (300).to_bytes(2, "little"), data
        with rig.start() as t:
            ready(t)
            t.send("Down")
            t.send("M-z")
            t.wait_for(lambda s: row_of(s, "  2 Bass") is not None)
            s = t.text()
            assert row_of(s, "  1 Bass") is None, s
    finally:
        rig.close()


def write_macros(path, macros):
    data = b"ORBITA-MACRO\x1a\x00\x01\x00\x01"
    for hotkey, keys in macros:
        data += hotkey.to_bytes(2, "little") + len(keys).to_bytes(2, "little")
        data += b"".join(k.to_bytes(2, "little") for k in keys)
    with open(path, "wb") as f:
        f.write(data)


def test_self_calling_macro_and_literal_mode():
    rig = Rig()
    try:
        # Alt-Z plays "x", itself, "y": the nesting stops at eight.
        write_macros(os.path.join(rig.dir, "WRENFOLD.MAC"), [(300, [ord("x"), 300, ord("y")])])
        with rig.start() as t:
            ready(t)
            t.send("M-z")
            t.wait_for("Macro execution stack overflow.")
            t.wait_for("All macros terminated.")
            t.send("Escape")
            t.wait_gone("Macro execution stack overflow.")
            # Literal mode: Alt-Z is a plain key, so no overflow comes.
            t.send("C-p")
            t.send("M-z")
            t.send("Enter")       # leaves literal mode; the view edits the name
            t.wait_for(lambda s: row_of(s, "  1 ---") is None)
            s = t.text()
            assert "Macro execution stack overflow." not in s, s
            t.send("Escape")
            t.send("M-z")         # a hotkey again
            t.wait_for("Macro execution stack overflow.")
    finally:
        rig.close()


if __name__ == "__main__":
    r = Results()
    r.run(test_recorded_macro_survives_a_restart)
    r.run(test_self_calling_macro_and_literal_mode)
    r.finish()
