"""End to end: wrenpro at home on a Linux desktop, in tmux.

The mouse wheel scrolls the track view, the event view and the file browser
three lines a notch and turns the help window's pages; a tall terminal gets
the most screen rows it holds when no line count was chosen, and a chosen
count (-50, ScreenLines=25) stays, and a terminal that changes size while
the program runs gets the screen laid out again at the count it now holds; `wrenpro --paths` says where each
of the program's files is found and where the written ones go; tools/run.sh
started from another folder says what it does and runs the program there.
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results, Tmux, program  # noqa: E402
from test_wrenpro import BIN, Rig, ready, row_of  # noqa: E402

import mido  # noqa: E402

SOURCE = os.environ.get("WREN_SOURCE", ".")


def wheel(t, notches, row=10, col=10, down=True):
    """Notches of the wheel over a cell (xterm SGR buttons 64 up, 65 down)."""
    for _ in range(notches):
        t._mouse(65 if down else 64, row, col, "M")


def first_rows(screen, count=1, start=2):
    return [line[1:60].rstrip() for line in screen.split("\n")[start:start + count]]


def moved(t, before, row=2):
    """Waits until screen row `row` differs from `before` and returns it."""
    s = t.wait_for(lambda s: s.split("\n")[row] != before)
    return s.split("\n")[row]


def test_wheel_scrolls_the_track_view_three_lines_a_notch():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            wheel(t, 1)
            s = t.wait_for(lambda s: "→  4" in s)
            assert row_of(s, "│   1 ") is not None, s   # the view has not moved yet
            # Six notches more take the current track past the last row:
            # from then on each notch moves the view by three tracks.
            wheel(t, 6)
            s = t.wait_for(lambda s: "→ 22" in s)
            assert s.split("\n")[2].startswith("│   7 "), s
            wheel(t, 1)
            s = t.wait_for(lambda s: "→ 25" in s)
            assert s.split("\n")[2].startswith("│  10 "), s
            wheel(t, 3, down=False)
            s = t.wait_for(lambda s: "→ 16" in s)
            assert s.split("\n")[2].startswith("│  10 "), s
    finally:
        rig.close()


def many_notes(path, count=40):
    mid = mido.MidiFile(ticks_per_beat=120)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    for i in range(count):
        track.append(mido.Message("note_on", note=40 + i, velocity=90, time=0 if i == 0 else 60))
        track.append(mido.Message("note_off", note=40 + i, velocity=0, time=60))
    mid.save(path)


def beat_of(index):
    """The event view's time of the index-th note (one a beat, 4/4)."""
    return "%5d:%02d:000" % (index // 4 + 1, index % 4 + 1)


def test_wheel_scrolls_the_event_view_three_lines_a_notch():
    rig = Rig()
    try:
        many_notes(os.path.join(rig.dir, "many.mid"))
        with rig.start("many.mid") as t:
            ready(t)
            t.send("C-a", "C-F6")
            s = t.wait_for("Event")
            t.wait_for(lambda s: beat_of(0) in s.split("\n")[2])
            # Sixteen rows: the cursor reaches the last row after five
            # notches (15 lines); the sixth moves the view by three events.
            wheel(t, 6)
            s = t.wait_for(lambda s: beat_of(3) in s.split("\n")[2])
            wheel(t, 1)
            s = t.wait_for(lambda s: beat_of(6) in s.split("\n")[2])
            assert beat_of(21) in s.split("\n")[17], s
    finally:
        rig.close()


def test_wheel_scrolls_the_browser_three_lines_a_notch():
    rig = Rig()
    try:
        for i in range(30):
            open(os.path.join(rig.dir, "song%02d.wrk" % i), "w").close()
        with rig.start() as t:
            ready(t)
            t.send("M-f", "l")
            s = t.wait_for("song00.wrk")
            assert " .  " in s.split("\n")[3], s
            # Eighteen rows (".", "..", "drivers", then the songs): after six
            # notches the cursor is on the last row, and each notch then
            # moves the list by three names.
            wheel(t, 7, row=8, col=20)
            s = t.wait_for(lambda s: "song01.wrk" in s.split("\n")[3])
            wheel(t, 1, row=8, col=20)
            s = t.wait_for(lambda s: "song04.wrk" in s.split("\n")[3])
            assert "song21.wrk" in s.split("\n")[20], s
            t.send("Escape")
    finally:
        rig.close()


def test_wheel_turns_the_help_windows_pages():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.send("F1")
            t.wait_for("HELP - Page 1")
            wheel(t, 1)
            t.wait_for("HELP - Page 2")
            wheel(t, 1, down=False)
            t.wait_for("HELP - Page 1")
            t.send("Escape")
            t.wait_gone("HELP - Page")
            # Outside the help window the wheel moves lines again.
            wheel(t, 1)
            t.wait_for(lambda s: "→  4" in s)
    finally:
        rig.close()


def test_a_tall_terminal_shows_43_rows():
    rig = Rig()
    try:
        with rig.start(width=90, height=45) as t:
            ready(t)
            # The whole screen, not its first rows only.
            s = t.wait_for(lambda s: "◄█░" in s.split("\n")[41])
            lines = s.split("\n")
            # 43 rows: 34 tracks in the view, the position window's scroll
            # bar above the message line, nothing below that; columns stay 80.
            assert lines[35].startswith("│  34 "), s
            assert lines[36].startswith("├"), s
            assert "◄█░" in lines[41] and lines[43:] == ["", ""], s
            assert all(len(line.rstrip()) <= 80 for line in lines), s
        # A choice of lines stays a choice.
        with rig.start("-50", width=90, height=52) as t:
            ready(t)
            t.wait_for(lambda s: s.split("\n")[42].startswith("│  41 "))
        with open(os.path.join(rig.dir, "ORBITA.INI"), "w") as f:
            f.write("[PRO]\nScreenLines=25\n")
        with rig.start(width=90, height=45, extra_env={"WREN": rig.dir}) as t:
            ready(t)
            s = t.wait_for(lambda s: "◄█░" in s.split("\n")[23])
            assert s.split("\n")[18].startswith("├"), s
    finally:
        rig.close()


def test_a_resized_terminal_lays_the_screen_out_again():
    """Without a line count chosen the screen follows the terminal: 80x45
    gives 43 rows, 80x25 gives 25 again, the song, the current track, the
    markers and the view kept; a dialog open at the resize keeps the old
    layout until it closes; a chosen count stays."""
    rig = Rig()
    shutil.copy(os.path.join(BIN, "DEMO.WRK"), rig.dir)
    try:
        with rig.start("DEMO.WRK") as t:
            ready(t)
            t.send("Down", "Down", "C-End", "F10", "C-Home")    # track 3, Thru at the end
            t.wait_for("8:04:060\u25c4Thru")
            t.resize(80, 45)
            # The screen is drawn window by window: wait for the last rows
            # of each before reading it.
            s = t.wait_for(lambda s: s.split("\n")[35].startswith("\u2502  34 ")
                           and "\u25c4\u2588\u2591" in s.split("\n")[41] and "DEMO.WRK" in s)
            lines = s.split("\n")
            assert lines[36].startswith("\u251c") and "\u25c4\u2588\u2591" in lines[41], s
            assert lines[4].startswith("\u2502\u2192  3 Chords"), s
            assert "8:04:060\u25c4Thru" in s and "Main\u25ba  192" in s and "DEMO.WRK" in s, s
            t.resize(80, 25)
            s = t.wait_for(lambda s: s.split("\n")[18].startswith("\u251c")
                           and s.split("\n")[17].startswith("\u2502  16 ") and "Main\u25ba" in s)
            assert s.split("\n")[4].startswith("\u2502\u2192  3 Chords"), s
            assert "8:04:060\u25c4Thru" in s and "Main\u25ba  192" in s, s
            # Another view, and a dialog open while the terminal grows.
            t.send("C-F6")
            t.wait_for("Ch Time")
            t.send("F5")
            t.wait_for("Goto time:")
            t.resize(80, 45)
            time.sleep(1.0)
            s = t.text()
            assert "Goto time:" in s and s.split("\n")[18].startswith("\u251c"), s
            t.send("Escape")
            s = t.wait_for(lambda s: s.split("\n")[36].startswith("\u251c") and "Goto time" not in s
                           and "Ch Time" in s and "3 Chords" in s and "Main\u25ba" in s)
            t.send("M-v")
            s = t.wait_for("Measures")
            assert row_of(s, "Events").count("\u221a") == 1, s           # the view's mark is kept
            t.send("Escape")
        # A chosen count stays: a smaller terminal gets the enlarge request.
        with rig.start("-43", "DEMO.WRK", height=45) as t:
            ready(t)
            t.resize(80, 25)
            t.wait_for("Please enlarge the terminal to 80 x 43")
            t.resize(80, 45)
            ready(t)
    finally:
        rig.close()


def test_paths_says_where_the_files_are():
    rig = Rig()
    try:
        own = os.path.join(rig.dir, ".config", "wrenpro")
        os.makedirs(own)
        with open(os.path.join(own, "WRENFOLD.SXT"), "w") as f:
            f.write("")
        env = dict(rig.env, PATH="/usr/bin:/bin")
        env.pop("XDG_CONFIG_HOME", None)
        r = subprocess.run([program("wrenpro"), "--paths"], env=env, cwd=rig.dir, capture_output=True, text=True)
        assert r.returncode == 0, r
        lines = r.stdout.splitlines()
        assert lines[0] == "user folder   " + own, r.stdout
        assert "WRENFOLD.SXT  " + os.path.join(own, "WRENFOLD.SXT") in lines, r.stdout
        assert "              macro changes are saved at exit to %s/WRENFOLD.MAC" % own in lines, r.stdout
        assert "MIDIPORT.DRV  " + os.path.join(rig.drivers, "MIDIPORT.DRV") in lines, r.stdout
        # Asking writes nothing.
        assert sorted(os.listdir(rig.dir)) == [".config", "drivers"], os.listdir(rig.dir)
        assert os.listdir(own) == ["WRENFOLD.SXT"], os.listdir(own)
    finally:
        rig.close()


def test_run_script_starts_in_the_callers_folder():
    # The tree is built already: run.sh still checks the packages and runs
    # the build (which then has nothing to do), says so, and starts the
    # program in the folder it was called from, on the demo song.
    rig = Rig()
    try:
        songs = os.path.join(rig.dir, "songs")
        os.mkdir(songs)
        open(os.path.join(songs, "mine.wrk"), "w").close()
        run = os.path.join(os.path.abspath(SOURCE), "tools", "run.sh")
        env = {"HOME": rig.dir, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        with Tmux([run], env=env, cwd=songs) as t:
            s = t.wait_for(lambda s: "Num Name" in s and "DEMO.WRK" in s and "Wrenfold Professional" not in s,
                           timeout=240)
            out = t.output().decode("utf-8", "replace")
            for said in ("run.sh: checking the Debian packages", "run.sh: building ",
                         "run.sh: starting wrenpro in %s on the demo song " % songs):
                assert said in out, out[:2000]
            assert "ninja" in out, out[:2000]         # the build's own words
            t.send("M-f", "l")                        # the browser opens where run.sh was called
            s = t.wait_for("mine.wrk")
            assert "┌─" + songs in s, s
            t.send("Escape")
    finally:
        rig.close()


def main():
    r = Results()
    for fn in (test_wheel_scrolls_the_track_view_three_lines_a_notch,
               test_wheel_scrolls_the_event_view_three_lines_a_notch,
               test_wheel_scrolls_the_browser_three_lines_a_notch, test_wheel_turns_the_help_windows_pages,
               test_a_tall_terminal_shows_43_rows, test_a_resized_terminal_lays_the_screen_out_again,
               test_paths_says_where_the_files_are,
               test_run_script_starts_in_the_callers_folder):
        r.run(fn)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
