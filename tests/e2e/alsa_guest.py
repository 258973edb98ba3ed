"""End to end: wrenpro on the kernel's own ALSA sequencer, run inside the
small virtual machine of tools/alsavm.sh (the test command's e2e.alsa_vm),
where the sequencer modules give the clients System, Midi Through and four
Virtual Raw MIDI clients.

The program's client and ports appear with their names; a song played
goes out of "wrenpro out 1" with exactly the messages the loop driver
logs for the same song, and those are the song's own; a take played in by
aplaymidi is kept with its notes; Thru echoes what a peer plays; a peer's
Start, Clock and Stop drive playback under MIDI sync; a dump of 61000
bytes comes in whole through a raw MIDI port (which the kernel splits into
many events) and goes out whole again.  The built-in synth plays the demo
song into the loopback card's playback side, and arecord hears it on the
capture side: silence before F4, sound after.

The guest's clock runs under emulation: this file checks order, bytes and
loose bounds, never timing.
"""
import array
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
# Everything in the emulated guest runs several times slower than on the
# host, the more so when the host's other tests share its processors.
os.environ.setdefault("WREN_WAIT_SCALE", "4")
from tmuxharness import Collector, Results, wait_scale, wait_until  # noqa: E402
from test_playback import choose_clock, expected, make_song, make_steady_song, played, work_file  # noqa: E402
from test_record import notes_saved, save_as  # noqa: E402
from test_soundserver import first_note_seconds, onset, peak  # noqa: E402
from test_sysx_shell import open_librarian  # noqa: E402
from test_wrenpro import BIN, Rig, ready  # noqa: E402

RAW = "/dev/snd/midiC0D0"   # the raw side of "Virtual Raw MIDI 0-0"


def ports():
    """{(client name, port name): "client:port"} of every sequencer port."""
    out = subprocess.run(["aconnect", "-l"], capture_output=True, text=True, check=True).stdout
    found, client = {}, None
    for line in out.split("\n"):
        m = re.match(r"client (\d+): '([^']*)'", line)
        if m:
            client = m.groups()
            continue
        m = re.match(r"\s+(\d+) '([^']*)'", line)
        if m and client:
            found[(client[1], m.group(2).rstrip())] = "%s:%s" % (client[0], m.group(1))
    return found


def port_of(pid, timeout=10):
    """The first port of the client that process pid opened."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        out = subprocess.run(["aconnect", "-l"], capture_output=True, text=True, check=True).stdout
        m = re.search(r"client (\d+): '[^']*' \[type=user,pid=%d\]\n\s+(\d+) '" % pid, out)
        if m:
            return "%s:%s" % m.groups()
        time.sleep(0.1)
    raise AssertionError("process %d has no sequencer port" % pid)


def port(client, name, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        p = ports().get((client, name))
        if p:
            return p
        time.sleep(0.1)
    raise AssertionError("no port %s:%s in %s" % (client, name, sorted(ports())))


def connections():
    """The set of (source, destination) of every connection, as "client:port"."""
    out = subprocess.run(["aconnect", "-l"], capture_output=True, text=True, check=True).stdout
    found, client, src = set(), None, None
    for line in out.split("\n"):
        m = re.match(r"client (\d+):", line)
        if m:
            client = m.group(1)
            continue
        m = re.match(r"\s+(\d+) '", line)
        if m:
            src = "%s:%s" % (client, m.group(1))
            continue
        m = re.match(r"\s+Connecting To: (.*)", line)
        if m and src:
            for d in m.group(1).split(","):
                found.add((src, d.strip().split("[")[0]))
    return found


def wait_connected(src, dst, timeout=10):
    """Seconds until src is connected to dst."""
    start = time.monotonic()
    while time.monotonic() - start < timeout:
        if (src, dst) in connections():
            return time.monotonic() - start
        time.sleep(0.02)
    raise AssertionError("%s is not connected to %s: %s" % (src, dst, sorted(connections())))


def connect(src, dst):
    r = subprocess.run(["aconnect", src, dst], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr


class AlsaRig(Rig):
    """A scratch folder with the ALSA sequencer driver as MIDIPORT.DRV."""

    def __init__(self):
        Rig.__init__(self, midi="midiport_alsa.so")


# aseqdump's names of the channel messages, with their status nibbles.
KINDS = {"Note off": 0x80, "Note on": 0x90, "Polyphonic aftertouch": 0xA0, "Control change": 0xB0,
         "Program change": 0xC0, "Channel aftertouch": 0xD0, "Pitch bend": 0xE0}
SYSTEM = {"Start": [0xFA], "Continue": [0xFB], "Stop": [0xFC], "Clock": [0xF8], "Active Sensing": [0xFE]}


def dumped_bytes(line):
    """The MIDI bytes of one line of aseqdump's output, or None; a note-off
    comes back as a note-on of velocity 0, as the program sends it."""
    m = re.match(r"\s*\d+:\d+\s+(.*?)\s{2,}(.*)$", line.rstrip())
    if not m:
        m = re.match(r"\s*\d+:\d+\s+(.*\S)\s*$", line)
        if not m:
            return None
        kind, data = m.group(1), ""
    else:
        kind, data = m.groups()
    if kind == "System exclusive":
        return [int(x, 16) for x in data.split()]
    if kind in SYSTEM:
        return SYSTEM[kind]
    if kind == "Song position pointer":
        v = int(data.split()[-1])
        return [0xF2, v & 0x7F, v >> 7]
    if kind not in KINDS:
        return None
    nums = [int(x) for x in re.findall(r"-?\d+", data)]
    status = KINDS[kind] | nums[0]
    if kind == "Note off":
        return [0x90 | nums[0], nums[1], 0]
    if kind == "Note on":
        return [status, nums[1], nums[2]]
    if kind in ("Program change", "Channel aftertouch"):
        return [status, nums[1]]
    if kind == "Pitch bend":
        v = nums[1] + 8192
        return [status, v & 0x7F, v >> 7]
    return [status, nums[1], nums[2]]


class Dump(Collector):
    """aseqdump on a port of its own, connected from the given ports; a
    thread collects the messages as it prints them."""

    def __init__(self, *sources):
        proc = subprocess.Popen(["stdbuf", "-oL", "aseqdump"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        Collector.__init__(self, proc, dumped_bytes)
        # Its own port: another aseqdump may run beside it.
        self.port = me = port_of(self.proc.pid)
        for s in sources:
            connect(s, me)

    def settled(self):
        return settled(self.messages)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def settled(read, quiet=1.5, timeout=60):
    """What read() gives once it has not grown for quiet seconds."""
    deadline, last, since = time.monotonic() + timeout, -1, time.monotonic()
    while time.monotonic() < deadline:
        n = len(read())
        if n != last:
            last, since = n, time.monotonic()
        elif time.monotonic() - since >= quiet:
            break
        time.sleep(0.1)
    return read()


def hexes(bs):
    return " ".join("%02X" % b for b in bs)


def raw_send(data, chunk=0, gap=0.0):
    """Bytes written into the raw side of the first virtual MIDI port, as a
    device would send them."""
    with open(RAW, "wb", buffering=0) as f:
        step = chunk or len(data)
        for i in range(0, len(data), step):
            f.write(bytes(data[i:i + step]))
            if gap:
                time.sleep(gap)


def test_client_and_ports_have_their_names():
    rig = AlsaRig()
    try:
        with rig.start(extra_env={"WREN_ALSA_OUTPUTS": "2", "WREN_ALSA_INPUTS": "3"}) as t:
            ready(t)
            port("wrenpro", "wrenpro in 3")
            got = sorted(name for (c, name) in ports() if c == "wrenpro")
            assert got == ["wrenpro in 1", "wrenpro in 2", "wrenpro in 3", "wrenpro out 1", "wrenpro out 2"], got
            # Outputs can be read from (aconnect -i lists them), inputs written to.
            readable = subprocess.run(["aconnect", "-i"], capture_output=True, text=True).stdout
            writable = subprocess.run(["aconnect", "-o"], capture_output=True, text=True).stdout
            assert "'wrenpro out 2" in readable and "'wrenpro in 1" not in readable, readable
            assert "'wrenpro in 3" in writable and "'wrenpro out 1" not in writable, writable
    finally:
        rig.close()


def song_stream(messages):
    """The song's messages of a stream: no system messages, no All Notes
    Off of the end."""
    return [hexes(m) for m in messages if m[0] < 0xF0 and not (m[0] & 0xF0 == 0xB0 and m[1] == 0x7B)]


def loop_stream(lines):
    """The messages the loop driver logged for port 0, running status
    written out, real-time bytes left out."""
    out, status = [], None
    for l in lines:
        if len(l) < 3 or l[1] != "0" or int(l[2], 16) >= 0xF8:
            continue
        b = [int(x, 16) for x in l[2:]]
        if b[0] < 0x80:
            b = [status] + b
        status = b[0]
        if b[0] & 0xF0 == 0x80 or (b[0] & 0xF0 == 0x90 and b[2] == 0):
            b = [0x90 | (b[0] & 0x0F), b[1], 0]
        out.append(b)
    return out


def play_through(rig, listen):
    """Plays song.wrk to its end; listen(skip) gives what was heard, skip
    the count of lines the loop log had before (start-up's Local Off)."""
    with rig.start("-E", "song.wrk") as t:
        ready(t)
        time.sleep(0.5)
        skip = len(rig.log_lines())
        t.send("F4")
        return listen(skip)


def test_play_sends_exactly_the_songs_messages_in_order():
    loop, rig = Rig(), AlsaRig()
    try:
        back = work_file(rig, "song", make_song)
        work_file(loop, "song", make_song)
        want = [b for _, b in expected(back)]
        count = len(want)

        def heard_by_loop(skip):
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and len(played(loop.log_lines()[skip:])) < count:
                time.sleep(0.2)
            return loop_stream(settled(loop.log_lines)[skip:])
        logged = play_through(loop, heard_by_loop)

        with rig.start("-E", "song.wrk") as t:
            ready(t)
            d = Dump(port("wrenpro", "wrenpro out 1"))
            t.send("F4")
            d.wait(lambda m: len(song_stream(m)) >= count, timeout=60)
            got = d.settled()
            d.stop()
        # Every message of the song, in its order (equal times in either order
        # between the two tracks).
        song = song_stream(got)
        assert sorted(song) == sorted(want), (len(song), len(want), song[:6], want[:6])
        assert [m for m in song if m.startswith("90")] == [m for m in want if m.startswith("90")]
        assert [m for m in song if m.startswith("91")] == [m for m in want if m.startswith("91")]
        # Whatever the program sends besides (the song position, the All
        # Notes Off of the end), the sequencer passes on as the loop driver
        # logs it.
        a, b = [hexes(m) for m in got if m[0] < 0xF8], [hexes(m) for m in logged]
        at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
        assert a == b, (len(a), len(b), at, a[max(0, at - 3):at + 5], b[max(0, at - 3):at + 5])
        assert any(m[0] & 0xF0 == 0xB0 and m[1] == 0x7B for m in got[-16:]), got[-16:]
    finally:
        loop.close()
        rig.close()


def make_take_song(path):
    import mido
    mid = mido.MidiFile(type=0, ticks_per_beat=96)
    tr = mido.MidiTrack()
    for i, k in enumerate((60, 62, 64, 65, 67)):
        tr.append(mido.Message("note_on", channel=0, note=k, velocity=70 + i, time=0 if i == 0 else 48))
        tr.append(mido.Message("note_off", channel=0, note=k, velocity=0, time=48))
    mid.tracks.append(tr)
    mid.save(path)


def test_a_take_played_in_by_aplaymidi_is_kept():
    rig = AlsaRig()
    try:
        mid = os.path.join(rig.dir, "in.mid")
        make_take_song(mid)
        with rig.start() as t:
            ready(t)
            dest = port("wrenpro", "wrenpro in 1")
            t.send("F3")
            t.wait_for("Count-In")
            t.wait_gone("Count-In", timeout=20)
            subprocess.run(["aplaymidi", "-p", dest, mid], check=True, timeout=60)
            time.sleep(0.5)
            t.send("F3")
            t.wait_for("Keep take?", timeout=10)
            t.send("Enter")
            t.wait_gone("Keep take?")
            save_as(t, "take")
        got = notes_saved(rig, "take.wrk")
        assert [n[2] for n in got] == [60, 62, 64, 65, 67], got
        starts = [n[1] for n in got]
        assert starts == sorted(starts) and len(set(starts)) == 5, got
    finally:
        rig.close()


def test_thru_echoes_a_peers_notes():
    rig = AlsaRig()
    try:
        with rig.start() as t:
            ready(t)
            # As the guide connects a keyboard: clients by name, "wrenpro in 1"
            # after the four outputs.
            connect("Virtual Raw MIDI 0-0:0", "wrenpro:4")
            d = Dump("wrenpro:0")
            time.sleep(0.5)
            raw_send([0x90, 60, 100, 0x90, 60, 0, 0x90, 64, 90, 0x80, 64, 0], chunk=3, gap=0.05)
            got = d.wait(lambda m: len([x for x in m if x[0] & 0xF0 == 0x90]) >= 4, timeout=10)
            d.stop()
        notes = [(m[1], m[2] > 0) for m in got if m[0] & 0xF0 == 0x90]
        assert notes == [(60, True), (60, False), (64, True), (64, False)], got
    finally:
        rig.close()


def test_midi_clock_from_a_peer_drives_playback():
    rig = AlsaRig()
    try:
        work_file(rig, "steady", make_steady_song)
        with rig.start("-E", "steady.wrk") as t:
            ready(t)
            connect(port("Virtual Raw MIDI 0-0", "VirMIDI 0-0"), port("wrenpro", "wrenpro in 1"))
            d = Dump(port("wrenpro", "wrenpro out 1"))
            choose_clock(t, 1)                       # MIDI Sync
            t.send("F4")
            t.wait_for("Standing by for MIDI Start or Continue...", timeout=10)
            time.sleep(0.5)

            def ons(m):
                return [x[1] for x in m if x[0] & 0xF0 == 0x90 and x[2] > 0]
            assert ons(d.messages()) == []
            raw_send([0xFA])
            time.sleep(0.3)
            assert ons(d.messages()) == [], "Start alone plays nothing"
            # 48 clocks are 8 sixteenths.
            raw_send([0xF8] * 48, chunk=1, gap=0.02)
            got = d.wait(lambda m: len(ons(m)) >= 8, timeout=10)
            raw_send([0xFC])
            t.wait_gone("Standing by", timeout=10)
            raw_send([0xF8] * 24, chunk=1, gap=0.01)
            time.sleep(1)
            got = d.messages()
            d.stop()
        assert ons(got) == [40 + k for k in range(8)], ons(got)
    finally:
        rig.close()


DUMP = [0xF0, 0x43, 0x00, 0x09] + [(i * 7) & 0x7F for i in range(61000 - 5)] + [0xF7]


def test_a_long_dump_comes_in_and_goes_out_whole():
    rig = AlsaRig()
    try:
        with rig.start() as t:
            ready(t)
            connect(port("Virtual Raw MIDI 0-0", "VirMIDI 0-0"), port("wrenpro", "wrenpro in 1"))
            open_librarian(t)
            t.send("r")
            t.wait_for("<You start dump on front panel>")
            t.send("Enter")
            t.wait_for("bytes received")
            raw_send(DUMP, chunk=1000, gap=0.01)
            t.wait_for("%d bytes received" % len(DUMP), timeout=30)
            t.send("Space")
            t.wait_for(lambda s: "%d" % len(DUMP) in s and "bytes received" not in s)
            t.send("v")
            t.wait_for("File:")
            t.send("Enter")
            path = os.path.join(rig.dir, "TEMP.SYX")
            end = time.monotonic() + 10
            while time.monotonic() < end and not (os.path.exists(path) and os.path.getsize(path) >= len(DUMP)):
                time.sleep(0.1)
            with open(path, "rb") as f:
                assert list(f.read()) == DUMP, "the bank saved is not the dump"
            d = Dump(port("wrenpro", "wrenpro out 1"))
            t.send("s")
            got = d.wait(lambda m: any(x[-1:] == [0xF7] for x in m), timeout=60)
            d.stop()
            t.send("x")
        sent = [b for m in got if m[0] == 0xF0 or m[0] < 0x80 or m[-1] == 0xF7 for b in m]
        assert sent[:1] == [0xF0] and len(sent) == len(DUMP), (len(sent), hexes(sent[:8]))
        assert sent == DUMP, "the dump sent differs"
    finally:
        rig.close()


def test_midi_through_serves_as_a_second_peer():
    """Out 2 into the kernel's Midi Through client, and back from it into
    in 1: what is played on the second port's track arrives there, and Thru
    brings it round again."""
    rig = AlsaRig()
    try:
        with rig.start() as t:
            ready(t)
            through = port("Midi Through", "Midi Through Port-0")
            connect(port("wrenpro", "wrenpro out 2"), through)
            d = Dump(through)
            connect(port("Virtual Raw MIDI 0-0", "VirMIDI 0-0"), port("wrenpro", "wrenpro in 1"))
            # Thru to port 2 (the MIDI Thru dialog's Port), as the loop test sets it.
            t.send("M-s")
            t.wait_for("MIDI Thru")
            t.type("u")
            t.wait_for("(0=Local Off)")
            t.send("Up", "Tab")
            t.type("2")
            t.send("Enter")
            t.wait_gone("(0=Local Off)")
            time.sleep(0.3)
            raw_send([0x90, 70, 99, 0x80, 70, 0], chunk=3, gap=0.05)
            got = d.wait(lambda m: len([x for x in m if x[0] & 0xF0 == 0x90]) >= 2, timeout=10)
            d.stop()
        notes = [(m[1], m[2]) for m in got if m[0] & 0xF0 == 0x90]
        assert notes == [(70, 99), (70, 0)], got
    finally:
        rig.close()


def test_a_peer_that_goes_away_while_playing_and_recording_loses_nothing():
    """The listener on out 1 ends while the song plays, as a synthesizer
    unplugged does; the program plays on, a listener connected again hears
    the notes after that, and one that stayed connected is left with no
    note sounding when play stops.  The player into in 1 ends in the middle
    of a take: the take is kept with the notes it played.  Each loss is
    said on the message line."""
    rig = AlsaRig()
    try:
        work_file(rig, "steady", make_steady_song, 400, 30)
        with rig.start("-E", "steady.wrk") as t:
            ready(t)
            out1 = port("wrenpro", "wrenpro out 1")
            # A second listener, through the kernel's Midi Through, stays.
            through = port("Midi Through", "Midi Through Port-0")
            connect(out1, through)
            stays = Dump(through)
            d = Dump(out1)
            t.send("F4")
            d.wait(lambda m: len(m) >= 10, timeout=20)
            d.proc.kill()
            d.proc.wait()
            s = t.wait_for("MIDI port aseqdump:aseqdump has gone away", timeout=10)
            assert s.count("has gone away") == 1, s
            time.sleep(1)
            assert "[program exit" not in t.text(), t.text()
            d = Dump(out1)
            got = d.wait(lambda m: len([x for x in m if x[0] == 0x90 and x[2] > 0]) >= 5, timeout=20)
            d.stop()
            assert len([x for x in got if x[0] == 0x90 and x[2] > 0]) >= 5, got
            t.send("F4")                              # stop
            kept = settled(stays.messages)
            stays.stop()
        # No note left sounding on the port that stayed: every note-on has
        # its note-off (or the All Notes Off of the stop comes after it).
        held = {}
        for m in kept:
            if m[0] & 0xF0 == 0x90:
                k = (m[0] & 15, m[1])
                held[k] = max(0, held.get(k, 0) + (1 if m[2] else -1))
            elif m[0] & 0xF0 == 0xB0 and m[1] == 0x7B:
                held = {k: v for k, v in held.items() if k[0] != m[0] & 15}
        assert not any(held.values()), (held, kept[-20:])
        assert len([m for m in kept if m[0] == 0x90 and m[2]]) >= 15, len(kept)
        rig2 = AlsaRig()
        try:
            mid = os.path.join(rig2.dir, "in.mid")
            make_steady_song(mid, 200, 120)
            with rig2.start() as t:
                ready(t)
                dest = port("wrenpro", "wrenpro in 1")
                t.send("F3")
                t.wait_for("Count-In")
                t.wait_gone("Count-In", timeout=20)
                player = subprocess.Popen(["aplaymidi", "-p", dest, mid])
                # Three seconds of playing from the moment the player is
                # there (a loaded guest starts it late).
                port_of(player.pid, timeout=30)
                time.sleep(3)
                player.kill()
                player.wait()
                t.wait_for("MIDI port aplaymidi:aplaymidi has gone away", timeout=10)
                time.sleep(1)
                assert "[program exit" not in t.text(), t.text()
                t.send("F3")
                t.wait_for("Keep take?", timeout=10)
                t.send("Enter")
                t.wait_gone("Keep take?")
                save_as(t, "take")
            got = notes_saved(rig2, "take.wrk")
            assert len(got) >= 3 and [n[2] for n in got] == [40 + i for i in range(len(got))], got
        finally:
            rig2.close()
    finally:
        rig.close()


def test_named_peers_are_connected_at_start_and_again_when_they_come_back():
    """PORTS.INI names a listener for out 1 and a keyboard for in 1: both
    are connected before the program sends its first message (the Local
    Off of start-up reaches the listener); a listener that ends and starts
    again is connected again and hears what Thru echoes."""
    rig = AlsaRig()
    d = None
    try:
        with open(os.path.join(rig.dir, "PORTS.INI"), "w") as f:
            f.write("[PORTS]\nOut1=aseqdump:aseqdump\nIn1=Virtual Raw MIDI 0-0:VirMIDI 0-0\n")
        d = Dump()
        with rig.start(extra_env={"WREN": rig.dir}) as t:
            ready(t)
            out1, in1 = port("wrenpro", "wrenpro out 1"), port("wrenpro", "wrenpro in 1")
            wait_connected(out1, port("aseqdump", "aseqdump"), timeout=1)
            wait_connected(port("Virtual Raw MIDI 0-0", "VirMIDI 0-0"), in1, timeout=1)
            local_off = d.wait(lambda m: len([x for x in m if x[0] & 0xF0 == 0xB0 and x[1] == 122]) >= 16)
            assert [x[0] for x in local_off if x[0] & 0xF0 == 0xB0 and x[1] == 122] == list(range(0xB0, 0xC0))
            raw_send([0x90, 61, 90, 0x90, 61, 0], chunk=3, gap=0.05)
            heard = d.wait(lambda m: [x[1] for x in m if x[0] == 0x90] == [61, 61], timeout=10)
            assert [x[1:] for x in heard if x[0] == 0x90] == [[61, 90], [61, 0]], heard
            # The listener goes away, as an unplugged synthesizer does, and comes back.
            d.proc.kill()
            d.proc.wait()
            time.sleep(0.5)
            assert "[program exit" not in t.text(), t.text()
            d = Dump()
            took = wait_connected(out1, port("aseqdump", "aseqdump"), timeout=5)
            print("connected again %.2f s after the port appeared" % took)
            # Within a second on a machine of its own; the emulated guest,
            # and each aconnect run in it, is several times slower.
            assert took <= 3.0, took
            raw_send([0x90, 62, 91, 0x90, 62, 0], chunk=3, gap=0.05)
            heard = d.wait(lambda m: [x[1] for x in m if x[0] == 0x90] == [62, 62], timeout=10)
            assert [x[1:] for x in heard if x[0] == 0x90] == [[62, 91], [62, 0]], heard
    finally:
        if d:
            d.stop()
        rig.close()


RATE = 44100
LOOP_OUT, LOOP_IN = "hw:Loopback,0,0", "hw:Loopback,1,0"   # what one plays, the other records


class LoopCapture:
    """arecord on the loopback card's capture side, into a raw 16-bit stereo
    file, in the format the synth plays."""

    def __init__(self, path):
        self.path = path
        self.err = open(path + ".err", "w+")
        self.proc = subprocess.Popen(["arecord", "-q", "-D", LOOP_IN, "-f", "S16_LE", "-r", str(RATE), "-c", "2",
                                      "-t", "raw", path], stderr=self.err)
        deadline = time.monotonic() + 20
        while self.frames() == 0:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.err.seek(0)
                raise AssertionError("arecord recorded nothing: " + self.err.read())
            time.sleep(0.05)

    def frames(self):
        return os.path.getsize(self.path) // 4 if os.path.exists(self.path) else 0

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
        self.err.close()
        data = array.array("h")
        with open(self.path, "rb") as f:
            data.frombytes(f.read()[:self.frames() * 4])
        return data


def test_the_synth_plays_the_demo_through_a_plain_alsa_card():
    """WREN_SYNTH_ALSA names the loopback's playback side; what arecord
    takes from its capture side is silent until F4 and has the song after."""
    cards = open("/proc/asound/cards").read() if os.path.exists("/proc/asound/cards") else "(no /proc/asound)"
    assert "Loopback" in cards, "no loopback card (snd-aloop) here: " + cards
    rig = Rig(midi="midiport_synth.so")
    cap = None
    try:
        shutil.copy(os.path.join(BIN, "DEMO.WRK"), rig.dir)
        first = first_note_seconds(rig)
        with rig.start("-E", "DEMO.WRK", extra_env={"WREN_SYNTH_ALSA": LOOP_OUT}) as t:
            s = ready(t)
            assert "No audio output" not in s, s
            cap = LoopCapture(os.path.join(rig.dir, "loop.raw"))
            time.sleep(3)
            pressed = cap.frames()
            t.send("F4")
            # The emulated guest renders slower than the song plays.
            time.sleep(first + 8.0)
            samples = cap.stop()
            cap = None
        print("captured %.1f s before F4, %.1f s after" % (pressed / RATE, (len(samples) // 2 - pressed) / RATE))
        # Loose bounds: the frames counted at the key lag what arecord holds.
        assert pressed > RATE, "too little recorded before F4: %d frames" % pressed
        quiet = peak(samples, 0, pressed - RATE // 2)
        assert quiet < 50, "sound before the song played: peak %d" % quiet
        heard = onset(samples, pressed - RATE // 2)
        assert heard is not None, "nothing was heard: peak %d" % peak(samples, pressed, len(samples) // 2)
        late, loud = (heard - pressed) / RATE - first, peak(samples, heard, heard + RATE)
        print("before F4 peak %d; first note heard %.2f s after its moment, peak %d" % (quiet, late, loud))
        assert late < 5.0, "the first note came %.2f s after its moment" % late
        assert loud > 3000, "the song is hardly heard: peak %d" % loud
    finally:
        if cap:
            cap.stop()
        rig.close()


def pick_row(t, screen, name):
    """Moves the ports window's list from its first row to the row of name."""
    rows = screen.split("\n")
    header = next(i for i, l in enumerate(rows) if "MIDI port" in l and " Out " in l)
    target = next(i for i, l in enumerate(rows) if name in l)
    for _ in range(target - header - 2):   # the header, then the list's frame
        t.send("Down")


def read_text(path):
    """The file's text, or "" while it is not there."""
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def test_the_ports_window_connects_outputs_and_inputs_by_keys():
    """Settings > MIDI Ports lists the sequencer's ports; C connects out 1
    to the listener and, with in 1 chosen, a keyboard to in 1; both are in
    PORTS.INI, which, as there was none, is made in the user's own folder;
    D drops the keyboard again, and PORTS.INI forgets it."""
    rig = AlsaRig()
    d = None
    saved = os.path.join(rig.dir, "config", "wrenpro", "PORTS.INI")
    try:
        d = Dump()
        env = {"WREN": rig.dir, "XDG_CONFIG_HOME": os.path.join(rig.dir, "config")}
        with rig.start(extra_env=env) as t:
            ready(t)
            out1, in1 = port("wrenpro", "wrenpro out 1"), port("wrenpro", "wrenpro in 1")
            listener, keys = port("aseqdump", "aseqdump"), port("Virtual Raw MIDI 0-0", "VirMIDI 0-0")
            t.send("M-s")
            t.wait_for("MIDI Ports")
            t.type("p")
            s = t.wait_for("aseqdump:aseqdump")
            assert "Port: out 1" in s and "Midi Through:Midi Through Port-0" in s, s
            pick_row(t, s, "aseqdump:aseqdump")
            t.type("c")
            wait_connected(out1, listener, timeout=5)
            t.wait_for(re.compile(r"aseqdump:aseqdump\s+1\s"))
            for _ in range(4):                # out 2, 3, 4, then in 1
                t.type("p")
            s = t.wait_for("Port: in 1")
            t.send("Home")
            pick_row(t, s, "Virtual Raw MIDI 0-0:VirMIDI 0-0")
            t.type("c")
            wait_connected(keys, in1, timeout=5)
            # The connection is made first, then the file is written.
            wait_until(lambda: "In1=Virtual Raw" in read_text(saved), 5 * wait_scale())
            text = read_text(saved)
            assert "Out1=aseqdump:aseqdump" in text and "In1=Virtual Raw MIDI 0-0:VirMIDI 0-0" in text, text
            t.type("d")
            deadline = time.monotonic() + 5
            while (keys, in1) in connections() and time.monotonic() < deadline:
                time.sleep(0.05)
            assert (keys, in1) not in connections() and (out1, listener) in connections(), sorted(connections())
            wait_until(lambda: "Virtual Raw" not in read_text(saved), 5 * wait_scale())
            text = read_text(saved)
            assert "Virtual Raw" not in text and "Out1=aseqdump:aseqdump" in text, text
    finally:
        if d:
            d.stop()
        rig.close()


if __name__ == "__main__":
    # Names given pick the cases to run (one boot, fewer cases, while working).
    r = Results()
    for fn in (test_client_and_ports_have_their_names, test_play_sends_exactly_the_songs_messages_in_order,
               test_a_take_played_in_by_aplaymidi_is_kept, test_thru_echoes_a_peers_notes,
               test_midi_clock_from_a_peer_drives_playback, test_a_long_dump_comes_in_and_goes_out_whole,
               test_midi_through_serves_as_a_second_peer,
               test_a_peer_that_goes_away_while_playing_and_recording_loses_nothing,
               test_named_peers_are_connected_at_start_and_again_when_they_come_back,
               test_the_synth_plays_the_demo_through_a_plain_alsa_card,
               test_the_ports_window_connects_outputs_and_inputs_by_keys):
        if len(sys.argv) == 1 or fn.__name__ in sys.argv[1:]:
            r.run(fn)
    sys.exit(r.finish())
