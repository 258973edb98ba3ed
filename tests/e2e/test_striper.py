"""The striper in tmux: its menu while the striper or the reader runs, the
reader on a WAV that libltc's own encoder wrote (ltcwav), noise, a stripe
read back by libltc's decoder, the missing driver, and Q."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from tmuxharness import Results, Tmux, program

STRIPER = program("striper")
LTCWAV = os.path.join(os.environ.get("WREN_BIN", "build/release"), "tests", "ltcwav")
IDLE_ENTRIES = ["(F) Set striper format", "(O) Set striper offset", "(S) Turn STRIPER on",
                "(R) Turn READER on", "(Q) Quit"]


def ltcwav(*args):
    r = subprocess.run([LTCWAV] + list(args), stdout=subprocess.PIPE, text=True)
    assert r.returncode == 0, "ltcwav %s failed" % " ".join(args)
    return r.stdout


def start(folder, **env):
    e = {"WREN_C1_OUT": os.path.join(folder, "stripe.wav")}
    e.update(env)
    t = Tmux([STRIPER], env=e, cwd=folder)
    t.wait_for("(Q) Quit")
    return t


def menu(t):
    return "\n".join(t.lines()[20:25])


def test_menu_follows_the_striper_and_the_reader():
    with tempfile.TemporaryDirectory() as d, start(d) as t:
        screen = t.text()
        assert "C1 SMPTE Striper/Reader Utility" in screen
        assert "MENU - Press letter of your choice" in screen
        for e in IDLE_ENTRIES:
            assert e in menu(t), e
        t.send("s")
        t.wait_for("(S) Turn STRIPER off")
        m = menu(t)
        for gone in ("(F)", "(O)", "(R)", "(Q)"):
            assert gone not in m, gone
        t.wait_for("STATUS:Striping")
        # Q is refused while striping: the program goes on.
        t.send("q")
        t.wait_for(re.compile(r"STRIPER TIME:   0:0[1-9]"))
        assert t.exit_status() is None
        t.send("S")
        t.wait_for("(Q) Quit")
        t.wait_for("STATUS:Okay")
        t.send("r")
        t.wait_for("(R) Turn READER off")
        m = menu(t)
        for gone in ("(F)", "(O)", "(S)", "(Q)"):
            assert gone not in m, gone
        t.send("R")
        t.wait_for("(Q) Quit")
        for e in IDLE_ENTRIES:
            assert e in menu(t), e


def test_reader_shows_time_code_that_libltc_wrote():
    with tempfile.TemporaryDirectory() as d:
        wav = os.path.join(d, "tape.wav")
        ltcwav("encode", wav, "25", "00:10:20:00", "3")
        with start(d, WREN_C1_IN=wav) as t:
            t.send("r")
            t.wait_for("FORMAT: 25 frames/sec")
            t.wait_for(re.compile(r"READER TIME: 00:10:2[0-2]:\d\d"))
            assert "STATUS:Reading" in t.text()
            # At the end of the sound: the last frame read, then the error.
            screen = t.wait_for("STATUS:Read error", timeout=8)
            assert "READER TIME: 00:10:22:23  FORMAT: <None>" in screen, screen
            t.send("r")
            t.wait_for("STATUS:Okay")


def test_reader_on_drop_frame():
    with tempfile.TemporaryDirectory() as d:
        wav = os.path.join(d, "df.wav")
        ltcwav("encode", wav, "df", "01:00:59:20", "1")
        with start(d, WREN_C1_IN=wav) as t:
            t.send("r")
            t.wait_for("FORMAT: Drop frame")
            # Frames 0 and 1 of minute 1 do not exist in drop frame.
            t.wait_for("READER TIME: 01:01:00:02", timeout=8)


def test_noise_is_a_read_error():
    with tempfile.TemporaryDirectory() as d:
        wav = os.path.join(d, "noise.wav")
        ltcwav("noise", wav, "3")
        with start(d, WREN_C1_IN=wav) as t:
            t.send("r")
            screen = t.wait_for("STATUS:Read error")
            assert "FORMAT: <None>" in screen


def test_a_fifo_is_not_read_and_never_waited_for():
    with tempfile.TemporaryDirectory() as d:
        fifo = os.path.join(d, "live.wav")
        os.mkfifo(fifo)
        with start(d, WREN_C1_IN=fifo) as t:
            t.send("r")
            time.sleep(0.5)
            # Refused: the reader stays off, and the keys are still answered.
            assert "(R) Turn READER on" in menu(t), t.text()
            t.send("q")
            assert t.wait_dead(5) == 0


def test_stripe_with_format_and_offset_reads_back():
    with tempfile.TemporaryDirectory() as d:
        with start(d, WREN_C1_SECONDS="2") as t:
            t.send("f")
            t.wait_for("What format?")
            t.send("9")  # not a choice: the window stays
            t.send("3")
            t.wait_for("FORMAT: 25   STATUS:")
            t.send("o")
            t.wait_for("Type offset data.  hh:mm:ss:ff")
            t.type("1:59:59:0")
            t.send("Enter")
            t.wait_for("OFFSET: 01:59:59:00")
            t.send("s")
            # The timed stripe ends by itself after its two seconds (an "s"
            # sent now could come after that end and start another one).
            t.wait_for("STRIPER TIME:   0:02", timeout=8)
            t.wait_for("(R) Turn READER on")
            # Read it back in the program too.
            t.send("r")
            t.wait_for("READER TIME: 02:00:00:2", timeout=8)
            assert "FORMAT: 25 frames/sec" in t.text()
            t.send("r")
            t.send("q")
            assert t.wait_dead() == 0
        out = ltcwav("decode", os.path.join(d, "stripe.wav")).splitlines()
        frames = [l.split()[0] for l in out[1:]]
        assert len(frames) == 50, len(frames)
        assert frames[0] == "01:59:59:00" and frames[25] == "02:00:00:00" and frames[-1] == "02:00:00:24", frames


def test_a_timed_stripe_ends_on_the_screen_and_says_where_it_is():
    with tempfile.TemporaryDirectory() as d, start(d, WREN_C1_SECONDS="1") as t:
        t.send("s")
        t.wait_for("STATUS:Striping")
        # The stripe ends by itself: status and menu as after S.
        screen = t.wait_for("STATUS:Okay", timeout=8)
        t.wait_for("(Q) Quit")
        for e in IDLE_ENTRIES:
            assert e in menu(t), e
        wav = os.path.join(os.path.realpath(d), "stripe.wav")
        assert os.path.isfile(wav)
        t.wait_for("Stripe written to " + wav)
        # Turned off by S, the message says the same.
        t.send("s")
        t.wait_for("(S) Turn STRIPER off")
        t.send("s")
        t.wait_for("(Q) Quit")
        assert "Stripe written to " + wav in t.text(), t.text()
        t.send("q")
        assert t.wait_dead() == 0


def test_reader_on_a_file_libsndfile_cannot_read_says_why():
    with tempfile.TemporaryDirectory() as d:
        bad = os.path.join(d, "bad.wav")
        with open(bad, "wb") as f:
            f.write(b"RIFF\x10\x00\x00\x00WAVEnot a wave file at all")
        fifo = os.path.join(d, "live.wav")
        os.mkfifo(fifo)
        for path in (bad, os.path.join(d, "missing.wav"), fifo):
            with start(d, WREN_C1_IN=path) as t:
                t.send("r")
                screen = t.wait_for(re.compile(r"Cannot read " + re.escape(path) + r": \S"))
                # Nothing runs: the menu is the idle one.
                for e in IDLE_ENTRIES:
                    assert e in menu(t), e
                assert "STATUS:Okay" in screen


def test_quit_restores_the_terminal():
    with tempfile.TemporaryDirectory() as d, start(d) as t:
        assert t.modes()["alternate_on"] == "1"
        t.send("Q")
        assert t.wait_dead() == 0
        modes = t.modes()
        assert modes["alternate_on"] == "0", modes
        assert modes["mouse_any_flag"] == "0" and modes["keypad_flag"] == "0", modes


def test_missing_driver():
    with tempfile.TemporaryDirectory() as d:
        # A copy of the program where no driver file is beside it.
        copy = os.path.join(d, "striper")
        shutil.copy(STRIPER, copy)
        env = dict(os.environ, PATH="/usr/bin:/bin", WREN=d)
        r = subprocess.run([copy], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env, cwd=d)
        assert r.returncode == 255, r.returncode
        assert r.stdout == "C1 Striper/Reader Utility -- Dec 04 1989\n ERROR:  CAPI not installed \n", repr(r.stdout)


def test_help_and_version():
    r = subprocess.run([STRIPER, "--help"], stdout=subprocess.PIPE, text=True)
    assert r.returncode == 0 and "C1CAPI.DRV" in r.stdout
    # Every variable the driver reads is in the help and in the manual.
    with open(os.path.join(os.environ.get("WREN_SOURCE", "."), "docs", "striper.1")) as f:
        manual = f.read()
    for var in ("WREN_C1_OUT", "WREN_C1_IN", "WREN_C1_RATE", "WREN_C1_SECONDS", "WREN_C1_PACE"):
        assert var in r.stdout, "%s is not in --help" % var
        assert ".B " + var in manual, "%s is not in striper.1" % var
    r = subprocess.run([STRIPER, "--version"], stdout=subprocess.PIPE, text=True)
    assert r.returncode == 0 and r.stdout == "striper (WRENPRO) 4.0\n"
    r = subprocess.run([STRIPER, "-x"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert r.returncode == 2


if __name__ == "__main__":
    results = Results()
    for test in (test_menu_follows_the_striper_and_the_reader, test_reader_shows_time_code_that_libltc_wrote,
                 test_reader_on_drop_frame, test_noise_is_a_read_error, test_a_fifo_is_not_read_and_never_waited_for,
                 test_stripe_with_format_and_offset_reads_back,
                 test_a_timed_stripe_ends_on_the_screen_and_says_where_it_is,
                 test_reader_on_a_file_libsndfile_cannot_read_says_why,
                 test_quit_restores_the_terminal, test_missing_driver, test_help_and_version):
        results.run(test)
    sys.exit(results.finish())
