"""End to end: keyboard macros in wrenpro, in tmux.

A macro recorded under Alt-Z opens the Track menu and names the current
track; after Quit (saving the macro changes into the user's folder) and a
new start from another folder, Alt-Z on another track gives it the same
name.  A macro that calls itself is stopped
with the overflow message; in literal mode (Ctrl-P) the hotkey is delivered
as a key.  KeyMacro / Edit shows a macro as key names in the notepad and
stores the edited text; a macro that plays itself as its last key stops at
a typed key.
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


def test_recorded_macro_survives_a_restart_in_another_folder():
    # Recorded in one song folder, saved into the user's folder
    # ($HOME/.config/wrenpro here), and there when started from another.
    rig = Rig()
    try:
        songs_a, songs_b = os.path.join(rig.dir, "a"), os.path.join(rig.dir, "b")
        os.mkdir(songs_a)
        os.mkdir(songs_b)
        with rig.start(cwd=songs_a) as t:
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
        assert os.listdir(songs_a) == [], os.listdir(songs_a)
        data = open(os.path.join(rig.dir, ".config", "wrenpro", "WRENFOLD.MAC"), "rb").read()
        assert data[:17] == b"ORBITA-MACRO\x1a\x00\x01\x00\x01", data
        assert data[17:19] == (300).to_bytes(2, "little"), data
        with rig.start(cwd=songs_b) as t:
            ready(t)
            t.send("Down")
            t.send("M-z")
            t.wait_for(lambda s: row_of(s, "  2 Bass") is not None)
            s = t.text()
            assert row_of(s, "  1 Bass") is None, s
        # XDG_CONFIG_HOME, when set, is the place instead.
        xdg = os.path.join(rig.dir, "xdg")
        os.makedirs(os.path.join(xdg, "wrenpro"))
        os.rename(os.path.join(rig.dir, ".config", "wrenpro", "WRENFOLD.MAC"),
                  os.path.join(xdg, "wrenpro", "WRENFOLD.MAC"))
        with rig.start(cwd=songs_b, extra_env={"XDG_CONFIG_HOME": xdg}) as t:
            ready(t)
            t.send("M-z")
            t.wait_for(lambda s: row_of(s, "  1 Bass") is not None)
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
            # The entry ends before Alt-Z comes: sent at once, its ESC z
            # would run into the Escape and read as another key.
            t.wait_for(lambda s: row_of(s, "  1 ---") is not None)
            t.send("M-z")         # a hotkey again
            t.wait_for("Macro execution stack overflow.")
    finally:
        rig.close()


def read_macros(path):
    with open(path, "rb") as f:
        data = f.read()[17:]
    macros = {}
    while len(data) >= 4:
        hotkey, n = int.from_bytes(data[0:2], "little"), int.from_bytes(data[2:4], "little")
        macros[hotkey] = [int.from_bytes(data[4 + 2 * i:6 + 2 * i], "little") for i in range(n)]
        data = data[4 + 2 * n:]
    return macros


def test_edit_macro_in_the_notepad():
    rig = Rig()
    try:
        path = os.path.join(rig.dir, "WRENFOLD.MAC")
        write_macros(path, [(300, [ord("x"), 13])])
        with rig.start() as t:
            ready(t)
            t.send("M-k", "e")
            t.wait_for("Edit Macro - Please press a hotkey")
            t.send("M-z")
            t.wait_for("NOTEPAD: Macro Edit")
            t.wait_for("x{ENTER}")
            t.send("C-Home", "End")
            t.type("{BAD}")
            t.send("Down", "Escape")
            t.wait_for("Save your changes?")
            t.send("y")
            t.wait_for("Not a valid keystroke name")
            t.send("Enter")
            # Back in the notepad with the text: mend it.
            t.wait_for("x{ENTER}{BAD}")
            t.send("C-Home", "End")
            for _ in range(5):
                t.send("BSpace")
            t.type("{F2}")
            t.send("Down", "Escape")
            t.wait_for("Save your changes?")
            t.send("y")
            t.wait_gone("NOTEPAD: Macro Edit")
            t.send("M-f", "q")            # the song is unchanged: only the macros are asked about
            t.wait_for("Save macro changes?")
            t.send("y")
            t.wait_dead()
        assert read_macros(path) == {300: [ord("x"), 13, 316]}
    finally:
        rig.close()


def test_a_key_stops_a_macro_that_replays_itself():
    rig = Rig()
    try:
        # Alt-Z plays Down, then itself again as its last key: for ever.
        write_macros(os.path.join(rig.dir, "WRENFOLD.MAC"), [(300, [336, 300])])
        with rig.start() as t:
            ready(t)
            t.send("M-z")
            t.send("q")
            t.wait_for("Macro stopped by a key.")
            t.wait_for("All macros terminated.")
            t.send("Escape")
            t.wait_gone("Macro stopped by a key.")
            # The program answers keys again.
            t.send("M-k")
            t.wait_for("Record")
            t.send("Escape")
    finally:
        rig.close()


if __name__ == "__main__":
    r = Results()
    r.run(test_recorded_macro_survives_a_restart_in_another_folder)
    r.run(test_self_calling_macro_and_literal_mode)
    r.run(test_edit_macro_in_the_notepad)
    r.run(test_a_key_stops_a_macro_that_replays_itself)
    r.finish()
