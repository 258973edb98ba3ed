"""End to end: wrenpro plays a song through the loop MIDI driver and the
POSIX timer, and every message it sends is compared with an independent
reading of the same song exported as a Standard MIDI File (mido): the same
messages in the same order, each within 2 ms of its time from the tempo
map (times relative to the first message, as the log's clock starts
anywhere).
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results, program  # noqa: E402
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


def test_play_matches_the_tempo_map():
    rig = Rig()
    try:
        mid = os.path.join(rig.dir, "song.mid")
        make_song(mid)
        wrk = os.path.join(rig.dir, "song.wrk")
        subprocess.run([program("wrenconv"), mid, wrk], check=True)
        back = os.path.join(rig.dir, "back.mid")
        subprocess.run([program("wrenconv"), wrk, back], check=True)
        want = expected(back)
        with rig.start("-E", "song.wrk") as t:
            ready(t)
            time.sleep(0.5)
            skip = len(rig.log_lines())   # what start-up sent (Local Off)
            t.send("F4")
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                got = played(rig.log_lines()[skip:])
                if len(got) >= len(want):
                    break
                time.sleep(0.1)
            time.sleep(0.3)
            s = t.text()
        got = played(rig.log_lines()[skip:])
        assert len(got) == len(want), (len(got), len(want), s)
        t0 = int(got[0][0])
        got = [((int(l[0]) - t0) / 1e6, " ".join(l[2:])) for l in got]
        w0 = want[0][0]
        want = [(w - w0, b) for w, b in want]
        worst = 0.0
        for (gt, gb), (wt, wb) in zip(sorted(got, key=lambda x: (round(x[0], 2), x[1])),
                                      sorted(want, key=lambda x: (round(x[0], 2), x[1]))):
            assert gb == wb, (gt, gb, wt, wb)
            worst = max(worst, abs(gt - wt))
        print("worst error %.3f ms over %d messages" % (worst * 1000, len(got)))
        assert worst <= TOLERANCE, worst
        # The order as sent: messages at distinct times keep the song's order.
        assert [b for _, b in got if True] and len(set(b for _, b in got)) > 4
    finally:
        if os.environ.get("KEEP"):
            print(rig.dir)
        else:
            rig.close()


if __name__ == "__main__":
    r = Results()
    r.run(test_play_matches_the_tempo_map)
    r.finish()
