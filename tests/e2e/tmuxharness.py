"""Drives a terminal program in a private tmux server, for end-to-end tests.

A Tmux object starts one program in a new tmux server of its own (a socket
no other test shares, no configuration file), at a fixed size.  Keys are sent
with tmux's key names (send-keys: "S-F1", "C-Left", "M-a", "BTab", "KP-");
raw bytes go to the program as typed input with send-keys -H, which is how
mouse reports (xterm SGR, ESC [ < b ; x ; y M or m) are injected: tmux
cannot make them from send-keys names, and it passes bytes sent this way to
the pane as they are.  The screen is read back with capture-pane, as text or
with its colours as escape sequences.

The program runs under a shell that writes its exit status when it ends,
and the server keeps the pane (remain-on-exit), so that a test can read
the exit status, the last screen and the modes the program left the
terminal in; everything the program writes is logged as well.  Extended keys are on, so that Ctrl-Enter
and Shift-Space reach a program that asks for them.

    with Tmux([binary, "-x"], term="xterm-256color") as t:
        t.wait_for("Ready")
        t.send("S-F1")
        t.click(row=4, col=10)
        assert "Chosen" in t.text()

Below the terminal, helpers for the other processes a test starts: a wait
for a condition, the end of a child, a server stopped by its process id
and a reader of what a monitor prints.
"""

import itertools
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import threading
import time

_counter = itertools.count()

# Pane modes a program may change, as tmux's format names.
MODE_FLAGS = ("alternate_on", "mouse_any_flag", "mouse_button_flag", "mouse_all_flag", "mouse_sgr_flag",
              "keypad_flag", "keypad_cursor_flag", "cursor_flag", "wrap_flag")


EXIT_MARK = "[program exit "

# How much longer the waits for the screen are allowed to take than on the
# host: the emulated machine of the ALSA tests runs programs several times
# slower.  Bounds that the checks themselves set are not scaled.  Read at
# each wait: a script sets it after this module is loaded (by cases.py).
def wait_scale():
    return float(os.environ.get("WREN_WAIT_SCALE", "1"))


class TmuxError(AssertionError):
    pass


class Tmux:
    def __init__(self, argv, width=80, height=25, term="xterm-256color", env=None, cwd=None, log=True):
        # The process id and a random part: a server left behind by an
        # earlier process of the same id never answers for this one.
        self.socket = "wren-%d-%d-%s" % (os.getpid(), next(_counter), os.urandom(4).hex())
        self.log = None
        self.width, self.height = width, height
        assigns = ["TERM=%s" % term] + ["%s=%s" % kv for kv in (env or {}).items()]
        # A shell runs the program and then writes its exit status (128 +
        # the signal for a signal) on the terminal the program gave back.
        command = "env %s %s; s=$?; echo; echo \"%s$s]\"" % (" ".join(shlex.quote(a) for a in assigns),
                                                    " ".join(shlex.quote(a) for a in argv), EXIT_MARK)
        if cwd:
            command = "cd %s && %s" % (shlex.quote(cwd), command)
        gate = None
        if log:
            # The program starts only once the log is attached, so that the
            # log holds its first bytes too.
            gate_dir = tempfile.mkdtemp(prefix="tmuxgate-")
            gate = os.path.join(gate_dir, "go")
            command = "while [ ! -e %s ]; do sleep 0.01; done; rm -rf %s; %s" % (
                shlex.quote(gate), shlex.quote(gate_dir), command)
        self._tmux("start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";",
                   "set-option", "-s", "extended-keys", "on", ";",
                   "set-option", "-s", "escape-time", "10", ";",
                   "new-session", "-d", "-s", "main", "-x", str(width), "-y", str(height), command)
        if log:
            # Everything the program writes, for checks on the bytes
            # themselves.
            fd, self.log = tempfile.mkstemp(prefix="tmuxlog-")
            os.close(fd)
            self._tmux("pipe-pane", "-t", "main", "-o", "cat >> %s" % shlex.quote(self.log))
            open(gate, "w").close()

    # --- plumbing -------------------------------------------------------
    def _tmux(self, *args, check=True):
        r = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if check and r.returncode != 0:
            raise TmuxError("tmux %s: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    def close(self):
        self._tmux("kill-server", check=False)
        if self.log:
            os.unlink(self.log)
            self.log = None

    def output(self):
        """The bytes the program has written since the log started."""
        with open(self.log, "rb") as f:
            return f.read()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # --- input ----------------------------------------------------------
    def send(self, *keys):
        """Keys by tmux's names, one after the other."""
        self._tmux("send-keys", "-t", "main", *keys)

    def type(self, text):
        """Text typed literally."""
        self._tmux("send-keys", "-t", "main", "-l", text)

    def send_bytes(self, data):
        """Raw bytes as terminal input."""
        if isinstance(data, str):
            data = data.encode()
        if data:
            self._tmux("send-keys", "-t", "main", "-H", *("%02x" % b for b in data))

    def _mouse(self, code, row, col, final):
        self.send_bytes("\033[<%d;%d;%d%s" % (code, col + 1, row + 1, final))

    def press(self, row, col, button=0):
        """Rows and columns count from 0; button 0 left, 2 right."""
        self._mouse(button, row, col, "M")

    def release(self, row, col, button=0):
        self._mouse(button, row, col, "m")

    def click(self, row, col, button=0):
        self.press(row, col, button)
        self.release(row, col, button)

    def drag(self, row, col, button=0):
        """Motion with the button held."""
        self._mouse(32 + button, row, col, "M")

    def move(self, row, col):
        """Motion with no button held."""
        self._mouse(35, row, col, "M")

    # --- output ---------------------------------------------------------
    def lines(self, colours=False):
        args = ["capture-pane", "-p", "-t", "main"] + (["-e"] if colours else [])
        out = self._tmux(*args)
        rows = out.split("\n")[:self.height]
        return rows + [""] * (self.height - len(rows))

    def text(self):
        return "\n".join(self.lines())

    def row(self, r):
        return self.lines()[r]

    def wait_for(self, what, timeout=5.0, colours=False):
        """Waits until the screen shows what (a string, a compiled pattern or
        a function of the screen text); returns the screen text."""
        if isinstance(what, str):
            test = lambda s: what in s
        elif hasattr(what, "search"):
            test = lambda s: what.search(s) is not None
        else:
            test = what
        deadline = time.monotonic() + timeout * wait_scale()
        while True:
            screen = "\n".join(self.lines(colours))
            if test(screen):
                return screen
            if time.monotonic() > deadline:
                raise TmuxError("timed out waiting for %r; the screen:\n%s" % (what, screen))
            time.sleep(0.01)

    def wait_gone(self, what, timeout=5.0):
        return self.wait_for(lambda s: what not in s, timeout)

    # --- the pane -------------------------------------------------------
    def info(self, *names):
        fmt = "\t".join("#{%s}" % n for n in names)
        values = self._tmux("display-message", "-p", "-t", "main", fmt).rstrip("\n").split("\t")
        return dict(zip(names, values))

    def modes(self):
        return self.info(*MODE_FLAGS)

    def pid(self):
        """The program's process (the child of the pane's shell)."""
        shell = self.info("pane_pid")["pane_pid"]
        for p in os.listdir("/proc"):
            try:
                with open("/proc/%s/stat" % p) as f:
                    if p.isdigit() and f.read().rsplit(")", 1)[1].split()[1] == shell:
                        return int(p)
            except OSError:
                continue
        raise TmuxError("the program is not running")

    def exit_status(self):
        """The program's exit status once it has ended (128 + the signal
        that ended it), else None."""
        m = re.search(re.escape(EXIT_MARK) + r"(\d+)\]", self.text())
        return int(m.group(1)) if m else None

    def wait_dead(self, timeout=5.0):
        """Waits for the program to end; returns its exit status."""
        deadline = time.monotonic() + timeout * wait_scale()
        while True:
            status = self.exit_status()
            if status is not None:
                return status
            if time.monotonic() > deadline:
                raise TmuxError("the program did not end; the screen:\n" + self.text())
            time.sleep(0.01)

    def kill(self, sig=signal.SIGTERM):
        os.kill(self.pid(), sig)

    def resize(self, width, height):
        self._tmux("resize-window", "-t", "main", "-x", str(width), "-y", str(height))
        self.width, self.height = width, height


def case_id(fn, args=()):
    """The name a test case goes by in the test list: the function's name,
    then its arguments, in characters a test name holds and a pattern
    (ctest -R) takes as themselves."""
    parts = [fn.__name__] + [re.sub(r"[^A-Za-z0-9_-]", "_", getattr(a, "name", str(a))) for a in args]
    return ".".join(parts)


class Results:
    """Runs test functions and prints the closing line the runners read.

    tests/e2e/cases.py sets `mode` before it runs a script: "list" keeps
    the id of every case in `listed` instead of running it; "one" runs only the case
    whose id is `chosen`.  A script run by itself runs every case.  Every
    instance is kept in `made`, so the runner can tell how the run ended
    whether or not the script exits with finish()'s status."""

    mode, chosen, made, listed = "all", None, [], []

    def __init__(self):
        self.passed, self.failed, self.matched = 0, 0, 0
        Results.made.append(self)

    def _call(self, name, fn, args):
        began = time.monotonic()
        try:
            fn(*args)
        except Exception as e:  # a failed check or a broken harness both fail the test
            self.failed += 1
            print("FAIL %s (%.1f s): %s" % (name, time.monotonic() - began, e), flush=True)
            return False
        self.passed += 1
        print("ok   %s (%.1f s)" % (name, time.monotonic() - began), flush=True)
        return True

    def run(self, fn, *args):
        name = fn.__name__ + ("(%s)" % ", ".join(map(str, args)) if args else "")
        if Results.mode == "list":
            Results.listed.append(case_id(fn, args))
            return
        if Results.mode == "one" and case_id(fn, args) != Results.chosen:
            return
        self.matched += 1
        self._call(name, fn, args)

    def setup(self, fn, *args):
        """A step the cases after it need (an install, a package), run
        whichever of them runs; it is no case of its own.  Returns whether
        it worked; the runner's list takes it as worked."""
        if Results.mode == "list":
            return True
        return self._call(fn.__name__, fn, args)

    def finish(self):
        """Prints the closing line; a failed case ends the script with
        status 1, so a script that ends with a bare finish() fails too."""
        print("%d passed, %d failed" % (self.passed, self.failed))
        if self.failed:
            sys.exit(1)
        return 0


def realtime_allowed():
    """Whether this user may run threads at real-time priority: the
    program's timer then runs ahead of everything else on the machine."""
    probe = "import os; os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(1))"
    return subprocess.run([sys.executable, "-c", probe], stderr=subprocess.DEVNULL).returncode == 0


def check_timing(errors, tolerance, what="message"):
    """Errors (seconds) of messages against their moments.  A message sent
    at the wrong moment (a wrong tempo, ratio or offset, a period grid) moves
    most of them, so a share of them must be within the tolerance: nine in
    ten with real-time rights, half without (a user without the rights, a
    container, where a loaded machine holds the timer thread up now and
    then by milliseconds).  Even with the rights a busy machine (sanitizers,
    parallel tests) may hold one burst up, so every error need only be
    within a loose bound."""
    assert errors, "no %s timed" % what
    ordered = sorted(abs(e) for e in errors)
    share = 0.9 if realtime_allowed() else 0.5
    within = ordered[min(len(ordered) - 1, int(len(ordered) * share))]
    assert within <= tolerance, "%d%% of %ss within %.3f ms, not %.3f ms: %s" % (
        share * 100, what, within * 1e3, tolerance * 1e3, errors)
    assert ordered[-1] <= 25 * tolerance, "%s %.3f ms off: %s" % (what, ordered[-1] * 1e3, errors)


def program(name):
    """The path of a built program (WREN_BIN is the build directory)."""
    path = os.path.join(os.environ.get("WREN_BIN", "build/release"), name)
    # The cases are listed when the build is configured, before it is built.
    if not os.path.exists(path) and Results.mode != "list":
        raise TmuxError("no program %s" % path)
    return path


def cell_text(line, col, width):
    return line[col:col + width]


def strip_sgr(s):
    return re.sub(r"\x1b\[[0-9;]*m", "", s)


def frame_problems(screen, top, left, rows, cols):
    """What is missing from the double-line frame of a window of rows x cols
    at screen row top, column left (an empty list when it is whole)."""
    lines = screen.split("\n") if isinstance(screen, str) else screen
    bottom, right = top + rows - 1, left + cols - 1
    problems = []

    def at(r, c):
        line = lines[r] if r < len(lines) else ""
        return line[c] if c < len(line) else " "

    for r, c, want in ((top, left, "\u2554"), (top, right, "\u2557"), (bottom, left, "\u255a"),
                       (bottom, right, "\u255d")):
        if at(r, c) != want:
            problems.append("corner at row %d col %d is %r" % (r, c, at(r, c)))
    edge = "".join(at(bottom, c) for c in range(left + 1, right))
    if edge != "\u2550" * (cols - 2):
        problems.append("bottom edge (row %d) reads %r" % (bottom, edge))
    for r in range(top + 1, bottom):
        if at(r, left) != "\u2551" or at(r, right) != "\u2551":
            problems.append("side lines of row %d: %r %r" % (r, at(r, left), at(r, right)))
    return problems


# The single-line drawing characters and the sides they reach.
_LINES = {"\u2500": "lr", "\u2502": "ud", "\u250c": "dr", "\u2510": "dl", "\u2514": "ur", "\u2518": "ul",
          "\u251c": "udr", "\u2524": "udl", "\u252c": "dlr", "\u2534": "ulr", "\u253c": "udlr"}


def broken_lines(screen, top, left, bottom, right):
    """The cells inside the rectangle whose single line runs into a cell that
    does not continue it (a box drawn over by another): a list of
    (row, col, char)."""
    lines = screen.split("\n") if isinstance(screen, str) else screen

    def at(r, c):
        line = lines[r] if 0 <= r < len(lines) else ""
        return line[c] if 0 <= c < len(line) else " "

    step = {"u": (-1, 0, "d"), "d": (1, 0, "u"), "l": (0, -1, "r"), "r": (0, 1, "l")}
    broken = []
    for r in range(top, bottom + 1):
        for c in range(left, right + 1):
            sides = _LINES.get(at(r, c), "")
            for s in sides:
                dr, dc, back = step[s]
                if back not in _LINES.get(at(r + dr, c + dc), ""):
                    broken.append((r, c, at(r, c)))
                    break
    return broken


# --- the tests' other processes -----------------------------------------
def wait_until(test, timeout, step=0.1):
    """Calls test() until it is true or timeout seconds have gone; whether
    it came true."""
    deadline = time.monotonic() + timeout
    while True:
        if test():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(step)


def end_process(proc, timeout=5):
    """Ends a child with SIGTERM, with SIGKILL when it is still there after
    timeout seconds."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class ServerProcess:
    """A server a test starts (proc) with the environment its clients need
    (env), stopped by its process id."""

    def run(self, *argv):
        """A client program run to its end with the server's environment."""
        return subprocess.run(list(argv), env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()

    def end(self):
        end_process(self.proc)


class Collector:
    """What a child prints, line by line as it comes, read by a thread of
    its own: the lines parse() makes something of are kept as that."""

    def __init__(self, proc, parse):
        self.proc, self.parse = proc, parse
        self.lock = threading.Lock()
        self.heard = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            item = self.parse(line)
            if item:
                with self.lock:
                    self.heard.append(item)

    def messages(self):
        """Everything kept so far."""
        with self.lock:
            return list(self.heard)

    def wait(self, pred, timeout=30):
        """What is kept once pred() of it is true, or after timeout seconds."""
        wait_until(lambda: pred(self.messages()), timeout)
        return self.messages()
