"""wrenconv end to end: conversions both ways, the dump, the errors, and
MIDI files made by independent tools (abc2midi, mido) checked note for note
against those tools' own readings (midicsv, mido)."""

import os
import re
import struct
import subprocess
import sys
import tempfile

import mido

BIN = os.path.join(os.environ["WREN_BIN"], "wrenconv")
FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what)


def run(*args):
    p = subprocess.run([BIN, *args], capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


# ------------------------------------------------------------ reading the dump

def dump(path):
    code, out, err = run("--dump", path)
    check(code == 0, f"dump of {path} exits 0 (got {code}: {err.strip()})")
    return out


def dump_items(text):
    """Notes, controllers, patches and wheel events by track, tempi and meters."""
    events = {}
    tempi, meters = [], []
    for line in text.splitlines():
        f = line.split()
        if f[0] == "event":
            track, tick = int(f[1]), int(f[2].split("@")[1])
            kind, ch = f[3], int(f[5])
            if kind == "Note":
                item = ("note", tick, ch, int(f[7]), int(f[9]), int(f[11]))
            elif kind == "Contrl":
                item = ("control", tick, ch, int(f[6]), int(f[7]))
            elif kind == "Patch":
                item = ("program", tick, ch, int(f[6]))
            elif kind == "Wheel":
                item = ("wheel", tick, ch, int(f[6]))
            else:
                item = (kind, tick, ch) + tuple(f[6:])
            events.setdefault(track, []).append(item)
        elif f[0] == "tempo":
            tempi.append((int(f[1].split("@")[1]), f[2]))
        elif f[0] == "meter":
            meters.append((int(f[1]), f[2]))
    return {k: sorted(v) for k, v in events.items()}, tempi, meters


def pair_notes(msgs):
    """Notes with durations from (tick, kind, ch, key, vel) messages of one
    track, pairing each note-off with the newest open note of its key."""
    open_notes, notes = {}, []
    for tick, kind, ch, key, vel in msgs:
        if kind == "on" and vel > 0:
            n = [tick, ch, key, vel, 65535]
            notes.append(n)
            open_notes.setdefault((ch, key), []).append(n)
        else:
            stack = open_notes.get((ch, key))
            if stack:
                n = stack.pop()
                n[4] = tick - n[0]
    return [("note", t, ch + 1, key, vel, dur) for t, ch, key, vel, dur in notes]


# ------------------------------------------------------------ independent readings

def midicsv_items(path):
    """midicsv's reading, in the shape of dump_items (tracks numbered as the
    song gets them: chunks 0 and 1 go to track 1, chunk k to track k)."""
    csv = subprocess.run(["midicsv", path], capture_output=True, text=True, check=True).stdout
    division = None
    per_chunk, others, tempi, meters = {}, {}, [], []
    for line in csv.splitlines():
        f = [x.strip() for x in line.split(",")]
        chunk, tick, kind = int(f[0]), int(f[1]), f[2]
        if kind == "Header":
            division = int(f[5])
        elif kind in ("Note_on_c", "Note_off_c"):
            per_chunk.setdefault(chunk, []).append(
                (tick, "on" if kind == "Note_on_c" else "off", int(f[3]), int(f[4]), int(f[5])))
        elif kind == "Control_c":
            others.setdefault(chunk, []).append(("control", tick, int(f[3]) + 1, int(f[4]), int(f[5])))
        elif kind == "Program_c":
            others.setdefault(chunk, []).append(("program", tick, int(f[3]) + 1, int(f[4])))
        elif kind == "Pitch_bend_c":
            others.setdefault(chunk, []).append(("wheel", tick, int(f[3]) + 1, int(f[4]) - 8192))
        elif kind == "Tempo" and chunk == 1:
            bpm = 60000000 // int(f[3])
            tempi.append((tick, f"{bpm}.00"))
        elif kind == "Time_signature" and chunk == 1:
            meters.append((tick, f"{f[3]}/{2 ** int(f[4])}"))
    events = {}
    for chunk in set(per_chunk) | set(others):
        track = max(1, chunk - 1)
        events.setdefault(track, []).extend(pair_notes(per_chunk.get(chunk, [])) + others.get(chunk, []))
    return division, {k: sorted(v) for k, v in events.items()}, tempi, meters


def mido_items(path):
    """mido's reading, in the same shape."""
    mf = mido.MidiFile(path)
    events, tempi, meters = {}, [], []
    for chunk, trk in enumerate(mf.tracks):
        tick, msgs, others = 0, [], []
        for m in trk:
            tick += m.time
            if m.type in ("note_on", "note_off"):
                msgs.append((tick, "on" if m.type == "note_on" else "off", m.channel, m.note, m.velocity))
            elif m.type == "control_change":
                others.append(("control", tick, m.channel + 1, m.control, m.value))
            elif m.type == "program_change":
                others.append(("program", tick, m.channel + 1, m.program))
            elif m.type == "pitchwheel":
                others.append(("wheel", tick, m.channel + 1, m.pitch))
            elif m.type == "set_tempo" and chunk == 0:
                tempi.append((tick, f"{60000000 // m.tempo}.00"))
            elif m.type == "time_signature" and chunk == 0:
                meters.append((tick, f"{m.numerator}/{m.denominator}"))
        items = pair_notes(msgs) + others
        if items:
            events.setdefault(max(1, chunk), []).extend(items)
    return mf.ticks_per_beat, {k: sorted(v) for k, v in events.items()}, tempi, meters


def meters_by_measure(meters, division, numer=4, denom=4):
    """(tick, n/d) time signatures, as the meter map keeps them: by measure."""
    out, measure, tick0 = [(1, f"{numer}/{denom}")], 1, 0
    length = division * 4 * numer // denom
    for tick, sig in meters:
        measure += (tick - tick0) // length
        tick0 = tick
        n, d = map(int, sig.split("/"))
        length = division * 4 * n // d
        if out[-1][0] == measure:
            out[-1] = (measure, sig)
        else:
            out.append((measure, sig))
    return out


def compare_with_reading(path, reading, label):
    division, want_events, want_tempi, want_meters = reading
    got_events, got_tempi, got_meters = dump_items(dump(path))
    check(got_events == want_events, f"{label}: events as the independent reader reads them")
    if got_events != want_events:
        for t in sorted(set(got_events) | set(want_events)):
            g, w = got_events.get(t, []), want_events.get(t, [])
            diff = [x for x in g if x not in w][:3], [x for x in w if x not in g][:3]
            print(f"  track {t}: got {len(g)}, want {len(w)}; extra {diff[0]} missing {diff[1]}")
    check(got_tempi == (want_tempi or [(0, "100.00")]), f"{label}: tempi {got_tempi} vs {want_tempi}")
    check([(m, s) for m, s in got_meters] == meters_by_measure(want_meters, division),
          f"{label}: meters {got_meters} vs {want_meters}")
    n = sum(len(v) for v in got_events.values())
    check(n > 0, f"{label}: has events")
    return n


# ------------------------------------------------------------ the files

ABC = """X:1
T:Reel
M:6/8
L:1/8
Q:1/4=132
K:D
V:1 name="Melody"
%%MIDI program 73
|:DFA dfa|gfe dcB|AFD GBd|cde d3:|
V:2 name="Bass"
%%MIDI program 32
%%MIDI channel 2
|:D,3 F,3|G,3 E,3|F,3 G,3|A,3 D,3:|
V:3
%%MIDI channel 10
|:F2F z2F|F2F zFF|:
"""

ABC_METER = """X:2
T:Changes
M:4/4
L:1/4
Q:1/4=90
K:G
GABc|dedB|[M:3/4]cBA|GAB|[M:2/4][Q:1/4=120]c2|d2|[M:5/8]B/A/G/A/B/|
"""


def make_mido_file(path):
    mf = mido.MidiFile(type=1, ticks_per_beat=96)
    c = mido.MidiTrack()
    mf.tracks.append(c)
    c.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    c.append(mido.MetaMessage("time_signature", numerator=3, denominator=4, time=0))
    c.append(mido.MetaMessage("set_tempo", tempo=400000, time=288))
    c.append(mido.MetaMessage("time_signature", numerator=7, denominator=8, time=288))
    for ch in range(3):
        t = mido.MidiTrack()
        mf.tracks.append(t)
        t.append(mido.MetaMessage("track_name", name=f"Part {ch}", time=0))
        t.append(mido.Message("program_change", channel=ch, program=5 + ch, time=0))
        for i in range(40):
            t.append(mido.Message("note_on", channel=ch, note=40 + (i * 7) % 40, velocity=30 + i, time=0 if i == 0 else 7))
            t.append(mido.Message("control_change", channel=ch, control=7, value=(i * 3) % 128, time=3))
            t.append(mido.Message("pitchwheel", channel=ch, pitch=i * 200 - 4000, time=2))
            t.append(mido.Message("note_off", channel=ch, note=40 + (i * 7) % 40, velocity=64, time=5 + i % 3))
    mf.save(path)


def make_patch_file(path):
    mf = mido.MidiFile(type=1, ticks_per_beat=120)
    mf.tracks.append(mido.MidiTrack())
    t = mido.MidiTrack()
    mf.tracks.append(t)
    t.append(mido.Message("program_change", channel=0, program=33, time=0))
    mf.save(path)


def release1_file(path):
    h = bytearray(6744)
    h[0] = 0x11
    struct.pack_into("<IIII", h, 2, 0, 0, 960, 960)
    h[18], h[19], h[20], h[25] = 110, 4, 4, 7
    h[86:86 + 5] = bytes([0, 0, 0, 1, 0])
    h[96:96 + 5] = b"Organ"
    events = [(0, 0, 0x90, 60, 100, 240), (240, 0, 0x90, 64, 100, 240), (480, 0, 0x10, 90, 0, 0)]
    struct.pack_into("<H", h, 6742, len(events))
    for t, tr, st, d1, d2, dur in events:
        h += struct.pack("<HBBBBBBH", t & 0xFFFF, t >> 16, 0, tr, st, d1, d2, dur)
    with open(path, "wb") as f:
        f.write(h)


def chunks(data):
    """(kind, payload) of a work file's chunks, in file order."""
    out, at = [], 11
    while data[at] != 0xFF:
        length = struct.unpack_from("<I", data, at + 1)[0]
        out.append((data[at], data[at + 5:at + 5 + length]))
        at += 5 + length
    return out


def with_thru(data, payload):
    """The work file with its Thru chunk's payload replaced."""
    at = 11
    while data[at] != 16:
        at += 5 + struct.unpack_from("<I", data, at + 1)[0]
    return data[:at + 5] + payload + data[at + 5 + len(payload):]


def listing(d):
    return sorted(os.listdir(d))


def main():
    tmp = tempfile.mkdtemp(prefix="wrenconv")
    p = lambda name: os.path.join(tmp, name)

    # --help, --version, usage
    code, out, _ = run("--help")
    check(code == 0 and "wrenconv [--backup] IN OUT" in out and "--dump" in out and "--zol" in out, "--help")
    code, out, _ = run("--version")
    check(code == 0 and out.startswith("wrenconv"), "--version")
    code, _, err = run("only-one-argument")
    check(code == 1 and "usage" in err, "a wrong command line shows the usage and exits 1")

    # abc2midi files against midicsv's reading of them
    for name, text in (("reel", ABC), ("changes", ABC_METER)):
        with open(p(name + ".abc"), "w") as f:
            f.write(text)
        subprocess.run(["abc2midi", p(name + ".abc"), "-o", p(name + ".mid")], capture_output=True, check=True)
        n = compare_with_reading(p(name + ".mid"), midicsv_items(p(name + ".mid")), f"abc2midi {name} vs midicsv")
        print(f"abc2midi {name}: {n} events match midicsv")

    # mido-written file against mido's reading
    make_mido_file(p("parts.mid"))
    n = compare_with_reading(p("parts.mid"), mido_items(p("parts.mid")), "mido file vs mido")
    print(f"mido file: {n} events match mido")

    # MIDI -> work file -> MIDI: the same music, read by both tools
    for name in ("reel", "changes", "parts"):
        src = p(name + ".mid")
        code, _, err = run(src, p(name + ".WRK"))
        check(code == 0 and err == "", f"{name}: MIDI to work file ({err.strip()})")
        code, _, err = run(p(name + ".WRK"), p(name + "2.MID"))
        check(code == 0 and err == "", f"{name}: work file to MIDI ({err.strip()})")
        d1, d2 = dump(src).splitlines(), dump(p(name + ".WRK")).splitlines()
        check(d1[1:] == d2[1:], f"{name}: the work file dumps as the MIDI file did")
        check(d2[0] == "file work-file version 0x0200", f"{name}: dump header of a work file: {d2[0]}")
        ref = mido_items(src)
        back = mido_items(p(name + "2.MID"))
        # The export puts the conductor alone in chunk 0 and the song's
        # tracks after it, which is how the song numbered them too.
        check(back[1] == ref[1], f"{name}: every note, controller, patch, wheel kept")
        check(back[2] == ref[2], f"{name}: tempi kept")
        check(back[3] == ref[3], f"{name}: meters kept")
        check(midicsv_items(p(name + "2.MID"))[1] == midicsv_items(src)[1], f"{name}: midicsv reads the same events")

    # work file -> work file gives back every chunk, Thru and Local-On
    # ports beyond what any interface offers included
    thru = struct.pack("<HBbbbH4x", 1, 9, 3, -5, 7, 12)
    with open(p("parts.WRK"), "rb") as f:
        src = with_thru(f.read(), thru)
    with open(p("ports.WRK"), "wb") as f:
        f.write(src)
    code, _, err = run(p("ports.WRK"), p("ports2.WRK"))
    check(code == 0 and err == "", f"work file to work file ({err.strip()})")
    with open(p("ports2.WRK"), "rb") as f:
        back = f.read()
    check(chunks(back) == chunks(src), "work file to work file: the same chunks, byte for byte")
    check(dict(chunks(back)).get(16) == thru, f"the Thru chunk as it was: {dict(chunks(back)).get(16)!r}")
    check("setting thru mode manual port 10 channel 4 key+ -5 vel+ 7 local-on 13" in dump(p("ports.WRK")),
          "the dump shows the Thru ports the file holds")

    # a track's patch reads as the track view shows it (Bass: Pat 33), the
    # same numbering as the Patch events' values
    demo = dump(os.path.join(os.environ["WREN_BIN"], "DEMO.WRK"))
    bass = [line for line in demo.splitlines() if line.startswith('track 2 name "Bass"')]
    check(len(bass) == 1 and " patch 33 " in bass[0], f"the Bass track's patch as the track view shows it: {bass}")
    make_patch_file(p("patch.mid"))
    code, _, err = run(p("patch.mid"), p("patch.wrk"))
    text = dump(p("patch.wrk"))
    check(re.search(r"^event 1 \S+ Patch ch 1 33$", text, re.M) is not None, f"a Patch event as stored: {text!r}")

    # dumps are stable
    check(dump(p("parts.mid")) == dump(p("parts.mid")), "the dump is the same every time")
    text = dump(p("parts.mid"))
    check('track 2 name "Part 1"' in text, "track names in the dump")
    check("tempo 1:01:000@0 120.00" in text and "tempo 2:01:000@288 150.00" in text, "tempi with two decimals")
    check("meter 1 3/4" in text and "meter 3 7/8" in text, "meters as n/d by measure")

    # a release 1.1 song and its comments file
    release1_file(p("OLD.WRK"))
    with open(p("OLD.NOT"), "w") as f:
        f.write("Recorded in 1991\r\nsecond take\r\n")
    text = dump(p("OLD.WRK"))
    check("file work-file release 1.1" in text, "release 1.1 header line")
    check('comment "Recorded in 1991"' in text and 'comment "second take"' in text, "comments from the .NOT file")
    check('track 1 name "Organ"' in text and "tempo 2:01:000@480 90.00" in text, "release 1 track and tempo")
    code, _, _ = run(p("OLD.WRK"), p("old.mid"))
    check(code == 0, "release 1 song converts to MIDI")

    # MIDI files the song cannot take as they are: read, with one warning line
    def smf(chunks, counted=None):
        body = b"".join(b"MTrk" + struct.pack(">I", len(c)) + c for c in chunks)
        return b"MThd" + struct.pack(">IHHH", 6, 1, len(chunks) if counted is None else counted, 120) + body
    eot = b"\x00\xff\x2f\x00"
    note = lambda key: bytes([0, 0x90, key, 100, 0x10, key, 0]) + eot
    with open(p("wide.mid"), "wb") as f:
        f.write(smf([eot] + [note(k % 128) for k in range(1, 260)]))  # 259 tracks after the conductor
    with open(p("short.mid"), "wb") as f:
        f.write(smf([eot, note(60), note(62)], counted=6))
    for name, warning, tracks in (("wide", "3 tracks dropped: a song holds 256", 256),
                                  ("short", "File holds 3 of the 6 tracks its header counts", 2)):
        code, _, err = run(p(name + ".mid"), p(name + ".wrk"))
        check(code == 0 and err == f"wrenconv: {p(name + '.mid')}: warning: {warning}\n",
              f"{name}: converted with a warning ({code}, {err!r})")
        text = dump(p(name + ".wrk"))
        stored = {line.split()[1] for line in text.splitlines() if line.startswith("event ")}
        check(len(stored) == tracks, f"{name}: {tracks} tracks kept (got {len(stored)})")
        code, _, err = run("--dump", p(name + ".mid"))
        check(code == 0 and err == f"wrenconv: {p(name + '.mid')}: warning: {warning}\n",
              f"{name}: the dump warns too ({code}, {err!r})")
        os.remove(p(name + ".wrk"))

    # errors: one line, non-zero, no output file, an old output untouched
    before = listing(tmp)
    code, _, err = run(p("missing.mid"), p("out.wrk"))
    check(code == 2 and len(err.strip().splitlines()) == 1 and "missing.mid" in err, f"missing input: {err!r}")
    # a file that cannot be opened: the system's reason, for both formats
    open_cases = [(p("missing.mid"), os.strerror(2)), (p("missing.wrk"), os.strerror(2))]
    if os.geteuid() != 0:  # root reads a mode-000 file all the same
        for name in ("locked.mid", "locked.wrk"):
            with open(p(name), "wb") as f:
                f.write(open(p("parts.mid"), "rb").read())
            os.chmod(p(name), 0)
            open_cases.append((p(name), os.strerror(13)))
    for path, reason in open_cases:
        for args in ((path, p("out.wrk")), ("--dump", path)):
            code, _, err = run(*args)
            check(code == 2 and err == f"wrenconv: {path}: Cannot open file: {reason}\n",
                  f"cannot open {os.path.basename(path)} ({args[0]}): {err!r}")
    for name in ("locked.mid", "locked.wrk"):
        if os.path.exists(p(name)):
            os.chmod(p(name), 0o644)
            os.remove(p(name))
    code, _, err = run(p("parts.mid"), p("out.txt"))
    check(code == 3 and "unknown file type" in err and len(err.strip().splitlines()) == 1, f"bad extension: {err!r}")
    with open(p("broken.mid"), "wb") as f:
        f.write(open(p("parts.mid"), "rb").read()[:150])
    with open(p("keep.wrk"), "wb") as f:
        f.write(b"old contents")
    code, _, err = run(p("broken.mid"), p("keep.wrk"))
    check(code == 2 and "Unexpected end-of-file" in err and len(err.strip().splitlines()) == 1, f"broken input: {err!r}")
    check(open(p("keep.wrk"), "rb").read() == b"old contents", "a failed conversion leaves the old output")
    code, _, err = run(p("parts.mid"), p("no/such/dir/out.mid"))
    check(code == 3 and len(err.strip().splitlines()) == 1, f"output folder missing: {err!r}")
    # a write that fails half way (a file size limit): the system's reason
    # once, the old output kept, no temporary file
    def limited():
        import resource
        import signal
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))
    for out in ("keep.wrk", "full.mid"):
        r = subprocess.run([BIN, p("parts.mid"), p(out)], capture_output=True, text=True, preexec_fn=limited)
        err = r.stderr
        check(r.returncode == 3 and err == f"wrenconv: {p(out)}: Cannot save: {os.strerror(27)}\n",
              f"failed write to {out}: {err!r}")
    check(open(p("keep.wrk"), "rb").read() == b"old contents", "a failed write leaves the old output")
    with open(p("garbage.wrk"), "wb") as f:
        f.write(b"\x10" + bytes(200))
    code, _, err = run(p("garbage.wrk"), p("garbage.mid"))
    check(code == 2 and "Not a Wrenfold work file: Nothing loaded" in err, f"not a work file: {err!r}")
    code, _, err = run("--dump", p("garbage.wrk"))
    check(code == 2, "a dump of a file that cannot be read exits 2")
    after = listing(tmp)
    check(after == sorted(before + ["broken.mid", "garbage.wrk", "keep.wrk"]), f"no partial or temporary files: {after}")

    if FAILURES:
        print(f"{len(FAILURES)} checks failed")
        sys.exit(1)
    print("all wrenconv checks passed")


if __name__ == "__main__":
    main()
