#!/usr/bin/python3
"""Kills wrenconv at random moments while it saves a song over an existing
work file, and checks after each kill that the file is the complete old or
the complete new one and that no temporary file is left in the folder.

  tools/savekill.py [--runs N] [--wrenconv PATH] [--dir FOLDER] [--seed S] [--backup]

With --backup the save keeps the old file as NAME.BAK, as the sequencer's
own saves do; then the backup, whenever it exists, must be the complete old
file, and it must exist whenever the target is the new file.

SIGKILL, SIGTERM and SIGINT are mixed.  A SIGKILL in the moment between
the naming of the complete new file and the rename leaves that copy, as no
program can prevent; such runs are counted apart and are no failure, every
other temporary file is.  The song is big enough (about 1.5 MB
as a work file) that a save takes a few milliseconds; the moments are spread
over the whole run of the program, load and save alike.  Prints the figures
and exits 1 when any run left a damaged file or a temporary file or ended
other than by its signal or by success, or when not one signal arrived
before the program had finished."""

import argparse
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SIGNALS = [signal.SIGKILL, signal.SIGTERM, signal.SIGINT]


def vlq(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.append(0x80 | (v & 0x7F))
        v >>= 7
    return bytes(reversed(out))


def midi_file(tracks, notes, seed):
    """A format 1 file of tracks × notes notes (note-on, velocity-0 note-off)."""
    body = [struct.pack(">4sIHHH", b"MThd", 6, 1, tracks, 480)]
    for t in range(tracks):
        ch = t % 16
        ev = bytearray()
        for k in range(notes):
            key = 36 + (k * 7 + t * 5 + seed) % 60
            ev += vlq(30) + bytes([0x90 | ch, key, 40 + k % 80])
            ev += vlq(90) + bytes([0x90 | ch, key, 0])
        ev += b"\x00\xFF\x2F\x00"
        body.append(struct.pack(">4sI", b"MTrk", len(ev)) + bytes(ev))
    return b"".join(body)


def convert(wrenconv, src, dst):
    p = subprocess.run([wrenconv, src, dst], capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"savekill: {wrenconv} {src} {dst} failed: {p.stderr.strip()}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=1000)
    ap.add_argument("--wrenconv", default=os.path.join(HERE, "..", "build", "release", "wrenconv"))
    ap.add_argument("--dir", default=None, help="folder for the scratch folder (default: the system's)")
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--backup", action="store_true", help="save as the sequencer does, keeping NAME.BAK")
    a = ap.parse_args()
    seed = a.seed if a.seed is not None else int(time.time())
    rng = random.Random(seed)

    work = tempfile.mkdtemp(prefix="savekill", dir=a.dir)
    try:
        for name, tracks, notes, s in (("old.mid", 4, 200, 1), ("new.mid", 24, 8000, 2)):
            with open(os.path.join(work, name), "wb") as f:
                f.write(midi_file(tracks, notes, s))
        target = os.path.join(work, "song.wrk")
        source = os.path.join(work, "new.wrk")
        convert(a.wrenconv, os.path.join(work, "old.mid"), target)
        old = open(target, "rb").read()
        convert(a.wrenconv, os.path.join(work, "new.mid"), source)
        new = open(source, "rb").read()
        expected = sorted(os.listdir(work))
        backup = target + ".BAK"
        save = [a.wrenconv] + (["--backup"] if a.backup else []) + [source, target]
        if a.backup:
            expected = sorted(expected + [os.path.basename(backup)])

        # How long a whole run takes, for the spread of the moments.
        times = []
        for _ in range(5):
            t0 = time.monotonic()
            subprocess.run(save, check=True, capture_output=True)
            times.append(time.monotonic() - t0)
        span = sorted(times)[len(times) // 2]
        if open(target, "rb").read() != new:
            sys.exit("savekill: an undisturbed save did not give the new file")

        counts = {"old": 0, "new": 0, "damaged": 0}
        bad_backups = 0
        landed = {s: 0 for s in SIGNALS}
        finished = 0
        odd = 0
        leftovers = 0
        named_moment = 0
        for run in range(a.runs):
            with open(target, "wb") as f:
                f.write(old)
            sig = rng.choice(SIGNALS)
            delay = rng.uniform(0, span)
            if a.backup and os.path.exists(backup):
                os.unlink(backup)
            p = subprocess.Popen(save, stderr=subprocess.DEVNULL)
            time.sleep(delay)
            try:
                p.send_signal(sig)
            except ProcessLookupError:
                pass
            code = p.wait()
            if code == -sig:
                landed[sig] += 1
            elif code == 0:
                finished += 1
            else:
                print(f"run {run}: wrenconv ended with {code} after {sig.name}")
                odd += 1
            got = open(target, "rb").read()
            kind = "old" if got == old else "new" if got == new else "damaged"
            counts[kind] += 1
            if kind == "damaged":
                print(f"run {run}: {sig.name} after {delay * 1000:.1f} ms left {len(got)} bytes")
            if a.backup:
                kept = open(backup, "rb").read() if os.path.exists(backup) else None
                if (kept is not None and kept != old) or (kind == "new" and kept is None):
                    bad_backups += 1
                    print(f"run {run}: {sig.name} after {delay * 1000:.1f} ms: target {kind}, backup "
                          f"{'missing' if kept is None else f'{len(kept)} bytes, not the old file'}")
            extra = sorted(set(os.listdir(work)) - set(expected))
            if extra:
                # SIGKILL between the naming of the complete new file and the
                # rename cannot be caught: a complete copy then stays.
                complete = [n for n in extra if open(os.path.join(work, n), "rb").read() == new]
                if sig == signal.SIGKILL and code == -sig and len(extra) == 1 and complete:
                    named_moment += 1
                else:
                    leftovers += 1
                print(f"run {run}: {sig.name} after {delay * 1000:.1f} ms left {extra}"
                      f"{' (complete)' if complete else ''}")
                for name in extra:
                    os.unlink(os.path.join(work, name))

        kills = sum(landed.values())
        by_signal = ", ".join(f"{s.name} {landed[s]}" for s in SIGNALS)
        print(f"savekill: seed {seed}, {a.runs} runs of {span * 1000:.1f} ms, work file {len(new)} bytes")
        print(f"savekill: {kills} killed ({by_signal}), {finished} finished before the signal, "
              f"{odd} ended otherwise")
        print(f"savekill: target old {counts['old']}, new {counts['new']}, damaged {counts['damaged']}; "
              f"runs that left files: {leftovers}, and {named_moment} a complete new file after a SIGKILL "
              f"between naming and rename")
        if a.backup:
            print(f"savekill: backups that were missing or not the old file: {bad_backups}")
        ok = counts["damaged"] == 0 and leftovers == 0 and odd == 0 and kills > 0 and bad_backups == 0
        return 0 if ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
