"""End to end: wrenpro itself in a real terminal (tmux), with the loop MIDI
driver so that what it sends can be read back from the driver's log.

Covers start-up with no file, with a work file and with a MIDI file, the
command-line and driver failures, the missing interface, the track view,
the status and position windows, markers, the Track menu and Quit.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results, Tmux, program  # noqa: E402

BIN = os.environ.get("WREN_BIN", "build/release")
RESET_ROW = "  1 --------------- --------------- m    1   +0   +0     +0  1 -- ---     0"


class Rig:
    """A scratch folder with the loop driver installed as MIDIPORT.DRV."""

    def __init__(self, midi="midiport_loop.so"):
        self.dir = tempfile.mkdtemp(prefix="wrenpro-e2e-")
        self.drivers = os.path.join(self.dir, "drivers")
        os.mkdir(self.drivers)
        shutil.copy(os.path.join(BIN, "drivers", midi), os.path.join(self.drivers, "MIDIPORT.DRV"))
        shutil.copy(os.path.join(BIN, "drivers", "timer_posix.so"), os.path.join(self.drivers, "TIMER.DRV"))
        self.log = os.path.join(self.dir, "midi.log")
        self.fifo = os.path.join(self.dir, "midi.fifo")
        self.env = {"WREN_DRIVER_DIR": self.drivers, "WREN_LOOP_LOG": self.log, "WREN_LOOP_FIFO": self.fifo,
                    "WREN_LOOP_OUTPUTS": "16", "HOME": self.dir}

    def start(self, *args, height=25, width=80, extra_env=None, cwd=None):
        env = dict(self.env)
        env.update(extra_env or {})
        t = Tmux([program("wrenpro")] + list(args), width=width, height=height, env=env, cwd=cwd or self.dir)
        return t

    def log_lines(self):
        try:
            with open(self.log) as f:
                return [l.split() for l in f if l.strip()]
        except OSError:
            return []

    def wait_log(self, pred, timeout=3.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if any(pred(l) for l in self.log_lines()):
                return True
            time.sleep(0.02)
        return False

    def wait_count(self, count, n, skip=0, timeout=10.0):
        """Waits until count(the log's lines after the first skip) reaches
        n; returns those lines."""
        end = time.monotonic() + timeout
        while True:
            lines = self.log_lines()[skip:]
            if len(count(lines)) >= n or time.monotonic() > end:
                return lines
            time.sleep(0.02)

    def settled(self, quiet=0.15, timeout=5.0):
        """Waits until the log has not grown for quiet seconds (what start-up
        or a stop sends has all been sent); returns its length."""
        end = time.monotonic() + timeout
        size, since = len(self.log_lines()), time.monotonic()
        while time.monotonic() - since < quiet and time.monotonic() < end:
            time.sleep(0.02)
            now = len(self.log_lines())
            if now != size:
                size, since = now, time.monotonic()
        return size

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def long_notes(path):
    """A MIDI file of sixteen notes that start a sixteenth apart and sound
    for five bars together, so that notes sound whenever a test stops it."""
    import mido
    mid = mido.MidiFile(type=1, ticks_per_beat=120)
    tr = mido.MidiTrack()
    for i in range(16):
        tr.append(mido.Message("note_on", channel=0, note=48 + i, velocity=90, time=0 if i == 0 else 30))
    for i in range(16):
        tr.append(mido.Message("note_off", channel=0, note=48 + i, velocity=0, time=2400 if i == 0 else 0))
    mid.tracks.append(tr)
    mid.save(path)


def sounding(lines):
    """Keys that the loop driver's log lines leave sounding on port 0 (a
    line may start with a data byte under running status)."""
    on, status = set(), 0
    for l in lines:
        if l[1] != "0" or len(l) < 3:
            continue
        data = [int(b, 16) for b in l[2:]]
        if data[0] >= 0xF8:
            continue
        if data[0] >= 0x80:
            status, data = data[0], data[1:]
        if status & 0xF0 in (0x80, 0x90) and len(data) >= 2:
            if status & 0xF0 == 0x90 and data[1] > 0:
                on.add(data[0])
            else:
                on.discard(data[0])
    return on


def ready(t):
    """Past the title: the track view and the position window are shown."""
    return t.wait_for(lambda s: "Num Name" in s and "Now" in s and "Wrenfold Professional" not in s, timeout=10)


def row_of(screen, text):
    for line in screen.split("\n"):
        if text in line:
            return line
    return None


def make_midi(path):
    import mido
    mid = mido.MidiFile(type=1, ticks_per_beat=96)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(90)))
    conductor.append(mido.MetaMessage("time_signature", numerator=3, denominator=4))
    mid.tracks.append(conductor)
    for name, chan, keys in (("Piano", 0, (60, 64, 67)), ("Bass", 1, (36, 43))):
        tr = mido.MidiTrack()
        tr.append(mido.MetaMessage("track_name", name=name))
        for k in keys:
            tr.append(mido.Message("note_on", channel=chan, note=k, velocity=90, time=0))
            tr.append(mido.Message("note_off", channel=chan, note=k, velocity=0, time=96))
        mid.tracks.append(tr)
    mid.save(path)


def test_start_without_a_file():
    rig = Rig()
    try:
        with rig.start() as t:
            s = ready(t)
            assert "Cannot find a MIDI interface" not in s, s
            line = row_of(s, "  1 ---")
            assert line and RESET_ROW in line, line
            assert "<NoName>" in s and "100.00" in s and "4/4" in s, s
            assert "File  Realtime  Mark  GoTo  Edit  Track  View  Settings  KeyMacro" in s
            t.send("End")
            s = t.wait_for("\u2192256 ")
            line = row_of(s, "256 ---")
            assert "m    1   +0   +0     +0  1 -- ---     0" in line, line
    finally:
        rig.close()


def test_start_with_midi_and_work_files():
    rig = Rig()
    try:
        mid = os.path.join(rig.dir, "tune.mid")
        make_midi(mid)
        wrk = os.path.join(rig.dir, "tune.wrk")
        subprocess.run([program("wrenconv"), mid, wrk], check=True)
        for name in ("tune.mid", "tune.wrk"):
            with rig.start(name) as t:
                s = ready(t)
                s = t.wait_for("Piano")
                piano, bass = row_of(s, "Piano"), row_of(s, "Bass")
                # The event count is the view's column 71, five wide.
                assert piano and piano[72:77].strip() == "3", piano
                assert bass and bass[72:77].strip() == "2", bass
                assert "TUNE" in s.upper(), s
                assert "90.00" in s and "3/4" in s, s
    finally:
        rig.close()


def test_timer_without_realtime_priority_is_said_once():
    rig = Rig()
    try:
        with rig.start(extra_env={"WREN_TIMER_NORT": "1"}) as t:
            ready(t)
            s = t.wait_for("without real-time priority")
            assert "without real-time priority" in s.split("\n")[24], s
    finally:
        rig.close()


def test_unknown_option_exits_before_the_screen():
    r = subprocess.run([program("wrenpro"), "-z"], capture_output=True)
    assert r.returncode == 1, r.returncode
    assert b"Unknown option: z" in r.stderr, r.stderr
    assert b"\x1b[" not in r.stdout, r.stdout


def test_missing_drivers_exit_1():
    d = tempfile.mkdtemp(prefix="wrenpro-nodrv-")
    try:
        exe = os.path.join(d, "wrenpro")
        shutil.copy(program("wrenpro"), exe)
        env = {"PATH": "/usr/bin:/bin", "HOME": d, "WREN_DRIVER_DIR": os.path.join(d, "none")}
        r = subprocess.run([exe], capture_output=True, env=env, cwd=d)
        assert r.returncode == 1, r.returncode
        assert b"Cannot find MIDIPORT.DRV and/or TIMER.DRV drivers" in r.stderr, r.stderr
    finally:
        shutil.rmtree(d, ignore_errors=True)


def test_no_interface_shows_the_error_and_goes_on():
    rig = Rig(midi="midiport_synth.so")
    try:
        with rig.start(extra_env={"WREN_SOUNDFONT": "/nonexistent.sf2"}) as t:
            t.wait_for(lambda s: "Cannot find a MIDI interface" in s and "Play/record operations disabled" in s,
                       timeout=10)
            t.send("Escape")
            # The whole track view drawn, and the screen settled.
            s = t.wait_for(lambda s: RESET_ROW in s and "Now" in s and "Cannot find" not in s, timeout=10)
            time.sleep(0.3)
            s = t.text()
            bells = t.output().count(b"\a")
            t.send("F4")  # Play is disabled: the key only beeps
            deadline = time.monotonic() + 3
            while t.output().count(b"\a") == bells and time.monotonic() < deadline:
                time.sleep(0.02)
            assert t.output().count(b"\a") == bells + 1, "F4 did not beep"
            assert t.text() == s, t.text()
    finally:
        rig.close()


def test_num_entry_on_a_43_line_display():
    rig = Rig()
    try:
        with rig.start("-43", height=43) as t:
            ready(t)
            t.send("Enter")
            t.type("250")
            t.send("Enter")
            s = t.wait_for("\u2192250")
            lines = s.split("\n")
            row = next(i for i, l in enumerate(lines) if "\u2192250" in l)
            # 34 rows show tracks 223..256; 250 is on row 2 + 27.
            assert row == 2 + 27, (row, s)
            assert "256 ---" in lines[2 + 33], lines[2 + 33]
    finally:
        rig.close()


def test_patch_edit_sends_program_change():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            for _ in range(8):
                t.send("Right")      # to Pt
            t.send("+", "+")         # port 3
            t.send("Right", "+", "+")  # channel 2
            t.send("Right", "Enter")
            t.type("10")
            t.send("Enter")
            s = t.wait_for(re.compile(r" 3  2  10 "))
            assert rig.wait_log(lambda l: l[1:] == ["2", "C1", "0A"]), rig.log_lines()
    finally:
        rig.close()


def test_space_selects_with_minus_b_and_thru_shortcut():
    rig = Rig()
    try:
        with rig.start("-B") as t:
            ready(t)
            t.send("Space")
            s = t.wait_for("\u25ba  1 ")
            t.send("M-3")
            time.sleep(0.2)
            with open(rig.fifo, "w") as f:
                f.write("0 90 3C 64\n")
            assert rig.wait_log(lambda l: l[1:] == ["2", "90", "3C", "64"]), rig.log_lines()
    finally:
        rig.close()


def test_auto_thru_follows_the_current_track():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            for _ in range(5):
                t.send("Right")      # to Key+
            t.send("Enter")
            t.type("12")
            t.send("Enter", "Right", "Enter")
            t.type("10")             # Vel+
            t.send("Enter", "Right", "Right", "+", "+")   # port 3
            t.send("Right", "+", "+")                     # channel 2
            t.wait_for(re.compile(r"\+12 +\+10 +\+0 +3 +2 "))
            time.sleep(0.2)
            with open(rig.fifo, "w") as f:
                f.write("0 90 3C 64\n")
            notes = lambda: [l[1:] for l in rig.log_lines() if len(l) > 2 and l[2][0] in "89"]
            assert rig.wait_log(lambda l: l[1:] == ["2", "91", "48", "6E"]), notes()
    finally:
        rig.close()


def test_markers_and_next_measure():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.send("C-PgDn")
            t.wait_for("1:04:119\u25c4Now")
            t.send("C-PgDn")
            t.wait_for("2:04:119\u25c4Now")
            t.send("F9")                       # From = Now (959)
            t.wait_for("2:04:119\u25c4From")
            t.send("C-Home", "F10")            # Now 0, Thru = Now moves From too
            s = t.wait_for("1:01:000\u25c4Thru")
            assert "1:01:000\u25c4From" in s, s
    finally:
        rig.close()


def test_track_menu_port_and_status_mark():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.send("Down", "Down", ",")        # select track 3
            t.send("Up")                       # current track 2
            t.send("M-t", "r")                 # Track / Port...
            t.wait_for("Port number:")
            t.type("5")
            t.send("Enter")
            s = t.wait_for("*<NoName>")
            for n in ("  2 ", "  3 "):
                line = row_of(s, n + "---")
                assert re.search(r"\s5 -- ---", line), line
            line = row_of(s, "  1 ---")
            assert re.search(r"\s1 -- ---", line), line
            t.send("M-f", "q")                 # Quit: the song has changed
            t.wait_for("Work has changed since last saved.  Save it now?")
            t.send("n")                        # drop the changes
            assert t.wait_dead(5) == 0
    finally:
        rig.close()


def test_delete_and_solo_update_the_status_window():
    rig = Rig()
    try:
        shutil.copy(os.path.join(BIN, "DEMO.WRK"), rig.dir)
        with rig.start("DEMO.WRK") as t:
            s = ready(t)
            s = t.wait_for("Main\u25ba  192")
            t.send("Down", "DC")               # delete track 2 (32 events)
            t.wait_for("Kill this track?")
            t.send("y")
            s = t.wait_for("Main\u25ba  160")
            t.send("/")
            s = t.wait_for("SOLO")
            assert "SOLO" in s.split("\n")[19], s
            t.send("*")
            t.wait_gone("SOLO")
    finally:
        rig.close()


def test_f1_shows_the_help_of_the_view_menu_entry_and_dialog():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.send("F1")
            t.wait_for("Track view")
            t.send("Escape")
            t.wait_gone("HELP - Page")
            t.send("M-t", "Down")              # Track / Name2 highlighted
            t.wait_for("Name2...")
            t.send("F1")
            t.wait_for("Track: Name2")
            t.send("Escape")
            s = t.wait_gone("HELP - Page")
            assert "Name2..." in s, s          # the menu is still open
            t.send("Enter")
            t.wait_for("New secondary name:")
            t.type("Lead")
            t.send("F1")                       # inside the dialog's field
            t.wait_for("HELP - Page")
            t.send("Escape")
            t.wait_gone("HELP - Page")
            t.send("Enter")
            s = t.wait_for(re.compile(r"  1 -+ Lead "))
    finally:
        rig.close()


def test_f1_is_off_while_a_menu_runs_from_the_mouse():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.click(0, 3)                      # the File title, with the mouse
            t.wait_for("Save As...")
            t.send("F1", "Escape")             # help would take this Escape; the menu does
            s = t.wait_gone("Save As...")
            assert "HELP - Page" not in s, s
            t.send("F1")                       # the help key is back
            t.wait_for("HELP - Page")
            t.send("Escape")
            t.wait_gone("HELP - Page")
            t.send("M-f")                      # from the keyboard, F1 opens help
            t.wait_for("Save As...")
            t.send("F1")
            t.wait_for("HELP - Page")
    finally:
        rig.close()


def main():
    r = Results()
    for fn in (test_start_without_a_file, test_start_with_midi_and_work_files,
               test_timer_without_realtime_priority_is_said_once,
               test_unknown_option_exits_before_the_screen, test_missing_drivers_exit_1,
               test_no_interface_shows_the_error_and_goes_on, test_num_entry_on_a_43_line_display,
               test_patch_edit_sends_program_change, test_space_selects_with_minus_b_and_thru_shortcut,
               test_auto_thru_follows_the_current_track,
               test_markers_and_next_measure, test_track_menu_port_and_status_mark,
               test_delete_and_solo_update_the_status_window,
               test_f1_shows_the_help_of_the_view_menu_entry_and_dialog,
               test_f1_is_off_while_a_menu_runs_from_the_mouse):
        r.run(fn)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
