"""wrenconv --zol end to end: programs run over songs from the command line.

The same programs run on the same song through the real full-screen
program in tmux (Edit / Run ZOL program, then File / Save) and through
wrenconv --zol give byte-identical work files; program errors say what the
error box says, with the place in the program; a batch over a folder with a
damaged song converts the others and exits 2; standard input and output
give what the files give; every way of failing has its exit status.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tmuxharness import Results  # noqa: E402
from test_wrenpro import BIN, Rig, ready  # noqa: E402

CONV = os.path.join(BIN, "wrenconv")
ZOLDIR = os.path.join(os.environ["WREN_SOURCE"], "data", "zol")


def conv(*args, stdin=None, text=True):
    return subprocess.run([CONV, *args], capture_output=True, text=text, input=stdin)


def dump(path):
    r = conv("--dump", path)
    assert r.returncode == 0, r.stderr
    return r.stdout


def make_song(folder, name="SONG.WRK"):
    """The demo song with its four tracks selected, Thru at its end (a run
    visits every event) and a run of controllers on track 1."""
    prog = os.path.join(folder, "thru.zol")
    with open(prog, "w") as f:
        f.write("(do (= Thru 3780) (int i 0)\n"
                "  (while (< i 40) (do (insert (* i 60) 0 CONTROL 7 i) (++ i))))\n")
    r = conv("--zol", prog, "--tracks", "1-4", os.path.join(BIN, "DEMO.WRK"), os.path.join(folder, name))
    os.remove(prog)
    assert r.returncode == 0, r.stderr
    return os.path.join(folder, name)


# name, program text (None: the example of that name), answers the dialogs get
PROGRAMS = [
    ("TRANSPOS.ZOL", None, ["7"]),
    ("SPLITKEY.ZOL", None, ["50"]),
    ("THINCTL.ZOL", None, ["3"]),
    ("HUMANIZE.ZOL", None, [""]),
    ("EDITS.ZOL", "(do (= From 240) (= Thru 2000) (= Now 480))\n"
                  "(if (< Note.Vel 90) (delete) (insert (+ Event.Time 10) Event.Chan NOTE 70 90 30))\n"
                  "(insert 0 0 CONTROL 7 100)\n", []),
]


def program_text(name, text):
    if text is None:
        with open(os.path.join(ZOLDIR, name)) as f:
            return f.read()
    return text


def run_in_program(folder, song, name, answers):
    """Runs the program over the song in wrenpro and saves it there."""
    rig = Rig()
    try:
        shutil.copy(song, os.path.join(rig.dir, "SONG.WRK"))
        shutil.copy(os.path.join(folder, name), rig.dir)
        with rig.start("SONG.WRK") as t:
            ready(t)
            t.send("C-F1")
            t.wait_for(name)
            t.send(name[0].lower(), "Enter")
            for answer in answers:
                t.wait_for("DIALOG BOX")
                if answer:
                    t.send("End", "BSpace", "BSpace", "BSpace", "BSpace")  # the field emptied
                    t.type(answer)
                t.send("Enter")
            t.wait_for("*SONG.WRK")
            t.send("M-f", "s")
            t.wait_for(" SONG.WRK")
            t.send("M-f", "q")
            t.wait_dead(5)
        with open(os.path.join(rig.dir, "SONG.WRK"), "rb") as f:
            return f.read()
    finally:
        rig.close()


def saved_by_the_program(song):
    """The song as wrenpro saves it unchanged: what the program keeps of its
    own state in a song (the Thru channel, which follows the current track
    in the auto mode) is then the same before and after a run."""
    rig = Rig()
    try:
        shutil.copy(song, os.path.join(rig.dir, "SONG.WRK"))
        with rig.start("SONG.WRK") as t:
            ready(t)
            t.send("M-f", "s")
            t.wait_for(lambda s: os.path.exists(os.path.join(rig.dir, "SONG.WRK.BAK")))
            t.send("M-f", "q")
            t.wait_dead(5)
        shutil.copy(os.path.join(rig.dir, "SONG.WRK"), song)
    finally:
        rig.close()


def test_programs_give_the_same_song_both_ways():
    folder = tempfile.mkdtemp(prefix="wrenconv-zol-")
    try:
        song = make_song(folder)
        saved_by_the_program(song)
        for name, text, answers in PROGRAMS:
            with open(os.path.join(folder, name), "w") as f:
                f.write(program_text(name, text))
            out = os.path.join(folder, "out-" + name + ".wrk")
            r = conv("--zol", os.path.join(folder, name), song, out, stdin="".join(a + "\n" for a in answers))
            assert r.returncode == 0, (name, r.returncode, r.stderr)
            with open(out, "rb") as f:
                batch = f.read()
            assert dump(out) != dump(song), f"{name} changed nothing"
            screen = run_in_program(folder, song, name, answers)
            if screen != batch:
                with open(out + ".screen.wrk", "wb") as f:
                    f.write(screen)
                a, b = dump(out).splitlines(), dump(out + ".screen.wrk").splitlines()
                lines = [f"{x} | {y}" for x, y in zip(a, b) if x != y][:5]
                assert False, f"{name}: the work files differ ({len(batch)} and {len(screen)} bytes): {lines}"
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# program, the box's first line, its second line, line and column
ERRORS = [
    ("(do (int a)\n  (frobnicate 1))\n", "unknown procedure", "'frobnicate'", 2, 3),
    ("; set-up\n(do (int a 3)\n    (/ a 0))\n", "divide by zero", "", 3, 5),
    ("NIL\n(if (== Event.Kind NOTE) (= Event.Kind 9))\n", "value out of range", "'Event.Kind'", 2, 1),
    ("NIL\n(do (int n 0) (= Note.Key 70))\n", "variable redefined", "'n'", 2, 5),
    ("(do 1\n   (makeTime 0 1 0))\n", "value out of range", "'<measure or beat == 0>'", 2, 4),
    ("(do (message \"x\") (exit))\n", "program called (exit)", "", 1, 19),
]


def box_lines(screen, first):
    """The first and second line of the error box that shows first."""
    lines = screen.split("\n")
    inner = lambda s: s.split("\u2551")[1].strip() if s.count("\u2551") >= 2 else None
    for i, line in enumerate(lines):
        if inner(line) == first:
            return inner(line), inner(lines[i + 1])
    return None


def test_errors_say_what_the_box_says_with_the_place():
    folder = tempfile.mkdtemp(prefix="wrenconv-zol-")
    try:
        song = make_song(folder)
        for i, (text, first, second, line, column) in enumerate(ERRORS):
            name = "E%d.ZOL" % i
            prog = os.path.join(folder, name)
            with open(prog, "w") as f:
                f.write(text)
            out = os.path.join(folder, "err.wrk")
            r = conv("--zol", prog, song, out)
            where = f"wrenconv: {song}: {prog}:{line}:{column}: "
            want = where + first + (" " + second if second else "") + "\n"
            assert r.returncode == 4, (text, r.returncode, r.stderr)
            assert r.stderr.splitlines()[-2] + "\n" == want, (text, r.stderr, want)
            assert r.stderr.splitlines()[-1] == f"wrenconv: {song}: not written: the program stopped with an error"
            assert not os.path.exists(out), text
            # The full-screen program's box says the same, without the place.
            rig = Rig()
            try:
                shutil.copy(song, os.path.join(rig.dir, "SONG.WRK"))
                shutil.copy(prog, rig.dir)
                with rig.start("SONG.WRK") as t:
                    ready(t)
                    t.send("C-F1")
                    t.wait_for(name)
                    t.send("e", "Enter")
                    s = t.wait_for(first)
                    got = box_lines(s, first)
                    assert got == (first, second), (text, got, s)
            finally:
                rig.close()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def test_a_folder_with_one_damaged_song():
    folder = tempfile.mkdtemp(prefix="wrenconv-zol-")
    try:
        songs = os.path.join(folder, "songs")
        out = os.path.join(folder, "out")
        os.mkdir(songs)
        os.mkdir(out)
        for n in ("a", "b", "d"):
            make_song(songs, n + ".wrk")
        with open(os.path.join(songs, "a.wrk"), "rb") as f:
            data = f.read()
        with open(os.path.join(songs, "c.wrk"), "wb") as f:
            f.write(data[:len(data) // 2])          # cut in the middle
        prog = os.path.join(folder, "up.zol")
        with open(prog, "w") as f:
            f.write("NIL\n(if (== Event.Kind NOTE) (+= Note.Key 1))\n")
        names = sorted(os.path.join(songs, n) for n in os.listdir(songs))
        r = conv("--zol", prog, "--out-dir", out, *names)
        assert r.returncode == 2, (r.returncode, r.stderr)
        lines = r.stderr.splitlines()
        assert len(lines) == 1 and lines[0].startswith(f"wrenconv: {os.path.join(songs, 'c.wrk')}: "), lines
        assert sorted(os.listdir(out)) == ["a.wrk", "b.wrk", "d.wrk"], os.listdir(out)
        for n in ("a", "b", "d"):
            one = os.path.join(folder, n + "-one.wrk")
            assert conv("--zol", prog, os.path.join(songs, n + ".wrk"), one).returncode == 0
            with open(one, "rb") as f1, open(os.path.join(out, n + ".wrk"), "rb") as f2:
                assert f1.read() == f2.read(), n
        # A failing program is the worst: 4 over 2.
        with open(prog, "w") as f:
            f.write("(frobnicate)\n")
        r = conv("--zol", prog, "--out-dir", out, *names)
        assert r.returncode == 4, (r.returncode, r.stderr)
        # Plain conversions go to the folder too, in another format.
        r = conv("--out-dir", out, "--to-format", "mid", *names)
        assert r.returncode == 2 and sorted(f for f in os.listdir(out) if f.endswith(".mid")) == \
            ["a.mid", "b.mid", "d.mid"], (r.returncode, r.stderr, os.listdir(out))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def test_pipes_give_what_files_give():
    folder = tempfile.mkdtemp(prefix="wrenconv-zol-")
    try:
        song = make_song(folder)
        prog = os.path.join(folder, "up.zol")
        with open(prog, "w") as f:
            f.write("NIL\n(if (== Event.Kind NOTE) (+= Note.Key 12))\n")
        mid = os.path.join(folder, "song.mid")
        assert conv(song, mid).returncode == 0
        for src, out_ext in ((song, ".wrk"), (mid, ".mid"), (song, ".mid"), (mid, ".wrk")):
            out = os.path.join(folder, "file" + out_ext)
            assert conv("--zol", prog, src, out).returncode == 0
            with open(src, "rb") as f:
                data = f.read()
            fmt = ["--to-format", out_ext[1:]] if not src.endswith(out_ext) else []
            r = subprocess.run([CONV, "--zol", prog, *fmt, "-", "-"], input=data, capture_output=True)
            assert r.returncode == 0, r.stderr
            with open(out, "rb") as f:
                assert r.stdout == f.read(), (src, out_ext)
        # The format of a pipe named, where the content alone would not do.
        with open(song, "rb") as f:
            data = f.read()
        r = subprocess.run([CONV, "--from-format", "wrk", "--dump", "-"], input=data, capture_output=True)
        assert r.returncode == 0 and r.stdout.decode() == dump(song)
        r = subprocess.run([CONV, "-", os.path.join(folder, "x.wrk")], input=b"not a song", capture_output=True)
        assert r.returncode == 2 and r.stderr.decode() == \
            "wrenconv: standard input: unknown file type: use --from-format wrk or mid\n", r.stderr
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def test_exit_statuses_and_answers():
    folder = tempfile.mkdtemp(prefix="wrenconv-zol-")
    p = lambda n: os.path.join(folder, n)
    try:
        song = make_song(folder)
        shutil.copy(song, p("-x.wrk"))
        with open(p("ask.zol"), "w") as f:
            f.write("(do (int k 0) (getInt k \"Key?\" 0 127) (pause \"go on\"))\n"
                    "(if (== Event.Kind NOTE) (= Note.Key k))\n")
        with open(p("bad.wrk"), "wb") as f:
            f.write(b"WRENFOLD\x1a\x00\x02junk")
        os.mkdir(p("ro"))
        os.chmod(p("ro"), 0o555)
        cases = [
            # arguments, standard input, status, what the error output says
            ((song, p("o1.mid")), None, 0, ""),
            (("--", p("-x.wrk"), p("o2.mid")), None, 0, ""),
            (("-x.wrk", p("o3.mid")), None, 1, "wrenconv: unknown option -x.wrk\n"),
            ((song,), None, 1, "wrenconv: give IN and OUT\n"),
            (("--tracks", "1", song, p("o4.wrk")), None, 1, "wrenconv: --from, --thru and --tracks go with --zol\n"),
            (("--zol", p("ask.zol"), "--from", "0:1:0", song, p("o5.wrk")), None, 1,
             "wrenconv: --from needs a time as M:B:T (measure and beat from 1)\n"),
            (("--zol", p("ask.zol"), "--tracks", "0,3", song, p("o5.wrk")), None, 1,
             "wrenconv: --tracks needs a list of tracks from 1 to 256, as 1,3,5-8\n"),
            ((p("missing.wrk"), p("o6.mid")), None, 2, "wrenconv: %s: Cannot open file: %s\n"
             % (p("missing.wrk"), os.strerror(2))),
            ((p("bad.wrk"), p("o6.mid")), None, 2, None),
            (("--zol", p("missing.zol"), song, p("o6.mid")), None, 2,
             "wrenconv: %s: Cannot open file: %s\n" % (p("missing.zol"), os.strerror(2))),
            ((song, p("o7.txt")), None, 3, "wrenconv: %s: unknown file type: use .wrk or .mid\n" % p("o7.txt")),
            ((song, p("no/dir/o8.mid")), None, 3, None),
            (("--zol", p("ask.zol"), song, p("o9.wrk")), "200\n", 4,
             "Key? (0 to 127) [0]\nwrenconv: %s: %s: getInt: '200' is not a number from 0 to 127\n"
             "wrenconv: %s: %s:1:15: user pressed ESCAPE\n"
             "wrenconv: %s: not written: the program stopped with an error\n"
             % (song, p("ask.zol"), song, p("ask.zol"), song)),
            (("--zol", p("ask.zol"), song, p("o9.wrk")), "64\n", 4,
             "Key? (0 to 127) [0]\ngo on\nwrenconv: %s: %s: no answer on standard input for pause\n"
             "wrenconv: %s: %s:1:39: user pressed ESCAPE\n"
             "wrenconv: %s: not written: the program stopped with an error\n"
             % (song, p("ask.zol"), song, p("ask.zol"), song)),
            (("--zol", p("ask.zol"), "--tracks", "2", "--from", "2:1:0", "--thru", "3:1:0", song, p("o10.wrk")),
             "64\n\n", 0, "Key? (0 to 127) [0]\ngo on\n"),
        ]
        for args, stdin, status, err in cases:
            r = conv(*args, stdin=stdin or "")
            assert r.returncode == status, (args, r.returncode, r.stderr)
            if err is not None:
                got = r.stderr if status != 1 else r.stderr.split("usage:")[0]
                assert got == err, (args, got, err)
            else:
                assert len(r.stderr.splitlines()) == 1, (args, r.stderr)
        assert not os.path.exists(p("o9.wrk"))
        # --tracks, --from and --thru: only track 2's notes in measure 2 changed.
        before = [l for l in dump(song).splitlines() if l.startswith("event ")]
        after = [l for l in dump(p("o10.wrk")).splitlines() if l.startswith("event ")]
        changed = [(a, b) for a, b in zip(before, after) if a != b]
        assert changed and len(before) == len(after), changed
        for a, b in changed:
            m = re.match(r"event (\d+) \S+@(\d+) Note", a)
            assert m and m.group(1) == "2" and 480 <= int(m.group(2)) <= 960, a
            assert " key 64 " in b, b
    finally:
        os.chmod(p("ro"), 0o755)
        shutil.rmtree(folder, ignore_errors=True)


def test_the_guides_batch_lines_run():
    """Every `yes N | wrenconv --zol` line of the guide, on a folder of two
    songs, with the example programs from the source tree."""
    with open(os.path.join(os.environ["WREN_SOURCE"], "docs", "guide.md")) as f:
        lines = [l.strip() for l in f if re.match(r"\s+yes \d+ +\| wrenconv --zol", l)]
    assert len(lines) == 4, lines
    folder = tempfile.mkdtemp(prefix="wrenconv-zol-")
    try:
        os.mkdir(os.path.join(folder, "songs"))
        for n in ("a.wrk", "b.wrk"):
            make_song(os.path.join(folder, "songs"), n)
        for line in lines:
            os.mkdir(os.path.join(folder, "out"))
            command = line.split("#")[0].replace("/usr/share/wrenpro/zol", ZOLDIR).replace("wrenconv", CONV, 1)
            r = subprocess.run(["bash", "-c", command], cwd=folder, capture_output=True, text=True)
            assert r.returncode == 0, (line, r.stderr)
            for n in ("a.wrk", "b.wrk"):
                changed = dump(os.path.join(folder, "out", n)) != dump(os.path.join(folder, "songs", n))
                assert changed, (line, n)
            shutil.rmtree(os.path.join(folder, "out"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    r = Results()
    for fn in (test_the_guides_batch_lines_run, test_exit_statuses_and_answers, test_pipes_give_what_files_give, test_a_folder_with_one_damaged_song,
               test_errors_say_what_the_box_says_with_the_place, test_programs_give_the_same_song_both_ways):
        r.run(fn)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
