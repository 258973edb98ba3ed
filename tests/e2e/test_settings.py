"""End to end: the Settings menu's MIDI Thru dialog through the loop driver,
the metronome and the clock output as playback sends them, and the setup
program of `wrenpro -S` saving colours and a driver parameter.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results, check_timing  # noqa: E402
from test_wrenpro import Rig, ready  # noqa: E402

TOLERANCE = 0.002


def test_thru_dialog_changes_the_echo():
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            t.send("M-s")
            t.wait_for("MIDI Thru")
            t.type("u")                       # the entry's hot letter
            t.wait_for("(0=Local Off)")
            t.send("Up", "Tab")               # Auto -> Manual, to Port
            t.type("2")
            t.send("Tab")
            t.type("7")                       # Key+
            t.send("Tab")
            t.type("4")                       # Chan
            t.send("Enter")
            t.wait_gone("(0=Local Off)")
            time.sleep(0.2)
            with open(rig.fifo, "w") as f:
                f.write("0 90 3C 64\n")
            # Port 2 (1 in the log), channel 4, key 60 + 7.
            assert rig.wait_log(lambda l: l[1:] == ["1", "93", "43", "64"]), rig.log_lines()
    finally:
        rig.close()


def test_setup_saves_colours_and_driver_parameter():
    rig = Rig()
    ini = os.path.join(rig.dir, "ORBITA.INI")
    with open(ini, "w") as f:
        f.write("; tuned by hand\n[WRENFOLD]\nMyOwnKey=yes\nPullDown=14 7 1\n")
    env = {"WREN": rig.dir}
    try:
        with rig.start("-S", extra_env=env) as t:
            t.wait_for("Wrenfold Configuration Setup")
            t.type("1")
            t.wait_for("<< SCREEN COLORS >>")
            t.send("Down", "+")               # highlight Yellow -> White
            t.wait_for(re.compile(r"Highlighted Foreground: White"))
            t.send("Enter")
            t.wait_for("Please press the number/letter")
            t.type("3")
            t.wait_for("Interface type is:  Loop (log and FIFO)")
            t.type("3")                       # Output ports
            t.send("Enter")
            t.wait_for("Please press the number/letter")
            t.type("s")
            time.sleep(0.3)
            t.type("q")
            t.wait_dead()
        text = open(ini).read()
        assert "; tuned by hand" in text and "MyOwnKey=yes" in text, text
        assert "PullDown=15 7 1" in text, text
        # Started again: both in force, and the driver file still loads.
        with rig.start("-S", extra_env=env) as t:
            t.wait_for("Wrenfold Configuration Setup")
            t.type("1")
            t.wait_for("Highlighted Foreground: White")
            t.send("Enter")
            t.type("3")
            s = t.wait_for("Output ports")
            line = [l for l in s.split("\n") if "Output ports" in l][0]
            assert line[51:55].strip() == "3", line
            t.send("Escape")
            t.wait_for("Please press the number/letter")
            t.type("c")
            s = ready(t)
            assert "Cannot find" not in s, s
    finally:
        rig.close()


# ---- what playback sends for the metronome and the clock output ----

def steady_rig_song(rig, notes=32):
    from test_playback import make_steady_song, work_file
    work_file(rig, "steady", make_steady_song, notes)


def play_through(rig, t):
    """F4, then the log lines of the playback once it has stopped by itself."""
    skip = len(rig.log_lines())
    t.send("F4")
    # The stop ends with controller 123 on every channel.
    stopped = lambda: any(l[-2:] == ["7B", "00"] for l in rig.log_lines()[skip:])
    deadline = time.monotonic() + 15
    while not stopped() and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.3)
    return rig.log_lines()[skip:]


def test_metronome_settings_are_what_playback_sends():
    rig = Rig()
    try:
        steady_rig_song(rig)
        with rig.start("-E", "steady.wrk") as t:
            ready(t)
            # Playback off (the default): no metronome note.
            lines = play_through(rig, t)
            assert not [l for l in lines if l[2:4] == ["99", "2A"]], lines
            t.send("C-Home")
            t.send("M-s")
            t.wait_for("Tempo")
            t.type("m")
            t.wait_for("Duration:")
            t.send("Tab", "Space")            # Playback on; the accent stays on
            t.send("Tab", "Tab", "Tab")
            t.type("2")                       # Port
            t.send("Tab")
            t.type("3")                       # Channel
            t.send("Tab")
            t.type("D4")                      # Key 50
            t.send("Tab")
            t.type("90")                      # Velocity
            t.send("Tab")
            t.type("2")                       # Duration: 2 MIDI clocks
            t.send("Enter")
            t.wait_gone("Duration:")
            lines = play_through(rig, t)
        from test_playback import played   # running status filled in
        lines = played(lines)
        metro = [l for l in lines if l[1] == "1" and l[2:4] == ["92", "32"]]
        ons = [int(l[0]) for l in metro if l[4] == "5A"]
        offs = [int(l[0]) for l in metro if l[4] == "00"]
        # Two measures of 4/4 at 120 BPM: a note every half second, the
        # first beat of a measure (accented) with the same velocity, each
        # ending two MIDI clocks (1/12 of a beat) later.
        assert len(metro) == 2 * len(ons) and len(ons) >= 8, metro
        assert all(l[4] in ("5A", "00") for l in metro), metro
        check_timing([(at - ons[0]) / 1e6 - 0.5 * k for k, at in enumerate(ons)], TOLERANCE, "click")
        check_timing([(off - on) / 1e6 - 0.5 / 12 for on, off in zip(ons, offs)], TOLERANCE, "click length")
        assert not [l for l in lines if l[2:4] == ["99", "2A"]], "the old port, channel and key are not used"
    finally:
        rig.close()


def test_clock_output_follows_the_midi_out_switch():
    rig = Rig()
    try:
        steady_rig_song(rig)
        with rig.start("steady.wrk") as t:     # without -E: sync out on
            ready(t)
            lines = play_through(rig, t)
            real = [l[2] for l in lines if l[2] in ("F8", "FA", "FB", "FC")]
            # Start and Stop on all 16 ports, and between them close to 2
            # measures at 24 clocks a beat (the clock also runs while stopped).
            assert real.count("FA") == 16 and real.count("FC") == 16, real[:20]
            start, stop = real.index("FA"), len(real) - real[::-1].index("FC")
            assert real[start:start + 16] == ["FA"] * 16 and real[stop - 16:stop] == ["FC"] * 16, real[start:start + 20]
            assert real[start:stop].count("F8") >= 16 * 180, real[start:stop].count("F8")
            t.send("C-Home")
            t.send("M-s")
            t.wait_for("Tempo")
            t.type("o")
            t.wait_for("Transmit MIDI Start/Continue/Stop/Clock")
            t.send("Space", "Enter")
            t.wait_gone("Transmit MIDI Start/Continue/Stop/Clock")
            lines = play_through(rig, t)
            # The log is written behind the sends: clocks sent while the
            # dialog was still open may reach it after F4.  Playback begins
            # with its first message that is not a clock byte.
            begin = next((i for i, l in enumerate(lines) if l[2] not in ("F8", "FA", "FB", "FC")), len(lines))
            lines = lines[begin:]
            from test_playback import played
            notes = [l for l in played(lines) if l[2][0] == "9"]
            assert len(notes) >= 64, lines[:10]
            assert not [l for l in lines if l[2] in ("F8", "FA", "FB", "FC")], lines[:20]
    finally:
        rig.close()


def test_ports_window_says_when_the_driver_cannot_list_ports():
    """The loop driver has no peer entries: MIDI Ports says so and opens
    no window, and no PORTS.INI is written."""
    rig = Rig()
    try:
        with rig.start(extra_env={"WREN": rig.dir}) as t:
            ready(t)
            t.send("M-s")
            t.wait_for("MIDI Ports")
            t.type("p")
            s = t.wait_for("The MIDI driver cannot list the system's MIDI ports")
            assert "MIDI PORTS" not in s, s
        assert not os.path.exists(os.path.join(rig.dir, "PORTS.INI"))
    finally:
        rig.close()


def main():
    r = Results()
    for fn in (test_thru_dialog_changes_the_echo, test_setup_saves_colours_and_driver_parameter,
               test_metronome_settings_are_what_playback_sends, test_clock_output_follows_the_midi_out_switch,
               test_ports_window_says_when_the_driver_cannot_list_ports):
        r.run(fn)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
