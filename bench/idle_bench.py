#!/usr/bin/python3
"""What an idle wrenpro costs: CPU and wake-ups per second over a stretch of
time, read from /proc.

wrenpro runs stopped in a tmux session with the loop MIDI driver (or the
built-in synth, --synth) and the POSIX timer from the build directory.  The figures are the sum over all of
its threads: CPU time (utime + stime) as a share of one core, and context
switches (voluntary + involuntary: every time a thread went to sleep and
was woken, or was preempted) per second.

    /usr/bin/python3 bench/idle_bench.py [--bin build/release] [--seconds 30]
        [--clock-out] [--periodic] [--synth] [--midi DRIVER.so] [--pulse] [--jack]

--clock-out leaves MIDI clock output on (by default wrenpro runs with -E,
clock output off); --periodic runs the POSIX timer as the period timer it
used to be (WREN_TIMER_PERIODIC=1), for comparison.  --synth runs the
built-in synth as the MIDI driver, with TMPDIR in the bench's own folder (so
where no audio output opens, its render file is there, and its growth over
the stretch is shown); --midi names another driver file to run, such as an
older build's synth kept for comparison.  --pulse starts a PulseAudio server
with a null sink in the bench's folder (its own runtime folder and home) for
the synth to play through; the server's own cost is not counted.  --jack
runs the JACK pair (MIDI and timer) on a private JACK server on the dummy
back end (48 kHz, 256-frame periods), and measures an empty JACK client,
jack_midisine, on the same server over the same stretch for comparison;
the server's own cost is not counted.
"""
import argparse
import glob
import os
import shutil
import subprocess
import tempfile
import time


def threads_of(pid):
    return glob.glob(f"/proc/{pid}/task/*")


def sample(pid):
    cpu = 0
    switches = 0
    hz = os.sysconf("SC_CLK_TCK")
    for task in threads_of(pid):
        try:
            with open(task + "/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            cpu += (int(fields[11]) + int(fields[12])) / hz
            with open(task + "/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except OSError:
            pass   # a thread that ended meanwhile
    return cpu, switches


def render_bytes(work):
    """The size of the synth's render file in the bench's folder, or None."""
    files = glob.glob(os.path.join(work, "wrenpro-synth*.wav"))
    return sum(os.path.getsize(f) for f in files) if files else None


def pane_pid(sock):
    for _ in range(100):
        r = subprocess.run(["tmux", "-L", sock, "display", "-p", "#{pane_pid}"], capture_output=True, text=True)
        pid = r.stdout.strip()
        if pid.isdigit():
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() == "wrenpro":
                    return int(pid)
        time.sleep(0.05)
    return None


def start_jack(env):
    """A private jackd on the dummy back end, or None when it does not start."""
    name = f"wren-idle-{os.getpid()}"
    env.update({"JACK_DEFAULT_SERVER": name, "JACK_NO_START_SERVER": "1"})
    full = dict(os.environ, **env)
    proc = subprocess.Popen(["jackd", "--no-realtime", "-S", "-n", name, "-d", "dummy", "-r", "48000", "-p", "256"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=full)
    for _ in range(100):
        if proc.poll() is None and subprocess.run(["jack_lsp"], env=full, capture_output=True).returncode == 0:
            return proc
        time.sleep(0.1)
    stop(proc)
    return None


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build/release")
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--clock-out", action="store_true")
    ap.add_argument("--periodic", action="store_true")
    ap.add_argument("--synth", action="store_true")
    ap.add_argument("--midi")
    ap.add_argument("--pulse", action="store_true")
    ap.add_argument("--jack", action="store_true")
    a = ap.parse_args()
    bin_dir = os.path.abspath(a.bin)
    work = tempfile.mkdtemp(prefix="wren-idle-")
    drivers = os.path.join(work, "drivers")
    os.mkdir(drivers)
    default_midi = "midiport_jack.so" if a.jack else "midiport_synth.so" if a.synth else "midiport_loop.so"
    midi = a.midi or os.path.join(bin_dir, "drivers", default_midi)
    shutil.copy(midi, os.path.join(drivers, "MIDIPORT.DRV"))
    timer = "timer_jack.so" if a.jack else "timer_posix.so"
    shutil.copy(os.path.join(bin_dir, "drivers", timer), os.path.join(drivers, "TIMER.DRV"))
    if a.jack:   # the library both JACK drivers share, from the same tree
        shutil.copy(os.path.join(bin_dir, "drivers", "libwrenjack.so"), drivers)
    env = {"WREN_DRIVER_DIR": drivers, "WREN_LOOP_LOG": os.path.join(work, "midi.log"), "HOME": work,
           "WREN_TIMER_PERIODIC": "1" if a.periodic else "0", "TMPDIR": work}
    server = None
    peer = None
    if a.jack:
        server = start_jack(env)
        if server is None:
            print("jackd -d dummy did not start")
            return 1
        peer = subprocess.Popen(["jack_midisine"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=dict(os.environ, **env))
    if a.pulse:
        run_dir = os.path.join(work, "run")
        os.mkdir(run_dir, 0o700)
        env["XDG_RUNTIME_DIR"] = run_dir
        server = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                   "--realtime=no", "--high-priority=no", "--load=module-native-protocol-unix",
                                   "--load=module-null-sink sink_name=wren_idle"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, **env))
        socket = os.path.join(run_dir, "pulse", "native")
        for _ in range(100):
            if os.path.exists(socket):
                break
            time.sleep(0.1)
        else:
            server.kill()
            print("pulseaudio did not start")
            return 1
    sock = f"wren-idle-{os.getpid()}"
    cmd = ["env"] + [f"{k}={v}" for k, v in env.items()] + [os.path.join(bin_dir, "wrenpro")]
    if not a.clock_out:
        cmd.append("-E")
    subprocess.run(["tmux", "-L", sock, "-f", "/dev/null", "new", "-d", "-x", "80", "-y", "25", "-c", work]
                   + cmd, check=True)
    try:
        pid = pane_pid(sock)
        if pid is None:
            print("wrenpro did not start")
            return 1
        # Past the title and the first idle passes (the messages sent when
        # the title goes, and for the synth the second it renders after them).
        time.sleep(5 if a.synth or a.midi else 3)
        cpu0, sw0 = sample(pid)
        peer0 = sample(peer.pid) if peer else None
        size0 = render_bytes(work)
        t0 = time.monotonic()
        time.sleep(a.seconds)
        cpu1, sw1 = sample(pid)
        peer1 = sample(peer.pid) if peer else None
        t1 = time.monotonic()
        size1 = render_bytes(work)
        span = t1 - t0
        print(f"{os.path.basename(midi)}{' through PulseAudio' if a.pulse else ''}, {timer} {'periodic' if a.periodic else 'deadline'}, MIDI clock out "
              f"{'on' if a.clock_out else 'off'}, {span:.0f} s, {len(threads_of(pid))} threads")
        print(f"CPU {100 * (cpu1 - cpu0) / span:.3f} % of one core, "
              f"wake-ups {(sw1 - sw0) / span:.1f} per second")
        if peer:
            if peer.poll() is not None:
                print("jack_midisine ended early")
                return 1
            print(f"jack_midisine on the same server: CPU {100 * (peer1[0] - peer0[0]) / span:.3f} % of one core, "
                  f"wake-ups {(peer1[1] - peer0[1]) / span:.1f} per second")
        if size0 is not None:
            print(f"render file grew {(size1 - size0) / span:.0f} bytes per second")
    finally:
        subprocess.run(["tmux", "-L", sock, "kill-server"], capture_output=True)
        if peer:
            stop(peer)
        if server:
            stop(server)
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
