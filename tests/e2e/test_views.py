"""End to end: the event, measure and note views on a real song, a MIDI
file written by abc2midi and loaded on the command line.

The event view's rows are compared with midicsv's reading of the same file;
a measure deleted in the measure view and notes inserted, moved and
lengthened in the note view are saved and read back with mido; while the
song plays through the loop driver the event view's cursor follows Now.
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results  # noqa: E402
from test_wrenpro import Rig, ready  # noqa: E402

ABC = """X:1
T:views
M:4/4
L:1/4
Q:1/4=120
K:C
V:1
C D E F | G A B c |
V:2
C,2 G,2 | E,4 |
"""
NAMES = ["C ", "C#", "D ", "D#", "E ", "F ", "F#", "G ", "G#", "A ", "A#", "B "]


def make_song(rig):
    abc = os.path.join(rig.dir, "views.abc")
    with open(abc, "w") as f:
        f.write(ABC)
    mid = os.path.join(rig.dir, "views.mid")
    subprocess.run(["abc2midi", abc, "-o", mid], check=True, stdout=subprocess.DEVNULL)
    return mid


def csv_notes(mid):
    """(track from 1 among the tracks with notes, channel 1.., tick, key, velocity, duration)."""
    out = subprocess.run(["midicsv", mid], check=True, capture_output=True, text=True).stdout
    division = None
    ons, notes, tracks = {}, [], []
    for line in out.splitlines():
        f = [x.strip() for x in line.split(",")]
        if f[2] == "Header":
            division = int(f[5])
        if f[2] not in ("Note_on_c", "Note_off_c"):
            continue
        trk, tick, ch, key, vel = int(f[0]), int(f[1]), int(f[3]), int(f[4]), int(f[5])
        if trk not in tracks:
            tracks.append(trk)
        if f[2] == "Note_on_c" and vel > 0:
            ons[(trk, ch, key)] = (tick, vel)
        else:
            start, v = ons.pop((trk, ch, key))
            notes.append((tracks.index(trk) + 1, ch + 1, start, key, v, tick - start))
    notes.sort(key=lambda n: (n[2], n[0]))
    return division, notes


def mbt(tick, division):
    measure = tick // (4 * division) + 1
    beat = tick % (4 * division) // division + 1
    return "%5d:%02d:%03d" % (measure, beat, tick % division)


def pitch(key):
    return NAMES[key % 12] + str(key // 12)


def event_rows(screen):
    """The event rows shown, read by their columns (the view starts at
    screen column 1)."""
    rows = []
    for line in screen.split("\n")[2:18]:
        v = line[1:]
        if len(v) < 67 or not v[8:11].strip().isdigit():
            continue
        rows.append((int(v[8:11]), int(v[31:33]), v[34:46], v[47:53].strip(), v[54:57], int(v[58:61]),
                     int(v[62:67])))
    return rows


def test_event_view_rows_match_midicsv():
    rig = Rig()
    try:
        mid = make_song(rig)
        division, notes = csv_notes(mid)
        with rig.start("views.mid") as t:
            ready(t)
            t.send("C-a")                       # select every track: all are displayed
            t.send("C-F6")
            s = t.wait_for("EndAll")
            rows = event_rows(s)
            want = [(n[0], n[1], mbt(n[2], division), "Note", pitch(n[3]), n[4], n[5]) for n in notes]
            assert rows == want, "\n%s\n%s" % (rows, want)
            # Walking down to the end keeps the same rows and lands on the closing row.
            for _ in range(len(notes)):
                t.send("Down")
            t.wait_for(lambda s: event_rows(s) == want)
            assert "EndAll" in t.text()
            t.send("M-f", "q")
            t.wait_dead()
    finally:
        rig.close()


def test_measure_delete_moves_later_events_back():
    import mido
    rig = Rig()
    try:
        mid = make_song(rig)
        before = mido.MidiFile(mid)
        division = before.ticks_per_beat
        with rig.start("views.mid") as t:
            ready(t)
            t.send("S-F6")
            t.wait_for("TRK  NAME")
            t.send("DC")                        # Del: measure 1 of track 1
            t.wait_for("*VIEWS.MID")
            t.send("M-f", "s")
            t.wait_for(" VIEWS.MID")
            t.send("M-f", "q")
            t.wait_dead()

        def starts(m, name_index):
            out, tracks = [], [tr for tr in m.tracks if any(x.type == "note_on" for x in tr)]
            now = 0
            for msg in tracks[name_index]:
                now += msg.time
                if msg.type == "note_on" and msg.velocity > 0:
                    out.append(now * 480 // m.ticks_per_beat)
            return out
        old, new = starts(before, 0), starts(mido.MidiFile(mid), 0)
        measure = 4 * 480
        assert new == [t - measure for t in old if t >= measure], (old, new)
        # The other track is untouched.
        assert starts(before, 1) == starts(mido.MidiFile(mid), 1)
    finally:
        rig.close()


def test_note_view_insert_move_and_lengthen():
    import mido
    rig = Rig()
    try:
        mid = make_song(rig)
        with rig.start("views.mid") as t:
            ready(t)
            t.send("M-F6")
            t.wait_for("X=60")
            # The cursor starts on C 6 at tick 0: down to A 5, Ins.
            t.send("Down", "Down", "Down")
            t.send("IC")
            t.wait_for("*VIEWS.MID")
            # Pick it up, one pitch up, two columns right, a half note, drop.
            t.send("Enter")
            t.wait_for("Pitch=")
            t.send("Up", "Right", "Right", "h", "Enter")
            t.wait_for(lambda s: "Pitch=" not in s)
            t.send("M-f", "s")
            t.wait_for(" VIEWS.MID")
            t.send("M-f", "q")
            t.wait_dead()
        m = mido.MidiFile(mid)
        scale = 480 / m.ticks_per_beat
        found = []
        for tr in m.tracks:
            now, on = 0, {}
            for msg in tr:
                now += msg.time
                if msg.type == "note_on" and msg.velocity > 0:
                    on[msg.note] = now
                elif msg.type in ("note_off", "note_on") and msg.note in on:
                    found.append((msg.note, round(on[msg.note] * scale), round((now - on.pop(msg.note)) * scale)))
        # A# 5 (70) at two columns of 60 ticks, lasting a half note (959).
        assert (70, 120, 959) in found, found
        assert not any(n == 69 and s == 0 for n, s, _ in found), found
    finally:
        rig.close()


def test_event_view_follows_now_while_playing():
    rig = Rig()
    try:
        make_song(rig)
        with rig.start("views.mid") as t:
            ready(t)
            t.send("C-a")
            t.send("C-F6")
            t.wait_for("EndAll")
            top = t.lines()
            thumb_before = [l[79] for l in top[2:18]].index("\u2588")
            t.send("F4")
            # By the middle of the song the scroll bar's thumb, which is the
            # cursor's place in the list, has moved down.
            t.wait_for(lambda s: [l[79] for l in s.split("\n")[2:18]].index("\u2588") > thumb_before + 2,
                       timeout=6)
            t.send("F4")
            t.send("M-f", "q")
            t.wait_dead()
    finally:
        rig.close()


if __name__ == "__main__":
    r = Results()
    r.run(test_event_view_rows_match_midicsv)
    r.run(test_measure_delete_moves_later_events_back)
    r.run(test_note_view_insert_move_and_lengthen)
    r.run(test_event_view_follows_now_while_playing)
    r.finish()
