"""End to end: the song's comments in a real terminal (tmux).

View / Comments opens the notepad; the text typed there is saved with the
song, comes back when the program starts again on that song, and the
browser's comment mode shows its first line.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results  # noqa: E402
from test_wrenpro import Rig, ready  # noqa: E402

QUESTION = "Work has changed since last saved.  Save it now?"


def open_comments(t):
    t.send("M-v", "c")
    return t.wait_for("NOTEPAD: Comments")


def test_comments_are_kept_with_the_song():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            s = open_comments(t)
            assert "Press ESCAPE or F10 to exit" in s, s
            t.type("Bridge: half time")
            t.send("Enter")
            t.type("Coda twice")
            t.wait_for("Coda twice")
            t.send("Up", "End")
            t.type("!")
            t.wait_for("Bridge: half time!")
            t.send("Escape")
            t.wait_gone("NOTEPAD")
            t.send("M-f", "s")                     # Save: an unnamed song asks for a name
            t.wait_for("File Name")
            t.send("C-u")                  # clears the field (repeated keys typed ahead collapse into one)
            t.type("noted")
            t.send("Enter")
            t.wait_for(" NOTED.WRK")
            t.send("M-f", "q")
            assert t.wait_dead(5) == 0
        assert os.path.exists(os.path.join(rig.dir, "noted.wrk"))

        with rig.start("noted.wrk") as t:
            ready(t)
            s = open_comments(t)
            lines = s.split("\n")
            first = [i for i, l in enumerate(lines) if "Bridge: half time!" in l]
            second = [i for i, l in enumerate(lines) if "Coda twice" in l]
            assert first and second and second[0] == first[0] + 1, s
            t.send("F10")
            t.wait_gone("NOTEPAD")
            t.send("M-f", "l")                     # the command marked the song
            t.wait_for(QUESTION)
            t.send("n")
            t.wait_for("noted.wrk")                # the browser; C shows the comments
            t.send("c")
            t.wait_for("Bridge: half time!")
            t.send("Escape")
            t.wait_gone("Bridge: half time!")
            t.send("M-f", "q")
            t.wait_for(QUESTION)
            t.send("n")
            assert t.wait_dead(5) == 0
    finally:
        rig.close()


def main():
    r = Results()
    r.run(test_comments_are_kept_with_the_song)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
