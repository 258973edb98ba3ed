#!/usr/bin/python3
"""What a ZOL program costs from the command line: wrenconv --zol on a song
of 1,040,000 events (16 tracks of 65,000 notes), against the same program
run inside wrenpro (Run ZOL program, in tmux) plus a plain conversion of
the song.  The aim: the whole wrenconv --zol process within 1.5 times that
sum.

    /usr/bin/python3 bench/zolbatch_bench.py [--bin build/release] [--runs 5]

Each figure is the median of the runs; the in-program run is timed from the
key that chooses the program to the status line's changed mark (the screen
is read every 10 ms or so, which the seconds measured here hardly feel).
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

TRACKS, NOTES = 16, 65000
PROGRAM = "NIL\n(if (== Event.Kind NOTE) (do (+= Note.Key 1) (= Note.Vel (+ (/ Note.Vel 2) 32))))\n"


def varlen(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def write_song(path):
    chunks = [b"\x00\xff\x51\x03\x07\xa1\x20\x00\xff\x2f\x00"]
    for t in range(TRACKS):
        body = bytearray()
        ch = t % 16
        for i in range(NOTES):
            key = 36 + (i * 7 + t) % 60
            body += b"\x00" + bytes((0x90 | ch, key, 40 + i % 80))
            body += b"\x0a" + bytes((0x80 | ch, key, 0))
        body += b"\x00\xff\x2f\x00"
        chunks.append(bytes(body))
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, len(chunks), 120))
        for c in chunks:
            f.write(b"MTrk" + struct.pack(">I", len(c)) + c)


def timed(argv, **kw):
    start = time.monotonic()
    subprocess.run(argv, check=True, capture_output=True, **kw)
    return time.monotonic() - start


def in_program(bindir, folder, harness):
    sys.path.insert(0, harness)
    from tmuxharness import Tmux
    rig = tempfile.mkdtemp(prefix="zolbatch-rig-")
    try:
        shutil.copy(os.path.join(folder, "big.wrk"), os.path.join(rig, "BIG.WRK"))
        with open(os.path.join(rig, "RUN.ZOL"), "w") as f:
            f.write(PROGRAM)
        env = {"HOME": rig, "WREN_DRIVER_DIR": os.path.join(bindir, "drivers")}
        with Tmux([os.path.join(bindir, "wrenpro"), "-X", "BIG.WRK"], env=env, cwd=rig) as t:
            t.wait_for(lambda s: "Num Name" in s and "BIG.WRK" in s and "Wrenfold Professional" not in s, 60)
            t.send("C-F1")
            t.wait_for("RUN.ZOL", 30)
            t.send("r")
            time.sleep(0.3)
            start = time.monotonic()
            t.send("Enter")
            t.wait_for("*BIG.WRK", 300)
            took = time.monotonic() - start
            t.send("M-f", "q")
            t.wait_for("Save it now?", 30)
            t.send("n")
            t.wait_dead(30)
        return took
    finally:
        shutil.rmtree(rig, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build/release")
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    bindir = os.path.abspath(args.bin)
    conv = os.path.join(bindir, "wrenconv")
    harness = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e")
    folder = tempfile.mkdtemp(prefix="zolbatch-")
    try:
        write_song(os.path.join(folder, "big.mid"))
        subprocess.run([conv, os.path.join(folder, "big.mid"), os.path.join(folder, "big.wrk")], check=True)
        with open(os.path.join(folder, "all.zol"), "w") as f:
            f.write("(do (= From 0) (= Thru 16777215))\n")
        # Every track selected and the whole song between From and Thru, as stored.
        subprocess.run([conv, "--zol", os.path.join(folder, "all.zol"), "--tracks", "1-16",
                        os.path.join(folder, "big.wrk"), os.path.join(folder, "big.wrk")], check=True)
        prog = os.path.join(folder, "run.zol")
        with open(prog, "w") as f:
            f.write(PROGRAM)
        src, out = os.path.join(folder, "big.wrk"), os.path.join(folder, "out.wrk")
        batch = [timed([conv, "--zol", prog, src, out]) for _ in range(args.runs)]
        plain = [timed([conv, src, out]) for _ in range(args.runs)]
        inside = [in_program(bindir, folder, harness) for _ in range(args.runs)]
        b, p, i = statistics.median(batch), statistics.median(plain), statistics.median(inside)
        print(f"events: {TRACKS * NOTES}")
        print(f"wrenconv --zol (whole process): median {b:.3f} s over {args.runs} runs")
        print(f"the run inside wrenpro:         median {i:.3f} s")
        print(f"plain conversion:               median {p:.3f} s")
        print(f"ratio: {b / (i + p):.2f} of (inside + plain); the aim is at most 1.5")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
