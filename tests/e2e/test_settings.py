"""End to end: the Settings menu's MIDI Thru dialog through the loop driver,
and the setup program of `wrenpro -S` saving colours and a driver parameter.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results  # noqa: E402
from test_wrenpro import Rig, ready  # noqa: E402


def test_thru_dialog_changes_the_echo():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.send("M-s")
            t.wait_for("MIDI Thru")
            t.type("u")                       # the entry's hot letter
            t.wait_for("(0=Local Off)")
            t.send("Up", "Tab")               # Auto -> Manual, to Port
            t.type("2")
            t.send("Tab")
            t.type("7")                       # Key+
            t.send("Tab")
            t.type("4")                       # Chan
            t.send("Enter")
            t.wait_gone("(0=Local Off)")
            time.sleep(0.2)
            with open(rig.fifo, "w") as f:
                f.write("0 90 3C 64\n")
            # Port 2 (1 in the log), channel 4, key 60 + 7.
            assert rig.wait_log(lambda l: l[1:] == ["1", "93", "43", "64"]), rig.log_lines()
    finally:
        rig.close()


def test_setup_saves_colours_and_driver_parameter():
    rig = Rig()
    ini = os.path.join(rig.dir, "ORBITA.INI")
    with open(ini, "w") as f:
        f.write("; tuned by hand\n[WRENFOLD]\nMyOwnKey=yes\nPullDown=14 7 1\n")
    env = {"WREN": rig.dir}
    try:
        with rig.start("-S", extra_env=env) as t:
            t.wait_for("Wrenfold Configuration Setup")
            t.type("1")
            t.wait_for("<< SCREEN COLORS >>")
            t.send("Down", "+")               # highlight Yellow -> White
            t.wait_for(re.compile(r"Highlighted Foreground: White"))
            t.send("Enter")
            t.wait_for("Please press the number/letter")
            t.type("3")
            t.wait_for("Interface type is:  Loop (log and FIFO)")
            t.type("3")                       # Output ports
            t.send("Enter")
            t.wait_for("Please press the number/letter")
            t.type("s")
            time.sleep(0.3)
            t.type("q")
            t.wait_dead()
        text = open(ini).read()
        assert "; tuned by hand" in text and "MyOwnKey=yes" in text, text
        assert "PullDown=15 7 1" in text, text
        # Started again: both in force, and the driver file still loads.
        with rig.start("-S", extra_env=env) as t:
            t.wait_for("Wrenfold Configuration Setup")
            t.type("1")
            t.wait_for("Highlighted Foreground: White")
            t.send("Enter")
            t.type("3")
            s = t.wait_for("Output ports")
            line = [l for l in s.split("\n") if "Output ports" in l][0]
            assert line[51:55].strip() == "3", line
            t.send("Escape")
            t.wait_for("Please press the number/letter")
            t.type("c")
            s = ready(t)
            assert "Cannot find" not in s, s
    finally:
        rig.close()


def main():
    r = Results()
    for fn in (test_thru_dialog_changes_the_echo, test_setup_saves_colours_and_driver_parameter):
        r.run(fn)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
