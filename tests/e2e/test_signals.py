"""End to end: wrenpro and the signals that end or stop it, in a real
terminal (tmux).

Every signal that ends the program gives the terminal back (the pane's
modes and its input modes, read afterwards); the ones a user or a system
sends to end a program run the exit handlers first (the closing notice is
shown).  A stop gives the terminal back and a continue takes it again, with
the whole screen drawn and the keys working.  The enlarge request can be
left with Q or Esc.
"""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results, Tmux, program  # noqa: E402
from test_wrenpro import Rig, long_notes, ready, sounding  # noqa: E402
from test_playback import work_file  # noqa: E402

CLOSING = "Thank you for making music with WRENPRO."


def pane_tty_flags(t):
    """The input modes of the pane's terminal, as stty prints them."""
    tty = t.info("pane_tty")["pane_tty"]
    out = subprocess.run(["stty", "-F", tty, "-a"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True).stdout
    return out.split()


def given_back(t):
    """The pane is as before the program ran: main screen, no mouse, no
    keypad mode, line wrap on, the cursor shown, extended keys off."""
    modes = t.modes()
    wanted = {"alternate_on": "0", "mouse_any_flag": "0", "mouse_button_flag": "0", "mouse_all_flag": "0",
              "mouse_sgr_flag": "0", "keypad_flag": "0", "keypad_cursor_flag": "0", "wrap_flag": "1"}
    wrong = {k: v for k, v in modes.items() if k in wanted and wanted[k] != v}
    assert not wrong, "modes left behind: %s" % wrong
    out = t.output()
    assert out.rfind(b"\033[?25h") > out.rfind(b"\033[?25l"), "the cursor was left hidden"
    assert out.rfind(b"\033[>4m") > out.rfind(b"\033[>4;1m"), "extended keys were left on"


def taken(t):
    modes = t.modes()
    assert modes["alternate_on"] == "1" and modes["mouse_sgr_flag"] == "1", modes


# Runs the program and then prints the terminal's input modes, so that
# those it left behind can be read from the screen.  The shell outlives a
# Ctrl-C that the terminal sends to the whole group.
AND_STTY = 'trap : INT; "$0" "$@"; s=$?; echo; stty -a; exit $s'


def start(rig, *args, extra_env=None):
    env = dict(rig.env)
    env.update(extra_env or {})
    return Tmux(["sh", "-c", AND_STTY, program("wrenpro")] + list(args), env=env, cwd=rig.dir)


def cooked(t):
    """After the program: line input and echo, as the terminal had them."""
    flags = t.text().split()
    assert "icanon" in flags and "echo" in flags, "input modes left raw: %s" % t.text()


def raw(t):
    flags = pane_tty_flags(t)
    assert "-icanon" in flags and "-echo" in flags, "input modes not raw: %s" % " ".join(flags)


def proc_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def wait_state(pid, states, timeout=5.0):
    deadline = time.monotonic() + timeout
    while proc_state(pid) not in states:
        if time.monotonic() > deadline:
            raise AssertionError("process %d is %s, not %s" % (pid, proc_state(pid), states))
        time.sleep(0.01)


def children(pid):
    out = []
    for p in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % p) as f:
                if p.isdigit() and int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                    out.append(int(p))
        except OSError:
            continue
    return out


def wrenpro_under(t):
    """The wrenpro started somewhere below the pane's shell."""
    todo = [int(t.info("pane_pid")["pane_pid"])]
    while todo:
        pid = todo.pop()
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                if f.read().split(b"\0")[0].endswith(b"/wrenpro"):
                    return pid
        except OSError:
            pass
        todo += children(pid)
    raise AssertionError("no wrenpro is running")


# Signals that end the program as a user or the system asks: the terminal
# is given back, the exit handlers run, the status says the signal.
ENDING = ["SIGTERM", "SIGHUP", "SIGQUIT", "SIGPIPE", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGXFSZ", "SIGXCPU",
          "SIGVTALRM"]
# Faults: the terminal is given back and nothing else runs.
CRASHES = ["SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT"]


def test_ending_signal(name, *args):
    sig = getattr(signal, name)
    rig = Rig()
    try:
        with start(rig, *args) as t:
            ready(t)
            taken(t)
            raw(t)
            os.kill(wrenpro_under(t), sig)
            status = t.wait_dead()
            assert status == 128 + sig, status
            given_back(t)
            cooked(t)
            assert CLOSING.encode() in t.output(), t.text()
    finally:
        rig.close()


def test_two_quick_ending_signals_end_the_sounding_notes():
    """Two ending signals at once while notes sound: the second ends the
    program without its closing screen, but only after the note-offs went
    out."""
    both = 0
    for round in range(5):
        rig = Rig()
        try:
            work_file(rig, "song", long_notes)
            with start(rig, "-E", "song.wrk") as t:
                ready(t)
                t.send("F4")
                deadline = time.monotonic() + 10
                while len(sounding(rig.log_lines())) < 4:
                    assert time.monotonic() < deadline, "the song does not play"
                    time.sleep(0.02)
                pid = wrenpro_under(t)
                # Two kinds, so that the second is not merged into the first
                # while that is pending.
                os.kill(pid, signal.SIGTERM)
                try:
                    os.kill(pid, signal.SIGHUP)
                    both += 1
                except ProcessLookupError:
                    # The first one ended it before this process ran again
                    # (a loaded machine): that round checks one signal only.
                    pass
                status = t.wait_dead(timeout=5)
                assert status in (128 + signal.SIGTERM, 128 + signal.SIGHUP), status
                given_back(t)
                left = sounding(rig.log_lines())
                assert not left, "round %d: left sounding %s" % (round, sorted(left))
        finally:
            rig.close()
    assert both, "no round got its second signal in"


def test_crash_signal(name):
    sig = getattr(signal, name)
    rig = Rig()
    try:
        with start(rig) as t:
            ready(t)
            os.kill(wrenpro_under(t), sig)
            status = t.wait_dead()
            # Under the address sanitizer a fault ends with its report instead.
            assert status == 128 + sig or status != 0, status
            given_back(t)
            cooked(t)
            assert CLOSING.encode() not in t.output(), t.text()
    finally:
        rig.close()


def test_sigint_is_swallowed_unless_minus_c():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            os.kill(wrenpro_under(t), signal.SIGINT)
            t.send("C-c")
            t.send("End")
            t.wait_for("\u2192256 ")
            assert t.exit_status() is None, t.text()
            taken(t)
        # With -C neither the signal nor Ctrl-C typed is swallowed.
        with start(rig, "-C") as t:
            ready(t)
            t.send("C-c")
            assert t.wait_dead() == 128 + signal.SIGINT
            given_back(t)
            cooked(t)
    finally:
        rig.close()


def test_stop_and_continue():
    """Under a shell with job control, as a user's: stopped, the shell has
    its terminal back; continued, the program has it again, drawn whole."""
    rig = Rig()
    try:
        env = " ".join("%s=%s" % kv for kv in rig.env.items())
        with Tmux(["bash", "--norc", "--noprofile", "-i"], env={"PS1": "$ "}, cwd=rig.dir) as t:
            t.wait_for(lambda s: s.startswith("$"))
            t.type("env %s %s" % (env, program("wrenpro")))
            t.send("Enter")
            ready(t)
            t.send("End")
            t.wait_for("\u2192256 ")
            pid = wrenpro_under(t)
            os.kill(pid, signal.SIGTSTP)
            wait_state(pid, "T")
            t.wait_for("Stopped")
            given_back(t)
            t.type("fg")
            t.send("Enter")
            wait_state(pid, "RS")
            s = ready(t)
            taken(t)
            raw(t)
            assert "256 ---" in s and "File  Realtime" in s, s
            t.send("Home")
            t.wait_for("\u2192  1 ")
            t.send("M-f", "q")
            t.wait_for(lambda s: s.startswith("$"))
            given_back(t)
    finally:
        rig.close()


def test_a_stop_the_system_discards_leaves_the_screen():
    """Without job control (the pane's plain shell: an orphaned process
    group) the system drops the stop: the program goes on, its screen
    drawn and its keys read."""
    rig = Rig()
    try:
        with start(rig) as t:
            ready(t)
            os.kill(wrenpro_under(t), signal.SIGTSTP)
            t.send("End")
            t.wait_for("\u2192256 ")
            taken(t)
            raw(t)
            t.send("M-f", "q")
            assert t.wait_dead() == 0
            given_back(t)
            cooked(t)
    finally:
        rig.close()


def test_the_enlarge_request_can_be_left():
    rig = Rig()
    try:
        with open(os.path.join(rig.dir, "ORBITA.INI"), "w") as f:
            f.write("[PRO]\nScreenLines=43\n")
        for key in ("q", "Escape"):
            with start(rig, extra_env={"WREN": rig.dir}) as t:
                s = t.wait_for("Please enlarge the terminal to 80 x 43 (it is 80 x 25).", timeout=10)
                assert "Press Q or Esc to quit" in s, s
                t.send(key)
                assert t.wait_dead() == 0
                given_back(t)
                cooked(t)
                assert CLOSING.encode() in t.output(), t.text()
    finally:
        rig.close()


def main():
    r = Results()
    for name in ENDING:
        r.run(test_ending_signal, name)
    r.run(test_ending_signal, "SIGINT", "-C")
    r.run(test_two_quick_ending_signals_end_the_sounding_notes)
    for name in CRASHES:
        r.run(test_crash_signal, name)
    r.run(test_sigint_is_swallowed_unless_minus_c)
    r.run(test_stop_and_continue)
    r.run(test_a_stop_the_system_discards_leaves_the_screen)
    r.run(test_the_enlarge_request_can_be_left)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
