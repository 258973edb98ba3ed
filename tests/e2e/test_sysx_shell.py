"""End to end: the System Exclusive librarian and the Shell command in a
real terminal (tmux).

A dump played into the loop driver's FIFO (with clock and active-sensing
bytes mixed in) lands in a bank, is saved as a .syx file byte for byte and
sent back out; the shell runs and comes back with the song and without the
safety copy; a batch file receives the work file's name as two arguments
and nothing in the name runs.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results  # noqa: E402
from test_wrenpro import Rig, ready  # noqa: E402

DUMP = [0xF0, 0x43, 0x00, 0x09, 0x20] + [(i * 5) & 0x7F for i in range(40)] + [0xF7]


def feed(rig, lines):
    with open(rig.fifo, "w") as f:
        for line in lines:
            f.write(line + "\n")
            f.flush()
            time.sleep(0.02)


def hexes(bs):
    return " ".join("%02X" % b for b in bs)


def open_librarian(t):
    t.send("M-v")
    t.send("x")
    return t.wait_for("SYSTEM EXCLUSIVE LIBRARIAN")


def test_receive_save_and_send_a_dump():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            open_librarian(t)
            t.send("r")
            t.wait_for("<You start dump on front panel>")
            t.send("Enter")
            t.wait_for("bytes received")
            # Real-time bytes inside the dump are not part of it.
            half = len(DUMP) // 2
            feed(rig, ["0 " + hexes(DUMP[:half]) + " F8", "0 FE " + hexes(DUMP[half:])])
            t.wait_for("%d bytes received" % len(DUMP))
            t.send("Space")
            t.wait_for(lambda s: " 0) -------------------------    %2d no" % len(DUMP) in s)
            t.send("v")
            t.wait_for("File:")
            t.send("Enter")
            path = os.path.join(rig.dir, "TEMP.SYX")
            end = time.monotonic() + 3
            while time.monotonic() < end and not os.path.exists(path):
                time.sleep(0.05)
            with open(path, "rb") as f:
                assert list(f.read()) == DUMP
            t.send("s")
            want = [hexes([b]) for b in DUMP]
            assert rig.wait_log(lambda l: l[-1:] == ["F7"]), "nothing sent"
            time.sleep(0.5)
            port0 = []
            for l in rig.log_lines():
                if len(l) >= 2 and l[1] == "0" and l[-1] != "F8":
                    port0.append(l[-1])
            assert "F0" in port0, port0[:60]
            at = port0.index("F0")
            assert port0[at:at + len(want)] == want, port0[at:at + 60]
            t.send("x")
    finally:
        rig.close()


def test_shell_returns_and_removes_the_safety_copy():
    rig = Rig()
    try:
        with rig.start(extra_env={"SHELL": "/bin/sh"}) as t:
            ready(t)
            t.send("M-f")
            t.send("h")
            t.wait_for("Enter 'EXIT' at the DOS prompt")
            copy = os.path.join(rig.dir, "$SHRINK$.TMP")
            assert os.path.exists(copy)
            assert not os.access(copy, os.W_OK) or os.geteuid() == 0
            assert (os.stat(copy).st_mode & 0o222) == 0
            # A shell from the shell finds the copy and goes without one.
            t.type("echo inner-$((6*7))")
            t.send("Enter")
            t.wait_for("inner-42")
            t.type("exit")
            t.send("Enter")
            ready(t)
            assert not os.path.exists(copy)
    finally:
        rig.close()


def test_batch_file_gets_the_name_as_two_arguments():
    rig = Rig()
    try:
        folder = os.path.join(rig.dir, "odd dir")
        os.mkdir(folder)
        name = "a b'$(touch PWNED)\".x.wrk"
        with open(os.path.join(rig.dir, "zovedovo.sh"), "w") as f:
            f.write('printf "[%%s]\\n" "$#" "$1" "$2" > "%s"\n' % os.path.join(rig.dir, "args.txt"))
        import subprocess
        from tmuxharness import program
        from test_wrenpro import make_midi
        mid = os.path.join(rig.dir, "t.mid")
        make_midi(mid)
        work = os.path.join(folder, name)
        subprocess.run([program("wrenconv"), mid, work], check=True)
        with rig.start(work, extra_env={"SHELL": "/bin/sh"}) as t:
            ready(t)
            t.send("M-f")
            t.send("h")
            t.wait_for("ZOVEDOVO.BAT")
            t.send("y")
            ready(t)
            time.sleep(0.5)
            assert os.path.exists(os.path.join(rig.dir, "args.txt")), t.text()
            with open(os.path.join(rig.dir, "args.txt")) as f:
                got = f.read().split("\n")
            stem = work[:work.index(".", work.rindex("/"))]
            assert got[:3] == ["[2]", "[%s]" % stem, "[%s]" % name], got
            assert not os.path.exists(os.path.join(rig.dir, "PWNED"))
            assert not os.path.exists(os.path.join(folder, "PWNED"))
    finally:
        rig.close()


def main():
    r = Results()
    for fn in (test_receive_save_and_send_a_dump, test_shell_returns_and_removes_the_safety_copy,
               test_batch_file_gets_the_name_as_two_arguments):
        r.run(fn)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
