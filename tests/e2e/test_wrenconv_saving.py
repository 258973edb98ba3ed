"""wrenconv saving over what is already there: FIFOs, devices and sockets are
refused and stay what they were, a link is saved through to its target (a
dangling one makes it), and a save that a file size limit ends by SIGXFSZ
leaves the old output and no temporary file."""

import os
import resource
import signal
import socket
import stat
import subprocess
import sys
import tempfile

BIN = os.path.join(os.environ["WREN_BIN"], "wrenconv")
SOURCE = os.environ["WREN_SOURCE"]
FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what)


def run(*args, **kw):
    return subprocess.run([BIN, *args], capture_output=True, text=True, **kw)


def main():
    tmp = tempfile.mkdtemp(prefix="wrenconvsave")
    p = lambda name: os.path.join(tmp, name)
    song = os.path.join(SOURCE, "tests", "fuzz", "corpus", "midifile_fuzz", "wrenconv.mid")
    r = run(song, p("song.wrk"))
    check(r.returncode == 0, f"a plain conversion works: {r.stderr!r}")
    wrk = open(p("song.wrk"), "rb").read()

    # Nodes that are no regular files, each for a work file and a MIDI file.
    nodes = []
    for ext in ("wrk", "mid"):
        os.mkfifo(p(f"fifo.{ext}"))
        s = socket.socket(socket.AF_UNIX)
        s.bind(p(f"sock.{ext}"))
        nodes += [f"fifo.{ext}", f"sock.{ext}"]
        if os.geteuid() == 0:
            os.mknod(p(f"null.{ext}"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            os.symlink(f"null.{ext}", p(f"dev.{ext}"))
            nodes.append(f"dev.{ext}")
    for name in nodes:
        before = os.stat(p(name))
        r = run(song, p(name))
        after = os.stat(p(name))
        check(r.returncode == 3 and len(r.stderr.splitlines()) == 1, f"{name} refused: {r.returncode} {r.stderr!r}")
        if name.endswith(".wrk"):
            check(r.stderr == f"wrenconv: {p(name)}: Cannot save file: Not a regular file\n", f"{name}: {r.stderr!r}")
        check(stat.S_IFMT(after.st_mode) == stat.S_IFMT(before.st_mode) and after.st_rdev == before.st_rdev,
              f"{name} stays what it was")
        # Read from, the same nodes are refused at once: no open that waits.
        for args in ((p(name), p("out.mid" if name.endswith(".wrk") else "out.wrk")), ("--dump", p(name))):
            r = run(*args, timeout=10)
            check(r.returncode == 2 and r.stderr == f"wrenconv: {p(name)}: Cannot open file: Not a regular file\n",
                  f"reading {name} refused: {r.returncode} {r.stderr!r}")

    # Through links: a dangling one makes its target in another folder.
    os.mkdir(p("songs"))
    os.symlink("songs/made.wrk", p("dangling.wrk"))
    r = run(song, p("dangling.wrk"))
    check(r.returncode == 0, f"save through a dangling link: {r.stderr!r}")
    check(os.path.islink(p("dangling.wrk")), "the dangling link stays a link")
    check(os.path.exists(p("songs/made.wrk")) and open(p("songs/made.wrk"), "rb").read() == wrk,
          "the dangling link's target is made")

    # A file size limit with SIGXFSZ at its default: the signal ends the
    # program half way through the save; the old output stays as it was.
    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    with open(p("keep.wrk"), "wb") as f:
        f.write(b"old contents")
    listing = sorted(os.listdir(tmp))
    for out in ("keep.wrk", "keep.mid"):
        r = run(song, p(out), preexec_fn=limited)
        check(r.returncode == -signal.SIGXFSZ, f"{out}: ended by SIGXFSZ (got {r.returncode}: {r.stderr!r})")
    check(open(p("keep.wrk"), "rb").read() == b"old contents", "the old output survives SIGXFSZ")
    check(sorted(os.listdir(tmp)) == listing, f"no temporary file after SIGXFSZ: {sorted(os.listdir(tmp))}")

    subprocess.run(["rm", "-rf", tmp])
    if FAILURES:
        print(f"{len(FAILURES)} checks failed")
        sys.exit(1)
    print("all wrenconv saving checks passed")


main()
