"""wrenpro --play end to end: the headless player, with no terminal, sends
through the loop MIDI driver the same messages as F4 in the full-screen
program, each on time by the song's tempo map (the timing helper the
playback test uses), and ends with status 0 at the song's end; SIGINT stops
it with a note-off for every note that sounded; --from and --port do what
they say; a wrong command line or a missing song exits 1 with one line.
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results, Tmux, check_timing, program  # noqa: E402
from test_playback import TOLERANCE, expected, make_song, played, work_file  # noqa: E402
from test_wrenpro import Rig, ready  # noqa: E402


def headless(rig, *args, wait=True):
    """wrenpro --play with no terminal at all: standard input from
    /dev/null, a session of its own."""
    env = dict(os.environ)
    env.update(rig.env)
    p = subprocess.Popen([program("wrenpro"), "--play", *args], cwd=rig.dir, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    if not wait:
        return p
    out, err = p.communicate(timeout=60)
    return p.returncode, out, err


def song_messages(lines):
    """played() without the Local Off of start-up."""
    return [l for l in played(lines) if not (int(l[2], 16) & 0xF0 == 0xB0 and l[3] == "7A")]


def timed(got):
    t0 = int(got[0][0])
    return [((int(l[0]) - t0) / 1e6, " ".join(l[2:])) for l in got]


def errors_against(got, want):
    w0 = want[0][0]
    want = [(w - w0, b) for w, b in want]
    errors = []
    key = lambda x: (round(x[0], 2), x[1])
    for (gt, gb), (wt, wb) in zip(sorted(timed(got), key=key), sorted(want, key=key)):
        assert gb == wb, (gt, gb, wt, wb)
        errors.append(gt - wt)
    return errors


def test_plays_as_f4_does():
    rig = Rig()
    try:
        want = expected(work_file(rig, "song", make_song))
        # F4 in the full-screen program
        with rig.start("song.wrk") as t:
            ready(t)
            time.sleep(0.5)
            skip = len(rig.log_lines())
            t.send("F4")
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and len(song_messages(rig.log_lines()[skip:])) < len(want):
                time.sleep(0.1)
            time.sleep(0.3)
        f4 = song_messages(rig.log_lines()[skip:])
        os.remove(rig.log)
        # the headless player, to the song's end
        start = time.monotonic()
        code, out, err = headless(rig, "song.wrk")
        took = time.monotonic() - start
        assert code == 0 and out == "" and err == "", (code, out, err)
        ours = song_messages(rig.log_lines())
        assert len(ours) == len(want) == len(f4), (len(ours), len(want), len(f4))
        key = lambda x: (round(x[0], 2), x[1])
        assert [b for _, b in sorted(timed(ours), key=key)] == [b for _, b in sorted(timed(f4), key=key)]
        errors = errors_against(ours, want)
        print("headless: worst error %.3f ms over %d messages" % (max(map(abs, errors)) * 1000, len(ours)))
        check_timing(errors, TOLERANCE)
        check_timing(errors_against(f4, want), TOLERANCE)
        # It ended at the song's end, not long after it.
        assert took < want[-1][0] - want[0][0] + 5, took
    finally:
        rig.close()


def make_held_notes(path):
    import mido
    mid = mido.MidiFile(type=1, ticks_per_beat=120)
    mid.tracks.append(mido.MidiTrack())
    tr = mido.MidiTrack()
    for i, key in enumerate((60, 64, 67)):
        tr.append(mido.Message("note_on", channel=2, note=key, velocity=90, time=0 if i == 0 else 60))
    tr.append(mido.Message("note_off", channel=2, note=60, velocity=0, time=120 * 40))
    tr.append(mido.Message("note_off", channel=2, note=64, velocity=0, time=0))
    tr.append(mido.Message("note_off", channel=2, note=67, velocity=0, time=0))
    mid.tracks.append(tr)
    mid.save(path)


def sounding(messages):
    """The notes left on by a message list: (port, channel, key) of note-ons
    without a note-off, after All Notes Off (7B) of their channel."""
    on = set()
    for l in messages:
        port, status = l[1], int(l[2], 16)
        kind, ch = status & 0xF0, status & 0x0F
        if kind == 0x90 and int(l[4], 16) > 0:
            on.add((port, ch, l[3]))
        elif kind in (0x80, 0x90):
            on.discard((port, ch, l[3]))
        elif kind == 0xB0 and l[3] == "7B":
            on = {n for n in on if n[:2] != (port, ch)}
    return on


def all_messages(lines):
    """Every channel message with running status filled in (the stop's All
    Notes Off included)."""
    out, status = [], {}
    for l in lines:
        first = int(l[2], 16)
        if first >= 0xF0:
            continue
        if first < 0x80:
            l = l[:2] + [status[l[1]]] + l[2:]
        status[l[1]] = l[2]
        out.append(l)
    return out


def test_sigint_stops_with_every_note_off():
    rig = Rig()
    try:
        make_held_notes(os.path.join(rig.dir, "held.mid"))
        p = headless(rig, "held.mid", wait=False)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            ons = [l for l in all_messages(rig.log_lines()) if int(l[2], 16) & 0xF0 == 0x90]
            if len(ons) >= 3:
                break
            time.sleep(0.05)
        assert len(sounding(all_messages(rig.log_lines()))) == 3, rig.log_lines()
        p.send_signal(2)
        out, err = p.communicate(timeout=10)
        assert p.returncode == 130, (p.returncode, err)
        left = sounding(all_messages(rig.log_lines()))
        assert not left, left
    finally:
        rig.close()


def test_from_port_and_errors():
    rig = Rig()
    try:
        want = expected(work_file(rig, "song", make_song))
        code, _, err = headless(rig, "--from", "3:1:0", "--port", "5", "song.wrk")
        assert code == 0, err
        ours = song_messages(rig.log_lines())
        # From measure 3: only the later notes, all on port 5 (the log's 4).
        assert ours and {l[1] for l in ours} == {"4"}, {l[1] for l in ours}
        notes = [l for l in ours if int(l[2], 16) & 0xF0 == 0x90]
        assert 0 < len(notes) < len([w for w in want if w[1].startswith("9")]), (len(notes), len(want))
        for args, text in ((("--port", "0", "song.wrk"), "wrenpro: --port needs a port number from 1 to 16\n"),
                           (("--from", "1:0:0", "song.wrk"),
                            "wrenpro: --from needs a time as M:B:T (measure and beat from 1)\n"),
                           ((), "wrenpro: --play needs a song\n"),
                           (("a.wrk", "b.wrk"), "wrenpro: unexpected b.wrk\n")):
            code, _, err = headless(rig, *args)
            assert code == 1 and err.startswith(text) and "usage: wrenpro --play" in err, (args, code, err)
        code, _, err = headless(rig, "missing.wrk")
        assert code == 1 and err == "wrenpro: missing.wrk: Cannot open file: %s\n" % os.strerror(2), err
    finally:
        rig.close()


def test_the_position_on_a_terminal():
    rig = Rig()
    try:
        work_file(rig, "song", make_song)
        with Tmux([program("wrenpro"), "--play", "song.wrk"], env=rig.env, cwd=rig.dir) as t:
            t.wait_for(re.compile(r"^ +[2-5]:\d\d:\d\d\d", re.M), timeout=10)
            assert t.wait_dead(30) == 0
            shown = re.findall(rb"\r +(\d+):(\d\d):(\d\d\d)", t.output())
        # About one a second, in order, the last at the song's end (5:02:000).
        times = [tuple(map(int, x)) for x in shown]
        assert 4 <= len(times) <= 12 and times == sorted(times) and times[-1] == (5, 2, 0), times
    finally:
        rig.close()


def main():
    r = Results()
    for fn in (test_the_position_on_a_terminal, test_from_port_and_errors, test_sigint_stops_with_every_note_off, test_plays_as_f4_does):
        r.run(fn)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
