"""End to end: the dialog demo in a real terminal (tmux).

Fills a dialog with every kind of field by keys, opens help on the time
field with F1, presses a custom button, confirms, answers the question box,
and checks the values the program wrote.
"""
import os
import subprocess
import sys
import tempfile
import time

BIN = os.environ.get("WREN_BIN", "build/release")
SOCKET = "wren_dialogs_%d" % os.getpid()


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", SOCKET, "-f", "/dev/null"] + list(args), check=check,
                          capture_output=True, text=True).stdout


def screen():
    return tmux("capture-pane", "-p")


def wait_for(text, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        s = screen()
        if text in s:
            return s
        time.sleep(0.05)
    raise AssertionError("screen never showed %r; it shows:\n%s" % (text, screen()))


def keys(*k):
    tmux("send-keys", *k)


def literal(text):
    tmux("send-keys", "-l", "--", text)


def main():
    failures = []

    def expect(cond, what):
        if not cond:
            failures.append(what)

    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "values.txt")
        prog = os.path.abspath(os.path.join(BIN, "dialogdemo"))
        tmux("new-session", "-d", "-x", "80", "-y", "25", "-c", os.path.dirname(prog),
             "env TERM=tmux-256color %s -o %s; sleep 30" % (prog, out))
        try:
            wait_for("Every field")
            wait_for("DIALOG BOX: Press <Return> only when done with entire dialog box.")
            keys("S", "Tab")              # radio: SMPTE
            keys("Space", "Tab")          # check box on
            literal("5")                  # time: replaces the old time
            keys("F1")                    # help on the time field's topic
            s = wait_for("HELP - Page 1")
            expect("Time strings" in s, "F1 in a time field shows the time strings page")
            keys("PgUp")
            time.sleep(0.1)
            expect("HELP - Page 1" in screen(), "PgUp on page 1 stays on page 1")
            keys("Escape")
            wait_for("Every field")
            keys("Tab")
            literal("-7")
            keys("Tab")
            literal("D#5")
            keys("Tab")
            literal("12")
            keys("Tab")
            literal("Drums")
            keys("Tab")
            literal("120.5")
            keys("Tab", "]", "Tab", "[", "Tab")
            keys("M-z")                   # the custom button sets Count to 9
            wait_for("Count:\u25029 ")
            keys("Enter")
            wait_for("Keep these values?")
            keys("y")
            end = time.time() + 10
            while not os.path.exists(out) and time.time() < end:
                time.sleep(0.05)
            time.sleep(0.1)
            with open(out) as f:
                got = dict(line.rstrip("\n").split(" ", 1) for line in f if " " in line)
            want = {"result": "13", "keep": "1", "source": "2", "metronome": "1", "from": "1920", "count": "9",
                    "key": "63", "port": "12", "name": "Drums", "tempo": "12050", "transpose": "12",
                    "offset": "-100"}
            for k, v in want.items():
                expect(got.get(k) == v, "%s: got %r, want %r" % (k, got.get(k), v))
        finally:
            tmux("kill-server", check=False)
    if failures:
        for f in failures:
            print("FAIL:", f)
        return 1
    print("dialogs end to end: 1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
