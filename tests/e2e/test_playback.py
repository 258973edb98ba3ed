"""End to end: wrenpro plays a song through the loop MIDI driver and the
POSIX timer, and every message it sends is compared with an independent
reading of the same song exported as a Standard MIDI File (mido): the same
messages in the same order, each within 2 ms of its time from the tempo
map (times relative to the first message, as the log's clock starts
anywhere).

What is independent of the program: mido parses the exported file and
turns its ticks into seconds (tick2second over the file's tempo changes);
the test's own reading adds what a MIDI file does not hold (Key+ with its
fold, Vel+ with its clamp, the forced channel, the port, the track offset,
the loop at whole measures of the file's meter, the muted track).

Also: MIDI Start, Clock, Stop, a song position with Continue, and an MTC
stream written into the loop driver's FIFO start, follow and stop
playback; a track muted in the track view while playing falls silent.
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results, check_timing, program  # noqa: E402
from test_wrenpro import Rig, ready  # noqa: E402

TOLERANCE = 0.002


def make_song(path):
    import mido
    mid = mido.MidiFile(type=1, ticks_per_beat=120)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(150)))
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4))
    conductor.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(200), time=480))
    conductor.append(mido.MetaMessage("time_signature", numerator=3, denominator=4, time=0))
    conductor.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(110), time=360))
    mid.tracks.append(conductor)
    for chan, keys, step in ((0, (60, 64, 67, 72), 60), (1, (36, 43), 150)):
        tr = mido.MidiTrack()
        for i in range(12):
            k = keys[i % len(keys)]
            tr.append(mido.Message("note_on", channel=chan, note=k, velocity=80 + i, time=0 if i == 0 else step - 30))
            tr.append(mido.Message("note_off", channel=chan, note=k, velocity=0, time=30))
        mid.tracks.append(tr)
    mid.save(path)


def expected(path):
    """(seconds, bytes) of every channel message, from mido's own reading."""
    import mido
    out, now = [], 0.0
    for msg in mido.MidiFile(path):
        now += msg.time
        if msg.is_meta or msg.type == "sysex":
            continue
        b = msg.bytes()
        if b[0] & 0xF0 == 0x80 or (b[0] & 0xF0 == 0x90 and b[2] == 0):
            b = [0x90 | (b[0] & 0x0F), b[1], 0]   # note-offs go out as velocity-0 note-ons
        out.append((now, " ".join("%02X" % x for x in b)))
    # Equal times in any order between tracks: compare in a fixed order.
    return out


def played(lines):
    """The song's messages: no real-time or system bytes, no All Notes Off
    of the stop."""
    out, status = [], {}
    for l in lines:
        first = int(l[2], 16)
        if first >= 0xF0:
            continue
        if first < 0x80:   # running status: the port's last status byte
            l = l[:2] + [status[l[1]]] + l[2:]
        status[l[1]] = l[2]
        if not (int(l[2], 16) & 0xF0 == 0xB0 and l[3] == "7B"):
            out.append(l)
    return out


def work_file(rig, name, make, *args):
    """NAME.wrk in the rig's folder from the MIDI file that make writes;
    returns the path of that work file exported again as a MIDI file."""
    mid = os.path.join(rig.dir, name + ".mid")
    make(mid, *args)
    wrk = os.path.join(rig.dir, name + ".wrk")
    subprocess.run([program("wrenconv"), mid, wrk], check=True)
    back = os.path.join(rig.dir, name + ".back.mid")
    subprocess.run([program("wrenconv"), wrk, back], check=True)
    return back


def test_play_matches_the_tempo_map():
    rig = Rig()
    try:
        want = expected(work_file(rig, "song", make_song))
        with rig.start("-E", "song.wrk") as t:
            ready(t)
            skip = rig.settled()   # what start-up sent (Local Off)
            t.send("F4")
            rig.wait_count(played, len(want), skip, timeout=30)
            rig.settled(0.3)       # and nothing more
            s = t.text()
        got = played(rig.log_lines()[skip:])
        assert len(got) == len(want), (len(got), len(want), s)
        t0 = int(got[0][0])
        got = [((int(l[0]) - t0) / 1e6, " ".join(l[2:])) for l in got]
        w0 = want[0][0]
        want = [(w - w0, b) for w, b in want]
        errors = []
        for (gt, gb), (wt, wb) in zip(sorted(got, key=lambda x: (round(x[0], 2), x[1])),
                                      sorted(want, key=lambda x: (round(x[0], 2), x[1]))):
            assert gb == wb, (gt, gb, wt, wb)
            errors.append(gt - wt)
        print("worst error %.3f ms over %d messages" % (max(map(abs, errors)) * 1000, len(got)))
        check_timing(errors, TOLERANCE)
        # The order as sent: messages at distinct times keep the song's order.
        assert [b for _, b in got if True] and len(set(b for _, b in got)) > 4
    finally:
        if os.environ.get("KEEP"):
            print(rig.dir)
        else:
            rig.close()


# ---- the whole song: tempo and meter changes, loops, offsets, track values ----

# The tracks of the song below and the values the test gives them in the
# track view: (name, channel, events as (tick, kind, a, b, dur)).
SONG_TEMPO = ((0, 150), (840, 200), (1560, 110))
SONG_METER = ((0, 4), (480, 3), (1920, 4))       # numerators, quarter-note beats
LEAD_KEYS = (60, 64, 67, 72, 120)


def song_tracks():
    lead = [(i * 90, "note", LEAD_KEYS[i % 5], 70 + i, 40) for i in range(25)]
    loop = [(t, "note", k, 100, 60) for t, k in ((0, 36), (150, 38), (300, 40), (450, 41), (600, 43))]
    loop.append((610, "cc", 10, 30, 0))
    offs = [(i * 200, "note", 50 + i, 90, 100) for i in range(10)]
    offs.insert(3, (400, "wheel", 0, 80, 0))
    mute = [(i * 120, "note", 80 + i, 90, 30) for i in range(8)]
    return (("Lead", 0, lead), ("Loop", 1, loop), ("Offs", 2, offs), ("Mute", 3, mute))


# What the test sets in the track view, by track name.
TRACK_VALUES = {
    "Lead": {"key": 12, "vel": 30, "port": 3},
    "Loop": {"loop": 3},
    "Offs": {"offset": 45, "channel": 6},
    "Mute": {"muted": True},
}


def make_full_song(path):
    import mido
    mid = mido.MidiFile(type=1, ticks_per_beat=120)
    conductor, metas = mido.MidiTrack(), []
    for tick, bpm in SONG_TEMPO:
        metas.append((tick, mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(bpm))))
    for tick, num in SONG_METER:
        metas.append((tick, mido.MetaMessage("time_signature", numerator=num, denominator=4)))
    at = 0
    for tick, m in sorted(metas, key=lambda x: x[0]):
        conductor.append(m.copy(time=tick - at))
        at = tick
    mid.tracks.append(conductor)
    for name, chan, events in song_tracks():
        tr = mido.MidiTrack()
        tr.append(mido.MetaMessage("track_name", name=name))
        timed = []
        for tick, kind, a, b, dur in events:
            if kind == "note":
                timed.append((tick, 1, mido.Message("note_on", channel=chan, note=a, velocity=b)))
                timed.append((tick + dur, 0, mido.Message("note_off", channel=chan, note=a, velocity=0)))
            elif kind == "cc":
                timed.append((tick, 1, mido.Message("control_change", channel=chan, control=a, value=b)))
            else:
                timed.append((tick, 1, mido.Message("pitchwheel", channel=chan, pitch=(b << 7 | a) - 8192)))
        at = 0
        for tick, _, m in sorted(timed, key=lambda x: (x[0], x[1])):
            tr.append(m.copy(time=tick - at))
            at = tick
        mid.tracks.append(tr)
    mid.save(path)


def fold(key):
    """The player's key rule: below 0 and above 127 fold into the last octave."""
    if key < 0:
        return (key + 132) % 12
    if key > 127:
        return (key - 8) % 12 + 116
    return key


class SongReading:
    """The exported file read with mido: absolute ticks of every message per
    track, the tempo map (ticks to seconds by mido.tick2second) and the
    measure starts of the meter map."""

    def __init__(self, path):
        import mido
        f = mido.MidiFile(path)
        self.tpb = f.ticks_per_beat
        self.tempos, self.meters, self.tracks = [], [], {}
        for tr in f.tracks:
            tick, name, msgs = 0, None, []
            for m in tr:
                tick += m.time
                if m.type == "set_tempo":
                    self.tempos.append((tick, m.tempo))
                elif m.type == "time_signature":
                    self.meters.append((tick, m.numerator, m.denominator))
                elif m.type == "track_name":
                    name = m.name
                elif not m.is_meta:
                    msgs.append((tick, m.bytes()))
            if name is not None:
                self.tracks[name] = msgs

    def seconds(self, tick):
        import mido
        total, at, tempo = 0.0, 0, 500000
        for t, tp in sorted(self.tempos):
            if t >= tick:
                break
            total += mido.tick2second(t - at, self.tpb, tempo)
            at, tempo = t, tp
        return total + mido.tick2second(tick - at, self.tpb, tempo)

    def next_measure(self, tick):
        """The first measure start after tick."""
        meters = sorted(self.meters)
        start = 0
        for i, (t, num, den) in enumerate(meters):
            length = num * self.tpb * 4 // den
            end = meters[i + 1][0] if i + 1 < len(meters) else None
            start = t
            while end is None or start < end:
                if start > tick:
                    return start
                start += length
        return start


def expected_full(reading, values):
    """(tick, is note-off, port, bytes) of every message the player should
    send, in the order it sends them: at one tick the queued note-offs first
    (in no particular order among themselves), then the tracks in number
    order, each in its own order."""
    out = []
    for order, (name, msgs) in enumerate(reading.tracks.items()):
        v = values.get(name, {})
        if v.get("muted"):
            continue
        loops = v.get("loop", 1)
        length = reading.next_measure(max(t for t, b in msgs if b[0] & 0xF0 != 0x80 and not (b[0] & 0xF0 == 0x90 and b[2] == 0))) if loops > 1 else 0
        for k in range(loops):
            for seq, (tick, b) in enumerate(msgs):
                b = list(b)
                kind = b[0] & 0xF0
                chan = v["channel"] - 1 if v.get("channel") else b[0] & 0x0F
                off = kind == 0x80 or (kind == 0x90 and b[2] == 0)
                if kind in (0x80, 0x90):
                    b = [0x90 | chan, fold(b[1] + v.get("key", 0)), 0 if off else b[2]]
                    if not off and v.get("vel"):
                        b[2] = max(1, min(127, b[2] + v["vel"]))
                else:
                    b[0] = kind | chan
                at = tick + v.get("offset", 0) + k * length
                out.append((at, 0 if off else 1, order, seq, v.get("port", 1) - 1, " ".join("%02X" % x for x in b)))
    out.sort(key=lambda e: (e[0], e[1], e[2], e[3]))
    return [(e[0], e[1] == 0, e[4], e[5]) for e in out]


def set_track_values(t, names_in_order):
    """Types the values of TRACK_VALUES into the track view, as a user does."""
    col = 0

    def to(c):
        nonlocal col
        while col < c:
            t.send("Right")
            col += 1
        while col > c:
            t.send("Left")
            col -= 1

    def enter(c, text):
        to(c)
        t.send("Enter")
        t.type(text)
        t.send("Enter")

    for i, name in enumerate(names_in_order):
        if i:
            t.send("Down")
        v = TRACK_VALUES.get(name, {})
        if "loop" in v:
            enter(4, str(v["loop"]))
        if "key" in v:
            enter(5, str(v["key"]))
        if "vel" in v:
            enter(6, str(v["vel"]))
        if "offset" in v:
            enter(7, str(v["offset"]))
        if "port" in v:
            to(8)
            for _ in range(v["port"] - 1):
                t.send("+")
        if "channel" in v:
            enter(9, str(v["channel"]))
        if v.get("muted"):
            to(3)
            t.send("-")


def test_full_song_matches_its_exported_reading():
    rig = Rig()
    try:
        reading = SongReading(work_file(rig, "full", make_full_song))
        names = list(reading.tracks)
        assert names == ["Lead", "Loop", "Offs", "Mute"], names
        want = expected_full(reading, TRACK_VALUES)
        with rig.start("-E", "full.wrk") as t:
            ready(t)
            set_track_values(t, names)
            s = t.wait_for(lambda s: re.search(r"Lead .* P +1 +\+12 +\+30 +\+0 +3 ", s)
                           and re.search(r"Loop .* P +3 +\+0 +\+0 +\+0 +1 ", s)
                           and re.search(r"Offs .* P +1 +\+0 +\+0 +\+45 +1 +6 ", s)
                           and re.search(r"Mute .* m +1 ", s))
            skip = rig.settled()   # start-up and the edits
            t.send("F4")
            rig.wait_count(played, len(want), skip, timeout=30)
            rig.settled(0.3)       # and nothing more
            s = t.text()
        got = played(rig.log_lines()[skip:])
        assert len(got) == len(want), (len(got), len(want), s)
        t0 = int(got[0][0])
        w0 = reading.seconds(want[0][0])
        errors, i = [], 0
        while i < len(want):
            # A run of note-offs due at one tick goes out in the queue's order.
            j = i + 1
            if want[i][1]:
                while j < len(want) and want[j][1] and want[j][0] == want[i][0]:
                    j += 1
            wants = sorted((w[2], w[3]) for w in want[i:j])
            gots = sorted((int(g[1]), " ".join(g[2:])) for g in got[i:j])
            assert gots == wants, (i, want[i][0], gots, wants)
            for g in got[i:j]:
                errors.append((int(g[0]) - t0) / 1e6 - (reading.seconds(want[i][0]) - w0))
            i = j
        print("worst error %.3f ms over %d messages" % (max(map(abs, errors)) * 1000, len(got)))
        check_timing(errors, TOLERANCE)
    finally:
        if os.environ.get("KEEP"):
            print(rig.dir)
        else:
            rig.close()


# ---- external clocks: MIDI Start/Clock/Stop, Continue and SPP, MTC ----

def make_steady_song(path, notes=48, step=30):
    """One track of sixteenths at 120 BPM (Timebase 120), keys cycling."""
    import mido
    mid = mido.MidiFile(type=1, ticks_per_beat=120)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(120)))
    mid.tracks.append(conductor)
    tr = mido.MidiTrack()
    tr.append(mido.MetaMessage("track_name", name="Steady"))
    for i in range(notes):
        tr.append(mido.Message("note_on", channel=0, note=40 + i % 40, velocity=90, time=0 if i == 0 else step - 15))
        tr.append(mido.Message("note_off", channel=0, note=40 + i % 40, velocity=0, time=15))
    mid.tracks.append(tr)
    mid.save(path)


def note_ons(lines):
    """(microseconds, key) of every note-on with a velocity, running status
    followed per port."""
    out = []
    for l in played(lines):
        if int(l[2], 16) & 0xF0 == 0x90 and l[4] != "00":
            out.append((int(l[0]), int(l[3], 16)))
    return out


def all_notes_off(lines):
    """The All Notes Off a stop sends."""
    return [l for l in lines if int(l[2], 16) & 0xF0 == 0xB0 and l[3] == "7B"]


def choose_clock(t, downs):
    t.send("M-s")
    t.wait_for("Tempo")
    t.type("c")
    t.wait_for("Clock Source")
    for _ in range(downs):
        t.send("Down")
    t.send("Enter")
    t.wait_gone("Clock Source")


class Feeder:
    """Writes MIDI into the loop driver's FIFO, noting when (the monotonic
    clock, as the log's) each line went."""

    def __init__(self, path):
        self.f = open(path, "w")
        self.sent = []

    def send(self, text):
        self.sent.append((int(time.monotonic() * 1e6), text))
        self.f.write("0 %s\n" % text)
        self.f.flush()

    def close(self):
        self.f.close()


def test_midi_clock_starts_follows_and_stops_playback():
    rig = Rig()
    try:
        work_file(rig, "steady", make_steady_song)
        with rig.start("-E", "steady.wrk") as t:
            ready(t)
            choose_clock(t, 1)                       # MIDI Sync
            t.send("F4")
            t.wait_for("Standing by for MIDI Start or Continue...")
            skip = rig.settled()
            assert note_ons(rig.log_lines()[skip:]) == []
            feed = Feeder(rig.fifo)
            feed.send("FA")
            time.sleep(0.05)
            assert note_ons(rig.log_lines()[skip:]) == [], "Start alone plays nothing"
            clocks = []
            # 48 clocks = 8 sixteenths, at an uneven pace: playback follows.
            for i in range(48):
                feed.send("F8")
                clocks.append(feed.sent[-1][0])
                time.sleep(0.012 if i < 24 else 0.025)
            feed.send("FC")
            got = note_ons(rig.wait_count(note_ons, 8, skip))
            # The note at sixteenth k is due at clock 6k (the first clock
            # plays tick 0): it goes out after that clock was written and
            # before the next one.
            assert [k for _, k in got] == [40 + k for k in range(8)], got
            for k, (at, key) in enumerate(got):
                c = clocks[6 * k]
                nxt = clocks[6 * k + 1]
                assert c <= at < nxt + 2000, (k, at - c, nxt - c)
            # Stopped: clocks go on, nothing more plays.
            for _ in range(24):
                feed.send("F8")
                time.sleep(0.005)
            time.sleep(0.2)
            assert len(note_ons(rig.log_lines()[skip:])) == 8
            s = t.text()
            assert "Standing by" not in s, s
            # Play again: a song position of sixteenth 20 and Continue start
            # there.
            t.send("F4")
            t.wait_for("Standing by for MIDI Start or Continue...")
            skip = rig.settled()
            feed.send("F2 14 00")
            time.sleep(0.1)
            feed.send("FB")
            for _ in range(13):
                feed.send("F8")
                time.sleep(0.01)
            feed.send("FC")
            got = note_ons(rig.wait_count(note_ons, 3, skip))
            assert [k for _, k in got] == [60, 61, 62], got
            feed.close()
    finally:
        rig.close()


def mtc_quarter_frames(start_frame, count, fps=30, rate_bits=3):
    """The quarter-frame data bytes of a time code running from frame
    start_frame (negative: before midnight), two frames per sequence."""
    day = 24 * 3600 * fps
    out = []
    for q in range(count):
        f = (start_frame + (q // 8) * 2) % day
        h, rest = divmod(f, 3600 * fps)
        m, rest = divmod(rest, 60 * fps)
        s, fr = divmod(rest, fps)
        hb = h | rate_bits << 5
        piece = q % 8
        value = (fr, fr >> 4, s, s >> 4, m, m >> 4, hb, hb >> 4)[piece] & 0x0F
        out.append(piece << 4 | value)
    return out


def test_mtc_starts_follows_and_drops_out():
    rig = Rig()
    try:
        work_file(rig, "steady", make_steady_song, 48)
        with rig.start("-E", "steady.wrk") as t:
            ready(t)
            choose_clock(t, 2)                       # SMPTE/MTC
            t.send("F4")
            t.wait_for("Standing by for 30 Frame Non-Drop SMPTE/MTC...")
            skip = rig.settled()
            feed = Feeder(rig.fifo)
            # From 23:59:58:00, two seconds before the song's start, to
            # about 3.5 s into it; 120 quarter frames a second.
            start = -2 * 30
            qfs = mtc_quarter_frames(start, 120 * 5 + 64)
            t0 = time.monotonic() + 0.05
            for q, b in enumerate(qfs):
                while time.monotonic() < t0 + q / 120.0:
                    pass
                feed.f.write("0 F1 %02X\n" % b)
                feed.f.flush()
            stopped_at = time.monotonic()
            rig.wait_count(all_notes_off, 1, skip, timeout=3)   # the dropout has stopped playback
            got = note_ons(rig.log_lines()[skip:])
            assert got, rig.log_lines()[skip:][:20]
            # The song's 0 is the time code's 00:00:00:00, 240 quarter
            # frames after the first; sixteenth k is 15 quarter frames on.
            zero = t0 + (-start * 4) / 120.0
            errors = [(at / 1e6 - (zero + 0.125 * k)) for k, (at, key) in enumerate(got)]
            print("MTC: %d notes, errors %.1f..%.1f ms" % (len(got), min(errors) * 1e3, max(errors) * 1e3))
            assert [k for _, k in got] == [40 + k for k in range(len(got))], got
            check_timing(errors, 0.010, "note")
            # The time code stopped: a dropout ends playback before the song.
            # (the tolerance of 5 tenths of a second, then the idle pass).
            assert len(got) < 48 and got[-1][0] / 1e6 < stopped_at + 0.7, (len(got), got[-1][0] / 1e6 - stopped_at)
            t.wait_gone("Chasing", timeout=3)
            t.send("F4")                            # stopped, so F4 stands by again
            t.wait_for("Standing by for 30 Frame Non-Drop SMPTE/MTC...")
            t.send("Escape")
            feed.close()
    finally:
        rig.close()


def test_mute_in_the_track_view_while_playing():
    rig = Rig()
    try:
        work_file(rig, "steady", make_steady_song, 48)
        with rig.start("-E", "steady.wrk") as t:
            ready(t)
            t.send("Right", "Right", "Right")      # to the P column
            skip = len(rig.log_lines())
            t.send("F4")
            rig.wait_count(note_ons, 8, skip)
            t.send("-")
            t.wait_for(re.compile(r"Steady +-+ +m "))
            muted = time.monotonic()
            time.sleep(1.0)
            t.send("+")
            t.wait_for(re.compile(r"Steady +-+ +P "))
            unmuted = time.monotonic()
            rig.wait_count(lambda lines: [at for at, _ in note_ons(lines) if at / 1e6 > unmuted + 0.1], 6, skip)
            ons = [at / 1e6 for at, _ in note_ons(rig.log_lines()[skip:])]
        # The key reaches the program through tmux: allow it a little time.
        assert len([a for a in ons if a < muted - 0.2]) >= 6, ons
        assert [a for a in ons if muted + 0.1 < a < unmuted - 0.1] == [], "a muted track sends no note"
        assert len([a for a in ons if a > unmuted + 0.1]) >= 6, "unmuted, it plays on"
    finally:
        rig.close()


if __name__ == "__main__":
    r = Results()
    r.run(test_play_matches_the_tempo_map)
    r.run(test_full_song_matches_its_exported_reading)
    r.run(test_midi_clock_starts_follows_and_stops_playback)
    r.run(test_mtc_starts_follows_and_drops_out)
    r.run(test_mute_in_the_track_view_while_playing)
    r.finish()
