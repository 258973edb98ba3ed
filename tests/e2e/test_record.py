"""End to end: recording in wrenpro with the loop MIDI driver's FIFO as the
keyboard and the POSIX timer: a take after the count-in is kept and shows
its events in the track view and, saved, the times and lengths the clock
gave them; punch-in replaces exactly the punched range of a track; multi-take
mode names the kept take and goes on recording on the next track; under a
MIDI clock master the take waits for Start, follows the clocks and ends
with Stop.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results, frame_problems, program  # noqa: E402
from test_wrenpro import Rig, ready, row_of  # noqa: E402

# A new song: Timebase 120 at 100 BPM, one tick every 5000 microseconds.
TICK_US = 5000


def notes_saved(rig, name):
    """(track, tick, key, dur) of every note of the saved work file."""
    out = subprocess.run([program("wrenconv"), "--dump", os.path.join(rig.dir, name)], check=True,
                         capture_output=True, text=True).stdout
    got = []
    for line in out.split("\n"):
        f = line.split()
        if len(f) > 3 and f[0] == "event" and f[3] == "Note":
            got.append((int(f[1]), int(f[2].split("@")[1]), int(f[f.index("key") + 1]), int(f[f.index("dur") + 1])))
    return got


def save_as(t, name):
    t.send("M-f", "a")
    t.wait_for("File Name")
    t.send("C-u")                  # clears the field (repeated keys typed ahead collapse into one)
    t.type(name)
    t.send("Enter")
    t.wait_for(" " + name.upper() + ".WRK")


def play(rig, *lines, gap=0.15):
    with open(rig.fifo, "w") as f:
        for line in lines:
            f.write(line + "\n")
            f.flush()
            time.sleep(gap)


def record_take(t, rig):
    t.send("F3")
    t.wait_for("Count-In")
    t.wait_gone("Count-In", timeout=6)
    play(rig, "0 90 3C 64", "0 80 3C 00", "0 90 3E 64", "0 80 3E 00")
    t.send("F3")
    t.wait_for("Keep take?")


def test_record_keep_take():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            record_take(t, rig)
            t.send("Enter")
            # the Events column of track 1 holds the two notes
            s = t.wait_for(lambda s: "     2" in (row_of(s, "  1 ") or "")[60:])
            row = row_of(s, "  1 ")
            assert " P " in row, row     # recording unmuted the track
            assert "*" in s, s           # the song is marked changed
    finally:
        rig.close()


def test_saved_take_has_the_times_the_clock_gave():
    """Each note's tick is its distance from the Start the program sent, as
    the loop log has both (the note's Thru echo is logged when the kernel
    takes it in); within one tick."""
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.send("F3")
            t.wait_for("Count-In")
            t.wait_gone("Count-In", timeout=6)
            with open(rig.fifo, "w") as f:
                for line, gap in (("0 90 3C 64", 0.31), ("0 80 3C 00", 0.2), ("0 90 3E 50", 0.47), ("0 80 3E 00", 0.1)):
                    f.write(line + "\n")
                    f.flush()
                    time.sleep(gap)
            t.send("F3")
            t.wait_for("Keep take?")
            t.send("Enter")
            t.wait_gone("Keep take?")
            save_as(t, "take")
        lines = rig.log_lines()
        start = next(int(l[0]) for l in lines if l[2:] == ["FA"])
        echo = {}
        for l in lines:
            if l[1] == "0" and len(l) == 5 and l[3] in ("3C", "3E"):
                echo[(l[3], l[2] == "90" and l[4] != "00")] = int(l[0])
        assert len(echo) == 4, (echo, lines[:40])
        got = notes_saved(rig, "take.wrk")
        assert [(n[0], n[2]) for n in got] == [(1, 0x3C), (1, 0x3E)], got
        for (track, tick, key, dur) in got:
            k = "%02X" % key
            on, off = echo[(k, True)], echo[(k, False)]
            want_tick = (on - start) / TICK_US
            want_dur = (off - on) / TICK_US
            # The take holds whole ticks, so the log's moment is up to one
            # tick after the note's; a quarter of a tick either way is left
            # for the moments the log stamps its lines.
            assert -0.25 <= want_tick - tick <= 1.25, (key, tick, want_tick)
            assert abs(dur - want_dur) <= 1.25, (key, dur, want_dur)
        # The gaps played are there too (0.31 s is 62 ticks, 0.47 s is 94).
        assert abs(got[0][3] - 62) <= 6 and abs(got[1][3] - 94) <= 6, got
    finally:
        rig.close()


def make_base(rig):
    """A work file whose track 1 holds key 40 on every beat of 4 measures."""
    import mido
    mid = mido.MidiFile(type=0, ticks_per_beat=120)
    tr = mido.MidiTrack()
    tr.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(100)))
    for b in range(16):
        tr.append(mido.Message("note_on", note=40, velocity=90, time=0 if b == 0 else 60))
        tr.append(mido.Message("note_off", note=40, velocity=0, time=60))
    mid.tracks.append(tr)
    mid.save(os.path.join(rig.dir, "base.mid"))
    subprocess.run([program("wrenconv"), os.path.join(rig.dir, "base.mid"), os.path.join(rig.dir, "base.wrk")],
                   check=True)


def test_punch_replaces_exactly_the_punched_range():
    """Punch 2:01:000 to 3:01:000 while notes are played all along: the old
    notes outside the range stay as they were, those inside are replaced by
    what was played inside it, and nothing played outside it is kept."""
    rig = Rig()
    try:
        make_base(rig)
        before = notes_saved(rig, "base.wrk")
        assert len(before) == 16, before
        track = before[0][0]
        with rig.start("base.wrk") as t:
            ready(t)
            t.wait_for("BASE.WRK")
            t.send("M-F3")
            t.wait_for("Punch-In settings")
            t.send("Space", "Tab")
            t.send("C-u")
            t.type("2:1:0")
            t.send("Tab", "C-u")
            t.type("3:1:0")
            t.send("Enter")
            t.wait_gone("Punch-In settings")
            t.send("F3")
            t.wait_for("Count-In")
            t.wait_gone("Count-In", timeout=6)
            with open(rig.fifo, "w") as f:
                for i in range(16):              # 6.4 s: measures 1 to 3
                    f.write("0 90 48 64\n")
                    f.flush()
                    time.sleep(0.2)
                    f.write("0 80 48 00\n")
                    f.flush()
                    time.sleep(0.2)
            t.send("F3")
            t.wait_for("Keep take?")
            t.send("Enter")
            t.wait_gone("Keep take?")
            save_as(t, "punched")
        after = notes_saved(rig, "punched.wrk")
        old = [n for n in before if not 480 <= n[1] < 960]
        assert [n for n in after if n[2] == 40] == old, after
        new = [n for n in after if n[2] == 0x48]
        assert len(new) >= 4 and all(n[0] == track and 480 <= n[1] < 960 for n in new), after
        assert len(after) == len(old) + len(new), after
    finally:
        rig.close()


def test_midi_clock_master_times_the_take():
    """Start, clocks and Stop into the FIFO: the ticks come from the clocks
    alone (5 a clock at Timebase 120; the five ticks of a clock run as it
    arrives, so a note after the first clock is at tick 4), whatever the
    wall-clock gaps; notes played before the Start or after the Stop stay
    out."""
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.send("M-s", "c")
            t.wait_for("Clock Source")
            t.send("Down", "Enter")
            t.wait_gone("Clock Source")
            t.send("F3")
            t.wait_for("Standing by for MIDI Start or Continue...")
            clock = "0 F8"
            play(rig, "0 90 30 40", "0 80 30 00", "0 FA", clock, "0 90 3C 64", *[clock] * 4, "0 80 3C 00",
                 *[clock] * 2, "0 90 3E 64", *[clock] * 3, "0 80 3E 00", *[clock] * 2, "0 FC", gap=0.03)
            t.wait_for("Keep take?")
            play(rig, "0 90 31 40", "0 80 31 00")
            t.send("Enter")
            t.wait_gone("Keep take?")
            save_as(t, "synced")
        got = notes_saved(rig, "synced.wrk")
        assert got == [(1, 4, 0x3C, 20), (1, 34, 0x3E, 15)], got
    finally:
        rig.close()


def test_multi_take_names_takes():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.send("M-r")
            t.wait_for("Multi-take mode")
            t.send("m")
            t.wait_gone("Multi-take mode")
            record_take(t, rig)
            t.send("Enter")                  # keep: take 1, recording goes on on track 2
            t.wait_for("take 1")
            time.sleep(3)                    # the next take's count-in
            t.send("F3")
            t.wait_for("Try another take?")  # nothing played: no take to keep
            t.send("n")
            s = t.wait_gone("Try another take?")
            assert "take 1" in row_of(s, "  1 "), s
    finally:
        rig.close()


def test_step_entry_window_stays_whole_while_the_song_end_moves():
    """Each step past the song's end moves the end, and the position window
    behind the step-entry window is drawn again: the window stays whole."""
    frame = (1, 2, 23, 75)  # rows 1..23, columns 2..76 on 25 rows
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.send("S-F3")
            s = t.wait_for("Step-entry recording")
            assert not frame_problems(s, *frame), s
            t.send("Space")
            t.wait_for("Step time:     1:02:000")
            t.send("Space")                    # taken after the idle pass of the first step
            s = t.wait_for("Step time:     1:03:000")
            problems = frame_problems(s, *frame)
            assert not problems, "%s\n%s" % (problems, s)
            t.send("Escape")
            t.wait_gone("Step-entry recording")
    finally:
        rig.close()


def test_count_in_shows_where_the_take_starts():
    """Record rounds Now down to a sixteenth and Rewind & record starts at
    the beginning: the position window shows that place while counting in."""
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            for key, start in (("F3", "2:01:000"), ("C-F3", "1:01:000")):
                t.send("F5")
                t.wait_for("Goto time:")
                t.type("2:1:7")
                t.send("Enter")
                t.wait_for("2:01:007\u25c4Now")
                t.send(key)
                s = t.wait_for(lambda s: "Count-In...." in s and start + "\u25c4Now" in s)
                assert "00:00:" in s, s
                t.send("Space")                # the count-in ends the take at once
                t.wait_gone("Count-In....")
                t.wait_for(start + "\u25c4Now")
    finally:
        rig.close()


def main():
    r = Results()
    for fn in (test_record_keep_take, test_saved_take_has_the_times_the_clock_gave,
               test_step_entry_window_stays_whole_while_the_song_end_moves, test_count_in_shows_where_the_take_starts,
               test_punch_replaces_exactly_the_punched_range, test_midi_clock_master_times_the_take,
               test_multi_take_names_takes):
        r.run(fn)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
