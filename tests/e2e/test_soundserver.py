"""End to end: wrenpro on the built-in synth with and without a sound server.

With a real PulseAudio server (started here, in a private runtime folder
and home, with a null sink), the demo song played with F4 is heard on the
sink's monitor, recorded with parec: silence before the key, sound from the
song's first note on, though the synth's output slept before the key; the server killed while the song plays gives the
message that it went away, and the program goes on.

Without a server, the synth plays into a file of its own, named in full on
the message line, and probing for the missing server leaves the home folder
as it was.
"""
import array
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results, ServerProcess, Tmux, program, wait_until  # noqa: E402
from test_record import save_as  # noqa: E402
from test_wrenpro import BIN, Rig, ready  # noqa: E402

RATE = 44100
GONE = "The sound server has gone away: play and record are off"
SINK = "wren_null"


class PulseServer(ServerProcess):
    """PulseAudio with a null sink and nothing else, in a runtime folder and
    home of its own, stopped by its process id."""

    def __init__(self):
        self.run_dir = tempfile.mkdtemp(prefix="wren-pulse-run-")
        self.home = tempfile.mkdtemp(prefix="wren-pulse-home-")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.run_dir, HOME=self.home)
        self.env.pop("PULSE_SERVER", None)
        self.log = open(os.path.join(self.home, "server.log"), "w")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no",
             "--high-priority=no", "--log-target=stderr", "--load=module-native-protocol-unix",
             "--load=module-null-sink sink_name=%s rate=%d" % (SINK, RATE)],
            stdout=self.log, stderr=subprocess.STDOUT, env=self.env)
        if not wait_until(lambda: self.proc.poll() is None and
                          self.run("pactl", "list", "short", "sinks").stdout.count(SINK), 10):
            log = os.path.join(self.home, "server.log")
            self.stop()
            with open(log) as f:
                raise AssertionError("pulseaudio did not start: " + f.read())

    def wait_stream(self, timeout=10):
        """Waits for a client's playback stream on the sink."""
        if not wait_until(lambda: self.run("pactl", "list", "short", "sink-inputs").stdout.strip(), timeout):
            raise AssertionError("no stream plays: %s" % self.run("pactl", "list", "clients").stdout)

    def stop(self):
        self.end()
        self.log.close()
        shutil.rmtree(self.run_dir, ignore_errors=True)
        shutil.rmtree(self.home, ignore_errors=True)


class Capture:
    """parec on the null sink's monitor, into a raw 16-bit stereo file."""

    def __init__(self, server, path):
        self.path = path
        self.out = open(path, "wb")
        self.proc = subprocess.Popen(["parec", "-d", SINK + ".monitor", "--format=s16le", "--rate=%d" % RATE,
                                      "--channels=2", "--latency-msec=20"],
                                     stdout=self.out, stderr=subprocess.DEVNULL, env=server.env)
        deadline = time.monotonic() + 10
        while self.frames() == 0:
            assert time.monotonic() < deadline, "parec recorded nothing"
            time.sleep(0.05)

    def frames(self):
        return os.path.getsize(self.path) // 4

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
        self.out.close()
        data = array.array("h")
        with open(self.path, "rb") as f:
            data.frombytes(f.read()[:self.frames() * 4])
        return data


def peak(samples, first, last):
    part = samples[2 * max(first, 0):2 * max(last, 0)]
    return max((abs(x) for x in part), default=0)


def onset(samples, first, level=1000):
    for i in range(2 * first, len(samples)):
        if abs(samples[i]) > level:
            return i // 2
    return None


def first_note_seconds(rig):
    """When the demo song's first note sounds, from its start, as the song
    exported to a MIDI file says."""
    import mido
    mid = os.path.join(rig.dir, "demo.mid")
    subprocess.run([os.path.join(BIN, "wrenconv"), os.path.join(rig.dir, "DEMO.WRK"), mid], check=True,
                   stdout=subprocess.DEVNULL)
    t = 0.0
    for msg in mido.MidiFile(mid):
        t += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            return t
    raise AssertionError("the demo song has no notes")


def test_the_demo_plays_through_a_sound_server_and_its_end_is_noticed():
    server = PulseServer()
    rig = Rig(midi="midiport_synth.so")
    cap = None
    try:
        shutil.copy(os.path.join(BIN, "DEMO.WRK"), rig.dir)
        first = first_note_seconds(rig)
        env = {"XDG_RUNTIME_DIR": server.run_dir, "HOME": server.home}
        with rig.start("-E", "DEMO.WRK", extra_env=env) as t:
            s = ready(t)
            assert "No audio output" not in s, s
            server.wait_stream()
            cap = Capture(server, os.path.join(rig.dir, "monitor.raw"))
            # Past the messages sent when the title goes and the second after
            # them: the synth's output sleeps when F4 comes, and wakes.
            time.sleep(2.5)
            pressed = cap.frames()
            t.send("F4")
            time.sleep(first + 3.0)
            server.kill()
            s = t.wait_for(GONE, timeout=10)
            assert "[program exit" not in s, s
            samples = cap.stop()
            cap = None
            # The program goes on: the File menu opens and the song saves.
            save_as(t, "after")
        quiet = peak(samples, 0, pressed - RATE // 10)
        assert quiet < 50, "sound before the song played: peak %d" % quiet
        heard = onset(samples, pressed)
        assert heard is not None, "nothing was heard: peak %d" % peak(samples, pressed, len(samples) // 2)
        late = (heard - pressed) / RATE - first
        print("first note heard %.3f s after its moment" % late)
        assert -0.1 < late < 1.0, "the first note came %.3f s after its moment" % late
        assert peak(samples, heard, heard + RATE) > 3000, "the song is hardly heard"
    finally:
        if cap:
            cap.stop()
        server.stop()
        rig.close()


def synth_without_server(rig, home, tmp, run_dir=None):
    """wrenpro on the synth in a terminal, with no sound server to be found:
    HOME and TMPDIR as given, XDG_RUNTIME_DIR only when run_dir is."""
    env = dict(rig.env, HOME=home, TMPDIR=tmp)
    if run_dir:
        env["XDG_RUNTIME_DIR"] = run_dir
    argv = ["env", "-u", "XDG_RUNTIME_DIR", "-u", "PULSE_SERVER"] + ["%s=%s" % kv for kv in env.items()]
    return Tmux(argv + [program("wrenpro")], cwd=rig.dir)


def wait_render_file(t, tmp):
    """Waits for the message line to name the program's render file in full;
    returns the file's path."""
    ready(t)
    name = os.path.join(tmp, "wrenpro-synth-%d.wav" % t.pid())
    note = "No audio output: the synth plays into " + name
    t.wait_for(lambda s: any(l.strip() == note for l in s.split("\n")), timeout=10)
    return name


def settled_size(path, timeout=10):
    """The file's size once it has not changed for 1.5 s."""
    deadline = time.monotonic() + timeout
    size, since = -1, time.monotonic()
    while time.monotonic() < deadline:
        now = os.path.getsize(path) if os.path.exists(path) else -1
        if now != size:
            size, since = now, time.monotonic()
        elif time.monotonic() - since > 1.5:
            return size
        time.sleep(0.1)
    raise AssertionError("%s still grows: %d bytes" % (path, size))


def test_without_a_server_the_synth_plays_into_its_own_file_and_the_home_stays_as_it_was():
    """A clean environment (no runtime folder) and a desktop's one without a
    server (a runtime folder with no server socket in it)."""
    for case in ("no runtime folder", "runtime folder without a server"):
        rig = Rig(midi="midiport_synth.so")
        home = tempfile.mkdtemp(prefix="wren-home-")
        run_dir = tempfile.mkdtemp(prefix="wren-run-")
        tmp = tempfile.mkdtemp(prefix="ws-")   # short: the message line is 80 columns
        try:
            with synth_without_server(rig, home, tmp, run_dir if case != "no runtime folder" else None) as t:
                name = wait_render_file(t, tmp)
                t.send("M-f", "q")
                t.wait_dead(timeout=10)
            assert os.listdir(home) == [], (case, os.listdir(home))
            assert os.listdir(run_dir) == [], (case, os.listdir(run_dir))
            assert os.listdir(tmp) == [os.path.basename(name)], (case, os.listdir(tmp))
        finally:
            rig.close()
            for d in (home, run_dir, tmp):
                shutil.rmtree(d, ignore_errors=True)


def test_two_programs_keep_their_own_render_files():
    """The second program starting leaves the first one's file as it was."""
    rig = Rig(midi="midiport_synth.so")
    tmp = tempfile.mkdtemp(prefix="ws-")
    try:
        with synth_without_server(rig, rig.dir, tmp) as first:
            first_file = wait_render_file(first, tmp)
            before = settled_size(first_file)
            with synth_without_server(rig, rig.dir, tmp) as second:
                second_file = wait_render_file(second, tmp)
                assert second_file != first_file
                assert settled_size(second_file) > 44
                assert os.path.getsize(first_file) == before, (os.path.getsize(first_file), before)
    finally:
        rig.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    r = Results()
    r.run(test_the_demo_plays_through_a_sound_server_and_its_end_is_noticed)
    r.run(test_without_a_server_the_synth_plays_into_its_own_file_and_the_home_stays_as_it_was)
    r.run(test_two_programs_keep_their_own_render_files)
    sys.exit(r.finish())
