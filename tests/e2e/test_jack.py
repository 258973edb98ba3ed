"""End to end: wrenpro as a JACK client (the JACK MIDI driver and the JACK
timer) against a private JACK server on the dummy back end, started here
and stopped by its process id.  Played, every note lands on the first frame
at or after the moment the tempo map gives it, as JACK's own MIDI monitor
reads the frames; notes sent into the input port at known frames are
recorded a whole number of ticks apart; a server killed while the song
plays stops the transport with a message, and the program goes on and
saves the whole song.
"""
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Collector, Results, ServerProcess, wait_until  # noqa: E402
from fractions import Fraction  # noqa: E402
from test_playback import make_song, make_steady_song, work_file  # noqa: E402
from test_record import notes_saved, save_as  # noqa: E402
from test_wrenpro import BIN, Rig, long_notes, ready, sounding  # noqa: E402

RATE = 48000
GONE = "The JACK server has gone away: play and record are off"


class JackServer(ServerProcess):
    """A server killed outright keeps its slot in JACK's registry (a few for
    the whole machine) until a server of its name starts again: so the name
    is the same on every run in one build tree, and a killed server is
    started and stopped once more at the end."""

    def __init__(self):
        tree = zlib.crc32(os.path.abspath(BIN).encode())
        self.name = "wren-e2e-%08x" % tree
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=self.name, JACK_NO_START_SERVER="1")
        self.killed = False
        self.launch()

    def launch(self):
        self.proc = subprocess.Popen(["jackd", "--no-realtime", "-S", "-n", self.name, "-d", "dummy",
                                      "-r", str(RATE), "-p", "256"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        if not wait_until(lambda: self.proc.poll() is None and self.run("jack_lsp").returncode == 0, 10):
            self.stop()
            raise AssertionError("jackd -d dummy did not start")

    def wait_port(self, port, timeout=10):
        if not wait_until(lambda: port in self.run("jack_lsp").stdout.split("\n"), timeout, 0.05):
            raise AssertionError("no JACK port %s: %s" % (port, self.run("jack_lsp").stdout))

    def connect(self, a, b):
        r = self.run("jack_connect", a, b)
        assert r.returncode == 0, r.stderr

    def kill(self):
        ServerProcess.kill(self)
        self.killed = True

    def stop(self):
        self.end()
        if self.killed:
            self.killed = False
            try:
                self.launch()
            except AssertionError:
                return
            self.stop()


class JackRig(Rig):
    """A scratch folder with the JACK pair installed as MIDIPORT.DRV and
    TIMER.DRV, its clients on the given server."""

    def __init__(self, server):
        Rig.__init__(self, midi="midiport_jack.so")
        shutil.copy(os.path.join(BIN, "drivers", "timer_jack.so"), os.path.join(self.drivers, "TIMER.DRV"))
        # The longest output latency (8 periods, 43 ms), so that a loaded
        # machine does not make a message late.
        self.env.update({"JACK_DEFAULT_SERVER": server.name, "WREN_JACK_LATENCY": "8"})


def dumped_frame(line):
    """(frame, [bytes]) of a message jack_midi_dump -a prints, else None."""
    head, _, rest = line.partition(":")
    if head.strip().isdigit():
        return int(head), [int(x, 16) for x in rest.split()[:3] if len(x) == 2]
    return None


class Monitor(Collector):
    """JACK's MIDI monitor on an input port of its own, with absolute frame
    times; messages() gives (frame, [bytes]) of every message heard so far."""

    def __init__(self, server, name="wren-dump"):
        self.name = name
        proc = subprocess.Popen(["stdbuf", "-oL", "jack_midi_dump", "-a", name], env=server.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        Collector.__init__(self, proc, dumped_frame)
        server.wait_port(name + ":input")

    def stop(self):
        """Everything it heard."""
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait(timeout=10)
        self.reader.join(timeout=10)
        return self.messages()


def program_tempo(usec):
    """The microseconds per quarter the program plays for a file's tempo:
    the file's tempo is read into hundredths of a BPM, and those give the
    microseconds back, rounded to the nearest."""
    hundredths = (6000000000 + usec // 2) // usec
    return (6000000000 + hundredths // 2) // hundredths


def ideal_frames(path):
    """(frame, bytes) of every note message of the MIDI file, the frame the
    first at or after its exact moment, counted from the first message."""
    import mido
    mid = mido.MidiFile(path)
    tempos, events = [], []
    for track in mid.tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type == "set_tempo":
                tempos.append((tick, program_tempo(msg.tempo)))
            elif not msg.is_meta and msg.type in ("note_on", "note_off"):
                b = msg.bytes()
                if b[0] & 0xF0 == 0x80 or b[2] == 0:
                    b = [0x90 | (b[0] & 0x0F), b[1], 0]   # note-offs go out as velocity-0 note-ons
                events.append((tick, " ".join("%02X" % x for x in b)))
    tempos.sort()

    def micros(tick):
        us, at, uspq = Fraction(0), 0, 500000
        for t, q in tempos:
            if t >= tick:
                break
            us += Fraction(t - at) * uspq / mid.ticks_per_beat
            at, uspq = t, q
        return us + Fraction(tick - at) * uspq / mid.ticks_per_beat

    frames = [(math.ceil(micros(tick) * RATE / 1000000), b) for tick, b in events]
    first = min(f for f, _ in frames)
    return sorted((f - first, b) for f, b in frames)


def notes(messages):
    return [(f, b) for f, b in messages if b and b[0] & 0xE0 == 0x80]


def test_every_note_lands_on_its_frame():
    server = JackServer()
    rig = JackRig(server)
    try:
        work_file(rig, "song", make_song)
        wanted = ideal_frames(os.path.join(rig.dir, "song.mid"))
        with rig.start("-E", "song.wrk") as t:
            ready(t)
            server.wait_port("wrenpro:out_1")
            # Scripts and session managers name ports: no blanks in them.
            mine = [p for p in server.run("jack_lsp").stdout.split("\n") if p.startswith("wrenpro:")]
            assert {"wrenpro:in_1", "wrenpro:out_1"} <= set(mine) and not any(" " in p for p in mine), mine
            mon = Monitor(server)
            server.connect("wrenpro:out_1", mon.name + ":input")
            t.send("F4")
            # The song is 6.5 s long; a loaded machine may start it late.
            mon.wait(lambda m: len(notes(m)) >= len(wanted))
            time.sleep(0.5)   # nothing more may come
            got = notes(mon.stop())
        assert len(got) == len(wanted), (len(got), len(wanted), got[:5])
        f0 = got[0][0]
        heard = sorted((f - f0, " ".join("%02X" % x for x in b)) for f, b in got)
        off = [(h, w) for h, w in zip(heard, wanted) if h != w]
        print("%d notes, %d on their exact frame" % (len(got), len(got) - len(off)))
        assert not off, "%d of %d differ (heard, wanted): %s" % (len(off), len(got), off[:4])
    finally:
        server.stop()
        rig.close()


def test_notes_played_in_are_recorded_a_whole_number_of_ticks_apart():
    """A note every 24000 frames (0.5 s) from JACK's sequencer client while
    recording: at the new song's 100 BPM and Timebase 120 that is exactly
    100 ticks, and each lasts 8000 frames (33.3 ticks)."""
    server = JackServer()
    rig = JackRig(server)
    seq = None
    try:
        with rig.start() as t:
            ready(t)
            server.wait_port("wrenpro:in_1")
            t.send("F3")
            t.wait_for("Count-In")
            t.wait_gone("Count-In", timeout=6)
            seq = subprocess.Popen(["jack_midiseq", "wren-seq", "24000", "0", "60", "8000"], env=server.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            server.wait_port("wren-seq:out")
            server.connect("wren-seq:out", "wrenpro:in_1")
            time.sleep(2.3)
            server.run("jack_disconnect", "wren-seq:out", "wrenpro:in_1")
            time.sleep(0.3)
            t.send("F3")
            t.wait_for("Keep take?")
            t.send("Enter")
            t.wait_gone("Keep take?")
            save_as(t, "take")
        got = notes_saved(rig, "take.wrk")
        assert len(got) >= 4, got
        gaps = [b[1] - a[1] for a, b in zip(got, got[1:])]
        assert all(g == 100 for g in gaps), gaps
        # (the last may have been held when the sequencer was cut off, and
        # ended at the stop)
        assert all(n[3] in (33, 34) for n in got[:-1]), got
    finally:
        if seq:
            seq.terminate()
            seq.wait()
        server.stop()
        rig.close()


def test_a_server_killed_while_playing_stops_the_transport_and_loses_nothing():
    server = JackServer()
    rig = JackRig(server)
    try:
        work_file(rig, "song", make_song)
        before = notes_saved(rig, "song.wrk")
        with rig.start("-E", "song.wrk") as t:
            ready(t)
            server.wait_port("wrenpro:out_1")
            t.send("F4")
            time.sleep(1.0)
            server.kill()
            s = t.wait_for(GONE, timeout=10)
            assert "[program exit" not in s, s
            # the program goes on: the File menu opens and the song saves
            save_as(t, "after")
        assert notes_saved(rig, "after.wrk") == before
    finally:
        server.stop()
        rig.close()


def wait_sounding(rig, key, timeout=10):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if key in sounding(rig.log_lines()):
            return True
        time.sleep(0.05)
    return False


def test_a_server_killed_under_the_jack_timer_stops_what_the_loop_driver_plays():
    server = JackServer()
    rig = Rig()   # the loop driver as MIDIPORT.DRV
    shutil.copy(os.path.join(BIN, "drivers", "timer_jack.so"), os.path.join(rig.drivers, "TIMER.DRV"))
    rig.env.update({"JACK_DEFAULT_SERVER": server.name})
    try:
        work_file(rig, "song", long_notes)
        before = notes_saved(rig, "song.wrk")
        with rig.start("-E", "song.wrk") as t:
            ready(t)
            t.send("F4")
            assert wait_sounding(rig, 0x33), "the song does not play"
            server.kill()
            s = t.wait_for(GONE, timeout=10)
            assert "[program exit" not in s, s
            # every note that sounded is ended by the stop, on the driver that still sends
            assert not sounding(rig.log_lines()), "left sounding: %s" % sorted(sounding(rig.log_lines()))
            # stopped: the File menu opens and the song saves
            save_as(t, "after")
        assert notes_saved(rig, "after.wrk") == before
    finally:
        server.stop()
        rig.close()


def wait_connected(server, a, b, timeout=5):
    """Seconds until JACK port a is connected to b."""
    start = time.monotonic()
    while time.monotonic() - start < timeout:
        lines = server.run("jack_lsp", "-c", a).stdout.split("\n")
        if any(l.strip() == b for l in lines[1:]):
            return time.monotonic() - start
        time.sleep(0.02)
    raise AssertionError("%s is not connected to %s: %s" % (a, b, server.run("jack_lsp", "-c").stdout))


def test_a_named_peer_is_connected_whenever_it_appears():
    """PORTS.INI names the monitor's input for out_1: a monitor started
    after the program is connected within a second, and so is one started
    again after the first ended; it hears the song."""
    server = JackServer()
    rig = JackRig(server)
    mon = None
    try:
        work_file(rig, "song", make_song)
        with open(os.path.join(rig.dir, "PORTS.INI"), "w") as f:
            f.write("[PORTS]\nOut1=wren-dump:input\n")
        with rig.start("-E", "song.wrk", extra_env={"WREN": rig.dir}) as t:
            ready(t)
            server.wait_port("wrenpro:out_1")
            for _ in range(2):
                if mon:
                    mon.stop()
                mon = Monitor(server)
                took = wait_connected(server, "wrenpro:out_1", "wren-dump:input")
                print("connected %.2f s after the port appeared" % took)
                assert took <= 1.0, took
            t.send("F4")
            assert len(notes(mon.wait(lambda m: len(notes(m)) >= 4))) >= 4
    finally:
        if mon:
            mon.stop()
        server.stop()
        rig.close()



def test_a_peer_that_goes_away_while_playing_is_said_once_and_connected_again():
    """The monitor on out_1, named in PORTS.INI, is killed while the song
    plays, as a synthesizer that crashes: the message line says once which
    port went, the song plays on, and a monitor of that name started again
    is connected within a second and hears the notes that follow."""
    server = JackServer()
    rig = JackRig(server)
    mon = None
    said = "MIDI port wren-dump:input has gone away"
    try:
        work_file(rig, "steady", make_steady_song, 400, 30)
        with open(os.path.join(rig.dir, "PORTS.INI"), "w") as f:
            f.write("[PORTS]\nOut1=wren-dump:input\n")
        with rig.start("-E", "steady.wrk", extra_env={"WREN": rig.dir}) as t:
            ready(t)
            mon = Monitor(server)
            wait_connected(server, "wrenpro:out_1", "wren-dump:input")
            t.send("F4")
            assert len(notes(mon.wait(lambda m: len(notes(m)) >= 4))) >= 4
            mon.proc.kill()
            mon.proc.wait()
            mon = None
            s = t.wait_for(said, timeout=10)
            assert s.count("has gone away") == 1, s
            before = now_text(t)
            mon = Monitor(server)
            took = wait_connected(server, "wrenpro:out_1", "wren-dump:input")
            print("connected again %.2f s after the port appeared" % took)
            assert took <= 1.0, took
            got = mon.wait(lambda m: len(notes(m)) >= 6)
            assert len(notes(got)) >= 6, got
            # still playing: Now has moved on
            assert now_text(t) != before
            t.send("F4")
            with open(t.log, "rb") as f:
                assert f.read().count(said.encode()) == 1, "said more than once"
    finally:
        if mon:
            mon.stop()
        server.stop()
        rig.close()


class Transport:
    """jack_transport, JACK's own transport client, driven through its
    command prompt."""

    def __init__(self, server):
        self.proc = subprocess.Popen(["jack_transport"], env=server.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)

    def do(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def close(self):
        self.do("quit")
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class TransportPeer:
    """A libjack client of this test's own that reads the transport with
    jack_transport_query, as a DAW following it would."""

    def __init__(self, server):
        import ctypes
        os.environ["JACK_DEFAULT_SERVER"] = server.name
        self.jack = ctypes.CDLL("libjack.so.0")
        self.jack.jack_client_open.restype = ctypes.c_void_p
        self.jack.jack_client_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p]
        self.jack.jack_activate.argtypes = [ctypes.c_void_p]
        self.jack.jack_client_close.argtypes = [ctypes.c_void_p]
        self.jack.jack_transport_query.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.jack.jack_get_current_transport_frame.argtypes = [ctypes.c_void_p]
        self.jack.jack_get_current_transport_frame.restype = ctypes.c_uint32
        self.client = self.jack.jack_client_open(b"wren-tp-peer", 1, None)   # JackNoStartServer
        assert self.client, "the transport peer could not open a JACK client"
        assert self.jack.jack_activate(self.client) == 0

    def state(self):
        """(rolling, frame)."""
        s = self.jack.jack_transport_query(self.client, None)
        return s in (1, 3), self.jack.jack_get_current_transport_frame(self.client)

    def wait(self, pred, timeout=5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            st = self.state()
            if pred(*st):
                return st
            time.sleep(0.02)
        raise AssertionError("the transport never got there: rolling %s at frame %d" % self.state())

    def close(self):
        self.jack.jack_client_close(self.client)


def choose_host_transport(t, downs):
    """Settings > Clock, JACK Transport: from Off, Follow (1 down) or Lead
    (2); a negative count moves up from the current choice."""
    t.send("M-s")
    t.wait_for("Tempo")
    t.type("c")
    t.wait_for("JACK Transport")
    t.send("Tab")
    for _ in range(abs(downs)):
        t.send("Down" if downs > 0 else "Up")
    t.send("Enter")
    t.wait_gone("JACK Transport")


def now_text(t):
    import re
    m = re.search(r"(\d+:\d+:\d+)\u25c4Now", t.text())
    assert m, t.text()
    return m.group(1)


def test_playback_follows_the_jack_transport():
    """jack_transport starts, stops and locates; the program plays, stops,
    and moves Now with it, and played from a located frame it begins with
    the note that stands there."""
    server = JackServer()
    rig = JackRig(server)
    mon = tp = None
    try:
        work_file(rig, "song", make_song)
        with rig.start("-E", "song.wrk") as t:
            ready(t)
            server.wait_port("wrenpro:out_1")
            mon = Monitor(server)
            server.connect("wrenpro:out_1", mon.name + ":input")
            choose_host_transport(t, 1)
            tp = Transport(server)
            tp.do("play")
            heard = notes(mon.wait(lambda m: len(notes(m)) >= 4, timeout=10))
            assert len(heard) >= 4, heard
            tp.do("stop")
            time.sleep(1.0)   # the stop, and what was already on its way
            stopped = len(notes(mon.messages()))
            time.sleep(1.0)
            assert len(notes(mon.messages())) == stopped, "notes went on after the transport stopped"
            assert now_text(t) != "1:01:000", "Now did not move with playback"
            # 2.0 s into the song: 1.6 s at 150 BPM, then 0.4 s at 200 BPM
            # is tick 640, between the 11th note of channel 1 (600) and the
            # 12th (660, key 72).
            before = now_text(t)
            tp.do("locate %d" % (2 * RATE))
            t.wait_for(lambda s: now_text(t) != before, timeout=5)
            located = now_text(t)
            tp.do("play")
            mon.wait(lambda m: len(notes(m)) > stopped, timeout=10)
            after = [b for _, b in notes(mon.messages())[stopped:] if b[0] & 0xF0 == 0x90 and b[2] > 0]
            assert after and after[0][:2] == [0x90, 72], (located, after[:4])
            # Located back to 0 while it rolls: the song's first note (key
            # 60 at velocity 80) comes again.
            tp.do("locate 0")
            mon.wait(lambda m: [0x90, 60, 80] in [b for _, b in notes(m)[stopped:]], timeout=10)
            tp.do("stop")
            again = [b for _, b in notes(mon.messages())[stopped:]]
            assert [0x90, 60, 80] in again, again
    finally:
        if tp:
            tp.close()
        if mon:
            mon.stop()
        server.stop()
        rig.close()


def test_the_jack_transport_follows_play_stop_and_now():
    """In lead mode F4 starts the JACK transport where Now is, F4 again
    stops it where playback stopped, and Ctrl-Home puts it back at 0, as
    a peer reading jack_transport_query sees it."""
    server = JackServer()
    rig = JackRig(server)
    peer = None
    try:
        work_file(rig, "song", make_song)
        with rig.start("-E", "song.wrk") as t:
            ready(t)
            server.wait_port("wrenpro:out_1")
            peer = TransportPeer(server)
            assert peer.state() == (False, 0), peer.state()
            choose_host_transport(t, 2)
            t.send("F4")
            peer.wait(lambda rolling, frame: rolling)
            time.sleep(1.5)
            t.send("F4")
            rolling, frame = peer.wait(lambda rolling, frame: not rolling)
            # Stopped about 1.5 s in; the transport stands where Now does.
            assert RATE // 2 < frame < 4 * RATE, frame
            t.send("C-Home")
            peer.wait(lambda rolling, frame: not rolling and frame == 0)
    finally:
        if peer:
            peer.close()
        server.stop()
        rig.close()



def test_following_the_jack_transport_is_kept_with_the_song():
    """Follow chosen in Settings > Clock is saved with the song: the song
    loaded in a new session follows jack_transport's play at once, and a
    song saved with Off does not."""
    server = JackServer()
    rig = JackRig(server)
    mon = tp = None
    try:
        work_file(rig, "song", make_song)
        with rig.start("-E", "song.wrk") as t:
            ready(t)
            choose_host_transport(t, 1)
            save_as(t, "follows")
            choose_host_transport(t, -1)
            save_as(t, "leaves")
            t.send("M-f", "q")
            assert t.wait_dead(20) == 0, t.text()
        dump = subprocess.run([os.path.join(BIN, "wrenconv"), "--dump", os.path.join(rig.dir, "follows.wrk")],
                              stdout=subprocess.PIPE, text=True, check=True).stdout
        assert "setting jack-transport follow" in dump, dump
        mon = Monitor(server)
        tp = Transport(server)
        for name, follows in (("leaves", False), ("follows", True)):
            with rig.start("-E", name + ".wrk") as t:
                ready(t)
                server.wait_port("wrenpro:out_1")
                server.connect("wrenpro:out_1", mon.name + ":input")
                before = len(notes(mon.messages()))
                tp.do("locate 0")
                tp.do("play")
                got = mon.wait(lambda m: len(notes(m)) >= before + 4, timeout=5 if not follows else 10)
                tp.do("stop")
                assert (len(notes(got)) >= before + 4) == follows, (name, len(notes(got)) - before)
                stood = None
                while stood != now_text(t):    # stopped: Quit is offered only then
                    stood = now_text(t)
                    time.sleep(0.3)
                t.send("M-f", "q")
                assert t.wait_dead(20) == 0, t.text()
    finally:
        if tp:
            tp.close()
        if mon:
            mon.stop()
        server.stop()
        rig.close()


def wait_unconnected(server, a, b, timeout=5):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        lines = server.run("jack_lsp", "-c", a).stdout.split("\n")
        if not any(l.strip() == b for l in lines[1:]):
            return
        time.sleep(0.02)
    raise AssertionError("%s is still connected to %s" % (a, b))


def ports_ini(rig):
    with open(os.path.join(rig.dir, "PORTS.INI")) as f:
        return f.read()


def test_the_ports_window_connects_and_disconnects_by_keys_and_keeps_it():
    """Settings > MIDI Ports lists the monitors' inputs; C on the second
    connects out_1 to it, the list and PORTS.INI say so (the file's other
    lines kept), and the next start connects it again; D drops it and
    PORTS.INI no longer names it."""
    server = JackServer()
    rig = JackRig(server)
    mons = []
    try:
        with open(os.path.join(rig.dir, "PORTS.INI"), "w") as f:
            f.write("; my synths\n[PORTS]\nIn2=nobody:out\n")
        mons = [Monitor(server, "wren-a"), Monitor(server, "wren-b")]
        env = {"WREN": rig.dir}
        with rig.start(extra_env=env) as t:
            ready(t)
            server.wait_port("wrenpro:out_1")
            t.send("M-s")
            t.wait_for("MIDI Ports")
            t.type("p")                       # the entry's hot letter
            # The whole list and the message, not the first rows drawn.
            s = t.wait_for(lambda s: "wren-a:input" in s and "wren-b:input" in s and "Port: out 1" in s)
            rows = s.split("\n")
            a = next(i for i, l in enumerate(rows) if "wren-a:input" in l)
            b = next(i for i, l in enumerate(rows) if "wren-b:input" in l)
            assert "Port: out 1" in s, s
            for _ in range(max(b - a, 0)):     # from the first row down to wren-b
                t.send("Down")
            t.type("c")
            wait_connected(server, "wrenpro:out_1", "wren-b:input")
            assert not any(l.strip() == "wren-a:input"
                           for l in server.run("jack_lsp", "-c", "wrenpro:out_1").stdout.split("\n")[1:])
            s = t.wait_for(re.compile(r"wren-b:input\s+1\s"))
            text = ports_ini(rig)
            assert "Out1=wren-b:input" in text and "; my synths" in text and "In2=nobody:out" in text, text
            t.type("x")
            t.wait_gone("MIDI PORTS")
            t.send("M-f", "q")
            assert t.wait_dead(20) == 0, t.text()
        with rig.start(extra_env=env) as t:
            ready(t)
            wait_connected(server, "wrenpro:out_1", "wren-b:input")
            t.send("M-s")
            t.wait_for("MIDI Ports")
            t.type("p")
            s = t.wait_for(re.compile(r"wren-b:input\s+1\s"))
            rows = s.split("\n")
            a = next(i for i, l in enumerate(rows) if "wren-a:input" in l)
            b = next(i for i, l in enumerate(rows) if "wren-b:input" in l)
            for _ in range(max(b - a, 0)):
                t.send("Down")
            t.type("d")
            wait_unconnected(server, "wrenpro:out_1", "wren-b:input")
            t.wait_for(re.compile(r"wren-b:input\s+-\s"))
            text = ports_ini(rig)
            assert "wren-b" not in text and "In2=nobody:out" in text, text
    finally:
        for m in mons:
            m.stop()
        server.stop()
        rig.close()


if __name__ == "__main__":
    r = Results()
    r.run(test_every_note_lands_on_its_frame)
    r.run(test_notes_played_in_are_recorded_a_whole_number_of_ticks_apart)
    r.run(test_a_server_killed_while_playing_stops_the_transport_and_loses_nothing)
    r.run(test_a_server_killed_under_the_jack_timer_stops_what_the_loop_driver_plays)
    r.run(test_a_named_peer_is_connected_whenever_it_appears)
    r.run(test_a_peer_that_goes_away_while_playing_is_said_once_and_connected_again)
    r.run(test_playback_follows_the_jack_transport)
    r.run(test_the_jack_transport_follows_play_stop_and_now)
    r.run(test_following_the_jack_transport_is_kept_with_the_song)
    r.run(test_the_ports_window_connects_and_disconnects_by_keys_and_keeps_it)
    sys.exit(r.finish())
