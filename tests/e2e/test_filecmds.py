"""End to end: the File menu in a real terminal (tmux).

Loading through the browser, Save As and the question at Quit, saving a
song as a MIDI file (read back with mido), Merge of a MIDI file of another
division into the clipboard and Extract of it, Rename and Erase through the
browser, and saves into a full and a read-only file system (small tmpfs
mounts, so it runs as root).
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results, Tmux, program  # noqa: E402
from test_wrenpro import Rig, make_midi, ready, row_of  # noqa: E402

import mido  # noqa: E402

QUESTION = "Work has changed since last saved.  Save it now?"


def tune_files(rig):
    mid = os.path.join(rig.dir, "tune.mid")
    make_midi(mid)
    wrk = os.path.join(rig.dir, "tune.wrk")
    subprocess.run([program("wrenconv"), mid, wrk], check=True)
    return mid, wrk


def leftovers(folder):
    """Temporary files of a save: names beginning with a dot."""
    return [n for n in os.listdir(folder) if n.startswith(".")]


def clear_field(t):
    t.send("C-u")                  # clears the field (repeated keys typed ahead collapse into one)


def name_track(t, text):
    """Edits the current track's name (the cursor in the Name column)."""
    t.send("Enter")
    t.type(text)
    t.send("Enter")
    t.wait_for(text)


def test_browser_load_save_as_and_quit_question():
    rig = Rig()
    try:
        tune_files(rig)
        with rig.start() as t:
            ready(t)
            t.send("M-f", "l")                     # Load: the browser
            s = t.wait_for("tune.wrk")
            lines = s.split("\n")
            # Folders first, then the files sorted, the drives last.
            order = [i for i, l in enumerate(lines) for w in ("  ..", "tune.mid", "tune.wrk", "[-/-]") if w in l]
            assert len(order) == 4 and order == sorted(order), s
            t.send("t", "t")                       # the second name beginning with t
            t.send("Enter")
            s = t.wait_for("Piano")
            assert " TUNE.WRK" in s and "*TUNE.WRK" not in s, s
            t.send("Right")
            name_track(t, "Organ")
            t.wait_for("*TUNE.WRK")
            t.send("M-f", "a")                     # Save As
            t.wait_for("File Name")
            clear_field(t)
            t.type("fresh")
            t.send("Enter")
            t.wait_for(" FRESH.WRK")
            assert os.path.exists(os.path.join(rig.dir, "fresh.wrk"))
            t.send("Down")
            name_track(t, "Cello")
            t.send("M-f", "q")                     # Quit asks; Escape stays
            t.wait_for(QUESTION)
            t.send("Escape")
            t.wait_gone(QUESTION)
            t.send("M-f", "q")
            t.wait_for(QUESTION)
            t.send("y")
            assert t.wait_dead(5) == 0
        # The first Save As was kept as the backup of the save at Quit.
        assert os.path.exists(os.path.join(rig.dir, "fresh.wrk.BAK"))
        assert not leftovers(rig.dir), os.listdir(rig.dir)
        with rig.start("fresh") as t:              # no extension, lower case
            s = ready(t)
            s = t.wait_for("Cello")
            assert "Organ" in s and " FRESH.WRK" in s, s
            t.send("M-f", "q")                     # nothing changed: no question
            assert t.wait_dead(5) == 0
    finally:
        rig.close()


def test_browser_title_follows_the_folder():
    rig = Rig()
    try:
        songs = os.path.join(rig.dir, "songs")
        os.mkdir(songs)
        mid, _ = tune_files(rig)
        subprocess.run([program("wrenconv"), mid, os.path.join(songs, "inner.wrk")], check=True)
        with rig.start() as t:
            ready(t)
            t.send("M-f", "l")
            s = t.wait_for("songs")
            assert "\u2500" + rig.dir + " " in s, s   # the title, on the frame's top line
            t.send("s", "Enter")                        # into the folder
            s = t.wait_for("inner.wrk")
            assert "\u2500" + songs + " " in s, s
            t.send("Home", "Down", "Enter")             # .. goes back
            s = t.wait_for("tune.mid")
            assert "\u2500" + rig.dir + " " in s and songs not in s, s
            t.send("Escape")
    finally:
        rig.close()


def test_f1_in_the_browser_explains_its_keys():
    """Wherever the browser is opened from, F1 in it shows its own keys,
    N and C among them; Esc goes back to the browser."""
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            for keys in (("M-f", "l"), ("C-F1",), ("M-f", "e")):   # Load, Run ZOL program, Erase
                t.send(*keys)
                t.wait_for("[-~-]")
                t.send("F1")
                s = t.wait_for("HELP - Page 1")
                for text in ("The file browser", "type a file name instead",
                             "show the first line of each work file's comments"):
                    assert text in s, (keys, text, s)
                t.send("Escape")
                t.wait_gone("HELP - Page 1")
                t.wait_for("[-~-]")
                t.send("Escape")
                t.wait_gone("[-~-]")
    finally:
        rig.close()


def test_save_as_midi_leaves_out_muted_tracks():
    rig = Rig()
    try:
        mid, _ = tune_files(rig)
        with rig.start("tune.mid") as t:
            ready(t)
            t.wait_for("Piano")
            t.send("Right", "Right", "Right", "Enter")   # mute Piano
            s = t.wait_for(re.compile(r"  1 Piano\s+-+ m"))
            t.send("M-f", "s")                     # Save: the name is a .MID
            t.wait_for(" TUNE.MID")
        m = mido.MidiFile(mid)
        names = [msg.name for tr in m.tracks for msg in tr if msg.type == "track_name"]
        notes = sum(1 for tr in m.tracks for msg in tr if msg.type == "note_on" and msg.velocity > 0)
        assert "Bass" in names and "Piano" not in names, names
        assert notes == 2, notes
        assert os.path.exists(mid + ".BAK")
    finally:
        rig.close()


def test_save_as_keeps_a_typed_extension():
    rig = Rig()
    try:
        mid, _ = tune_files(rig)
        with rig.start("tune.mid") as t:
            ready(t)
            t.wait_for("Piano")
            for typed, kind in (("song.wrk", "work"), ("Take.MID", "midi")):
                t.send("M-f", "a")                 # Save As, the name typed whole
                t.wait_for("File Name")
                clear_field(t)
                t.type(typed)
                t.send("Enter")
                t.wait_for(" " + typed.upper())
                path = os.path.join(rig.dir, typed)
                assert os.path.exists(path), os.listdir(rig.dir)
                with open(path, "rb") as f:
                    head = f.read(4)
                assert (head == b"MThd") == (kind == "midi"), (typed, head)
            names = sorted(n for n in os.listdir(rig.dir) if re.search(r"\.(wrk|mid)", n, re.I))
            assert names == ["Take.MID", "song.wrk", "tune.mid", "tune.wrk"], names
    finally:
        rig.close()


def test_a_backup_loads_as_the_file_it_was():
    rig = Rig()
    try:
        mid, wrk = tune_files(rig)
        for path in (mid, wrk):
            with rig.start(os.path.basename(path)) as t:
                ready(t)
                t.wait_for("Piano")
                t.send("M-f", "s")                 # the old file becomes NAME.BAK
                t.wait_for(" " + os.path.basename(path).upper())
                t.send("M-f", "q")
                assert t.wait_dead(5) == 0
            backup = os.path.basename(path) + ".BAK"
            assert os.path.exists(os.path.join(rig.dir, backup)), os.listdir(rig.dir)
            with rig.start(backup) as t:
                s = ready(t)
                s = t.wait_for("Bass")
                assert "Piano" in s and backup.upper() in s, s
                assert "Not a Wrenfold" not in s and "Cannot load" not in s, s
                t.send("M-f", "q")
                assert t.wait_dead(5) == 0
            p = subprocess.run([program("wrenconv"), "--dump", os.path.join(rig.dir, backup)],
                               capture_output=True, text=True)
            assert p.returncode == 0 and "Piano" in p.stdout, (backup, p.stderr)
    finally:
        rig.close()


def load_typed(t, keys, path):
    """Opens a file browser with keys and gives it a typed path (N)."""
    t.send(*keys)
    t.wait_for("..")
    t.send("n")
    t.wait_for("File:")
    t.type(path)
    t.send("Enter")


def test_fifos_are_refused_and_one_sigterm_ends():
    from test_wrenconv import release1_file
    rig = Rig()
    try:
        for name in ("pipe.wrk", "pipe.mid", "pipe.zol", "pipe.syx", "OLD.NOT"):
            os.mkfifo(os.path.join(rig.dir, name))
        release1_file(os.path.join(rig.dir, "OLD.WRK"))
        with rig.start() as t:
            ready(t)
            cases = (
                (("M-f", "l"), "pipe.wrk"),    # File / Load, a work file
                (("M-f", "l"), "pipe.mid"),    # and a MIDI file
                (("C-F1",), "pipe.zol"),       # Run ZOL program
                (("M-f", "l"), "OLD.WRK"),     # a release 1 song: its .NOT beside it
            )
            for keys, name in cases:
                load_typed(t, keys, os.path.join(rig.dir, name))
                s = t.wait_for("Not a regular file", timeout=5)
                t.send("Enter")
                t.wait_gone("Not a regular file")
                if name == "OLD.WRK":
                    s = t.wait_for("Organ")
                    assert "OLD.WRK" in s, s
            # The librarian's Load (O) of the bank under the cursor.
            t.send("M-v", "x")
            t.wait_for("SYSTEM EXCLUSIVE LIBRARIAN")
            load_typed(t, ("o",), os.path.join(rig.dir, "pipe.syx"))
            t.wait_for("Not a regular file", timeout=5)
            t.send("Enter")
            t.wait_gone("Not a regular file")
            t.send("x")
            ready(t)
            # Still answering keys, and one SIGTERM ends it.
            t.kill(signal.SIGTERM)
            assert t.wait_dead(5) == 128 + signal.SIGTERM
    finally:
        rig.close()


def many_tracks(path, n):
    """A format 1 MIDI file: a conductor and n tracks of one note each."""
    m = mido.MidiFile(type=1, ticks_per_beat=120)
    m.tracks.append(mido.MidiTrack())
    for i in range(n):
        tr = mido.MidiTrack()
        tr.append(mido.Message("note_on", note=40 + i % 40, velocity=90, time=i))
        tr.append(mido.Message("note_off", note=40 + i % 40, velocity=0, time=60))
        m.tracks.append(tr)
    m.save(path)


def test_a_merge_that_cannot_fit_is_refused_first():
    rig = Rig()
    try:
        mid, _ = tune_files(rig)
        many_tracks(os.path.join(rig.dir, "wide.mid"), 256)
        subprocess.run([program("wrenconv"), os.path.join(rig.dir, "wide.mid"), os.path.join(rig.dir, "full.wrk")],
                       check=True, capture_output=True)
        many_tracks(os.path.join(rig.dir, "many.mid"), 258)
        with rig.start("full.wrk") as t:
            ready(t)
            s = t.wait_for(re.compile(r"Main\u25ba\s*256 "))
            load_typed(t, ("M-f", "m"), mid)       # Merge: the tune into the clipboard
            s = t.wait_for(re.compile(r"Scrap\u25ba\s*5 "))
            load_typed(t, ("M-f", "m"), os.path.join(rig.dir, "many.mid"))
            s = t.wait_for("Not enough memory")
            assert "INTERNAL" not in s and "Out of handles" not in s, s
            t.send("Enter")
            s = t.wait_gone("Not enough memory")
            s = t.text()
            # The clipboard and the song are as they were.
            assert re.search(r"Scrap\u25ba\s*5 ", s) and re.search(r"Main\u25ba\s*256 ", s), s
            assert "*FULL.WRK" not in s, s
    finally:
        rig.close()


def cpu_and_wakes(pid):
    """The program's CPU seconds so far and its main thread's sleeps
    (voluntary context switches), from /proc."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    with open("/proc/%d/task/%d/status" % (pid, pid)) as f:
        wakes = sum(int(l.split()[1]) for l in f if l.startswith("voluntary_ctxt_switches"))
    return cpu, wakes


def test_auto_save_comes_without_input():
    rig = Rig()
    try:
        tune_files(rig)
        autosave = os.path.join(rig.dir, "AUTOSAVE.WRK")
        with rig.start("tune.wrk") as t:
            ready(t)
            t.wait_for("Piano")
            t.send("M-s", "a")                     # Settings / Auto-Save
            t.wait_for("Enter minutes between saves")
            t.send("End", *["BSpace"] * 4)
            t.type("1")
            t.send("Enter")
            set_at = time.monotonic()
            t.wait_gone("Enter minutes between saves")
            t.send("Right")
            name_track(t, "Viola")                 # the song changes
            t.wait_for("*TUNE.WRK")
            pid = t.pid()
            cpu0, wakes0 = cpu_and_wakes(pid)
            # From here on no key, no mouse: the moment alone must wake it.
            while time.monotonic() - set_at < 75 and not os.path.exists(autosave):
                time.sleep(0.2)
            waited = time.monotonic() - set_at
            cpu1, wakes1 = cpu_and_wakes(pid)
            assert os.path.exists(autosave), "no AUTOSAVE.WRK %.0f s after the change" % waited
            assert waited >= 55, "saved after %.1f s, before the minute" % waited
            print("auto-save after %.1f s without input; %.2f s CPU, %d main-thread sleeps meanwhile"
                  % (waited, cpu1 - cpu0, wakes1 - wakes0), flush=True)
            s = t.text()
            assert "*TUNE.WRK" in s, s                   # still marked as changed
            p = subprocess.run([program("wrenconv"), "--dump", autosave], capture_output=True, text=True)
            assert p.returncode == 0 and "Viola" in p.stdout, p.stderr
    finally:
        rig.close()


def make_division_96(path):
    mid = mido.MidiFile(type=1, ticks_per_beat=96)
    tr = mido.MidiTrack()
    for k in range(4):
        tr.append(mido.Message("note_on", note=60 + k, velocity=90, time=0 if k == 0 else 48))
        tr.append(mido.Message("note_off", note=60 + k, velocity=0, time=48))
    mid.tracks.append(tr)
    mid.save(path)


def test_merge_a_midi_file_and_extract_it():
    rig = Rig()
    try:
        make_division_96(os.path.join(rig.dir, "d96.mid"))
        with rig.start() as t:                     # a new song: Timebase 120
            ready(t)
            t.send("M-f", "m")                     # Merge: the browser
            t.wait_for("d96.mid")
            t.send("N")
            t.wait_for("File:")
            t.type("d96.mid")
            t.send("Enter")
            s = t.wait_for(re.compile(r"Scrap.\s+4 "))
            assert "<NoName>" in s and "*<NoName>" not in s, s   # the song is untouched
            for kind_keys, name in (([], "clip"), (["Tab", "Down"], "clipm")):
                t.send("M-f", "x")                 # Extract
                t.wait_for("File Name")
                t.type(name)
                t.send(*kind_keys)
                t.send("Enter")
                t.wait_gone("File Name")
            # The dialog closes before the file is written: wait for both
            # before the program is ended.
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and not all(
                    os.path.exists(os.path.join(rig.dir, f)) for f in ("clip.wrk", "clipm.mid")):
                time.sleep(0.02)
        assert os.path.exists(os.path.join(rig.dir, "clip.wrk")), os.listdir(rig.dir)
        dump = subprocess.run([program("wrenconv"), "--dump", os.path.join(rig.dir, "clip.wrk")], check=True,
                              capture_output=True, text=True).stdout
        notes = [l for l in dump.split("\n") if l.startswith("event ") and " Note " in l]
        # Every 96 ticks of the file are 120 of the song: notes a beat apart.
        assert [l.split()[2] for l in notes] == ["1:0%d:000@%d" % (b, 120 * (b - 1)) for b in (1, 2, 3, 4)], dump
        assert all(l.endswith(" dur 60") for l in notes), dump
        for path in (os.path.join(rig.dir, "clipm.mid"),):
            m = mido.MidiFile(path)
            starts, now = [], 0
            for tr in m.tracks:
                now = 0
                for msg in tr:
                    now += msg.time
                    if msg.type == "note_on" and msg.velocity > 0:
                        starts.append(now * 120 // m.ticks_per_beat)
            assert starts == [0, 120, 240, 360], (path, m.ticks_per_beat, starts)
    finally:
        rig.close()


def test_rename_and_erase_through_the_browser():
    rig = Rig()
    try:
        with open(os.path.join(rig.dir, "old.txt"), "w") as f:
            f.write("keep me")
        with rig.start() as t:
            ready(t)
            t.send("M-f", "r")                     # Rename: every file
            t.wait_for("old.txt")
            t.send("o", "Enter")
            t.wait_for("Enter new name:")
            t.send("BSpace", "BSpace", "BSpace")
            t.type("Renamed")
            t.send("Enter")
            t.wait_gone("Enter new name:")
            t.send("M-f", "e")                     # Erase
            t.wait_for("Renamed.txt")
            t.send("r", "Enter")
            t.wait_for("Sure you want to delete")
            t.send("n")
            t.wait_gone("Sure you want to delete")
            assert os.path.exists(os.path.join(rig.dir, "Renamed.txt"))
            t.send("M-f", "e")
            t.wait_for("Renamed.txt")
            t.send("r", "Enter")
            t.wait_for("Sure you want to delete")
            t.send("y")
            t.wait_gone("Sure you want to delete")
        assert sorted(n for n in os.listdir(rig.dir) if n.endswith(".txt")) == [], os.listdir(rig.dir)
    finally:
        rig.close()


def big_song(rig):
    """A work file of about 150 KB, from a MIDI file of many notes."""
    mid = mido.MidiFile(type=1, ticks_per_beat=120)
    for ch in range(4):
        tr = mido.MidiTrack()
        for k in range(2500):
            tr.append(mido.Message("note_on", channel=ch, note=40 + k % 40, velocity=80, time=10))
            tr.append(mido.Message("note_off", channel=ch, note=40 + k % 40, velocity=0, time=10))
        mid.tracks.append(tr)
    path = os.path.join(rig.dir, "big.mid")
    mid.save(path)
    wrk = os.path.join(rig.dir, "big.wrk")
    subprocess.run([program("wrenconv"), path, wrk], check=True)
    return wrk


def test_full_and_read_only_file_systems():
    # The small disks are tmpfs mounts: the test runs as root (the test
    # command does) and fails where it cannot mount, rather than pass untried.
    assert os.geteuid() == 0, "this test mounts small file systems: run it as root"
    assert shutil.which("mount"), "this test mounts small file systems: no mount program"
    rig = Rig()
    small = os.path.join(rig.dir, "small")
    os.mkdir(small)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", small],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        rig.close()
        raise AssertionError("the small file system cannot be mounted: " + mounted.stderr.strip())
    try:
        big_song(rig)
        old = b"an old song that must survive"
        target = os.path.join(small, "song.wrk")
        with open(target, "wb") as f:
            f.write(old)
        with rig.start("big.wrk") as t:
            ready(t)
            t.send("M-f", "a")                     # Save As into the small disk
            t.wait_for("File Name")
            clear_field(t)
            t.type("song")
            t.send("Tab", "Tab")                   # to Path
            clear_field(t)
            t.type(small)
            t.send("Enter")
            t.wait_for("File with that name already exists -- replace it?")
            t.send("y")
            s = t.wait_for("Cannot save:")
            assert "small/song.wrk: No space left on device" in s, s
            t.send("Enter")
            t.wait_gone("Cannot save:")
            t.wait_for("<NoName>")                 # a failed save leaves the song unnamed
            with open(target, "rb") as f:
                assert f.read() == old
            assert sorted(os.listdir(small)) == ["song.wrk"], os.listdir(small)

            subprocess.run(["mount", "-o", "remount,ro", small], check=True)
            t.send("M-f", "a")
            t.wait_for("File Name")
            clear_field(t)
            t.type("song")
            t.send("Tab", "Tab")
            clear_field(t)
            t.type(small)
            t.send("Enter")
            t.wait_for("File with that name already exists -- replace it?")
            t.send("y")
            # The command's words, the file and the system's reason; no
            # floppy's write-protect tab.
            s = t.wait_for("Cannot save file")
            assert "small/song.wrk: Read-only file system" in s, s
            assert "rite-protect" not in s, s
            t.send("Enter")
            with open(target, "rb") as f:
                assert f.read() == old
            assert sorted(os.listdir(small)) == ["song.wrk"], os.listdir(small)
            t.send("M-f", "q")
            assert t.wait_dead(5) == 0
    finally:
        subprocess.run(["umount", small])
        rig.close()


def test_save_into_a_folder_without_permission():
    # A folder the user may not write: the save says so with the folder and
    # the system's reason, and the old file stays.  Root may write any
    # folder, so as root the program runs as the user nobody.
    rig = Rig()
    try:
        os.chmod(rig.dir, 0o777)
        locked = os.path.join(rig.dir, "locked")
        os.mkdir(locked)
        target = os.path.join(locked, "song.wrk")
        old = b"an old song that must survive"
        with open(target, "wb") as f:
            f.write(old)
        os.chmod(target, 0o666)
        os.chmod(locked, 0o555)
        wrap = []
        if os.geteuid() == 0:
            assert shutil.which("setpriv"), "setpriv is needed to run as an ordinary user"
            wrap = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
        t = Tmux(wrap + [program("wrenpro")], env=rig.env, cwd=rig.dir)
        with t:
            ready(t)
            t.send("M-f", "a")
            t.wait_for("File Name")
            clear_field(t)
            t.type("song")
            t.send("Tab", "Tab")
            clear_field(t)
            t.type(locked)
            t.send("Enter")
            t.wait_for("File with that name already exists -- replace it?")
            t.send("y")
            s = t.wait_for("Cannot save file")
            assert "Folder " in s and "locked: Permission denied" in s, s
            assert "rite-protect" not in s, s
            t.send("Enter")
            t.wait_gone("Cannot save file")
            with open(target, "rb") as f:
                assert f.read() == old
            assert os.listdir(locked) == ["song.wrk"], os.listdir(locked)
    finally:
        os.chmod(os.path.join(rig.dir, "locked"), 0o755)
        rig.close()


def main():
    r = Results()
    for fn in (test_browser_load_save_as_and_quit_question, test_browser_title_follows_the_folder,
               test_f1_in_the_browser_explains_its_keys,
               test_save_as_midi_leaves_out_muted_tracks, test_save_as_keeps_a_typed_extension,
               test_a_backup_loads_as_the_file_it_was, test_fifos_are_refused_and_one_sigterm_ends,
               test_auto_save_comes_without_input, test_a_merge_that_cannot_fit_is_refused_first,
               test_merge_a_midi_file_and_extract_it, test_rename_and_erase_through_the_browser,
               test_full_and_read_only_file_systems, test_save_into_a_folder_without_permission):
        r.run(fn)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
