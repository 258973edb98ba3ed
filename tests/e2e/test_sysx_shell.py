"""End to end: the System Exclusive librarian and the Shell command in a
real terminal (tmux).

A dump played into the loop driver's FIFO (with clock and active-sensing
bytes mixed in) lands in a bank, is saved as a .syx file byte for byte and
sent back out; the shell runs and comes back with the song and without the
safety copy; a lost terminal leaves the safety copy holding the song; a
shell started from that shell is refused its copy and runs without one; a
batch file receives the work file's name as two arguments and nothing in
the name runs.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results, frame_problems  # noqa: E402
from test_wrenpro import Rig, ready  # noqa: E402

BANKS = 64  # the librarian's banks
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


def test_librarian_stays_whole_while_a_dump_changes_the_song():
    """A received dump marks the song changed, and the status window behind
    the librarian is drawn again: the librarian stays whole in front."""
    frame = (2, 9, 20, 62)  # rows 2..21, columns 9..70 on 25 rows
    rig = Rig()
    try:
        with rig.start() as t:
            ready(t)
            s = open_librarian(t)
            assert not frame_problems(s, *frame), s
            t.send("r")
            t.wait_for("<You start dump on front panel>")
            t.send("Enter")
            t.wait_for("bytes received")
            feed(rig, ["0 " + hexes(DUMP)])
            t.wait_for("%d bytes received" % len(DUMP))
            t.send("Space")
            t.wait_for(lambda s: " 0) -------------------------    %2d no" % len(DUMP) in s)
            # End is taken once the idle pass after the dump has drawn
            # the status window.
            t.send("End")
            s = t.wait_for(" %d) ----" % (BANKS - 1))
            problems = frame_problems(s, *frame)
            assert not problems, "%s\n%s" % (problems, s)
            assert "SYSTEM EXCLUSIVE LIBRARIAN" in s and " Exit " in s, s
    finally:
        rig.close()


def sysex_runs(rig, port="0"):
    """The system exclusive messages sent on a port, each as a list of bytes."""
    runs, cur = [], None
    for l in rig.log_lines():
        if len(l) < 3 or l[1] != port or l[2] in ("F8", "FE"):
            continue
        if l[2] == "F0":
            cur = []
        if cur is not None:
            cur.extend(l[2:])
            if l[-1] == "F7":
                runs.append(cur)
                cur = None
    return runs


def test_dump_request_is_sent_and_its_answer_lands_in_the_bank():
    rig = Rig()
    try:
        with open(os.path.join(rig.dir, "WRENFOLD.SXT"), "w") as f:
            f.write('; requests for the test synth\n"Front voices" /0 2/ F0 43 20 FF F7\n')
        with rig.start(extra_env={"WREN": rig.dir}) as t:
            ready(t)
            open_librarian(t)
            t.send("r")
            t.wait_for("Select Dump Request Macro")
            t.wait_for("Front voices")
            t.send("Down")
            t.send("Enter")
            t.wait_for("bytes received")
            want = [["F0", "43", "20", "%02X" % n, "F7"] for n in range(3)]
            end = time.monotonic() + 3
            while time.monotonic() < end and sysex_runs(rig)[-3:] != want:
                time.sleep(0.05)
            assert sysex_runs(rig)[-3:] == want, sysex_runs(rig)
            # The instrument answers; clock bytes come along.
            half = len(DUMP) // 2
            feed(rig, ["0 " + hexes(DUMP[:half]) + " F8", "0 " + hexes(DUMP[half:])])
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
            assert not os.path.exists(copy), "the copy outlived the outer shell"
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
            bare = "a b'$(touch PWNED)\""
            assert got[:3] == ["[2]", "[%s]" % stem, "[%s]" % bare], got
            assert not os.path.exists(os.path.join(rig.dir, "PWNED"))
            assert not os.path.exists(os.path.join(folder, "PWNED"))
    finally:
        rig.close()


def work_file(rig, name="song.wrk"):
    from tmuxharness import program
    from test_wrenpro import make_midi
    mid = os.path.join(rig.dir, "t.mid")
    make_midi(mid)
    work = os.path.join(rig.dir, name)
    subprocess.run([program("wrenconv"), mid, work], check=True)
    return work


def song_dump(path):
    from tmuxharness import program
    p = subprocess.run([program("wrenconv"), "--dump", path], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    return p.stdout


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def test_lost_terminal_leaves_the_song_in_the_safety_copy():
    rig = Rig()
    try:
        work = work_file(rig)
        copy = os.path.join(rig.dir, "$SHRINK$.TMP")
        with rig.start(work, extra_env={"SHELL": "/bin/sh"}) as t:
            ready(t)
            pid = t.pid()
            t.send("M-f")
            t.send("h")
            t.wait_for("Enter 'EXIT' at the DOS prompt")
            t.type("echo in-the-shell")
            t.send("Enter")
            t.wait_for(lambda s: s.count("in-the-shell") >= 2)
            # The terminal goes away with the shell still running.
            t.close()
            end = time.monotonic() + 5
            while time.monotonic() < end and alive(pid):
                time.sleep(0.05)
            assert not alive(pid), "wrenpro went on without its terminal"
        assert os.path.exists(copy), "the safety copy is gone with the terminal"
        # The copy is a work file under another name.
        import shutil
        kept = os.path.join(rig.dir, "kept.wrk")
        shutil.copy(copy, kept)
        assert song_dump(kept) == song_dump(work)
    finally:
        rig.close()


def test_shell_inside_a_shell_runs_without_a_copy():
    rig = Rig()
    try:
        copy = os.path.join(rig.dir, "$SHRINK$.TMP")
        with rig.start(extra_env={"SHELL": "/bin/sh"}) as t:
            ready(t)
            t.send("M-f")
            t.send("h")
            t.wait_for("Enter 'EXIT' at the DOS prompt")
            assert os.path.exists(copy), "no copy for the outer shell"
            made = os.stat(copy).st_mtime_ns
            from tmuxharness import program
            t.type("%s; echo inner-ended-$?" % program("wrenpro"))
            t.send("Enter")
            ready(t)
            t.send("M-f")
            t.send("h")
            screen = t.wait_for("Limited memory will be available.")
            want = ["Loading MS-DOS secondary command processor...",
                    "Enter 'EXIT' at the DOS prompt to return to Wrenfold",
                    "ERROR opening shrinkfile.",
                    "File may already exist -- perhaps because you're already",
                    "in a Wrenfold shell.",
                    "Cannot shrink for shell.",
                    "Limited memory will be available."]
            lines = [l.strip() for l in screen.split("\n") if l.strip()]
            at = [lines.index(w) for w in want]
            assert at == sorted(at), lines
            # The inner shell runs all the same.
            t.type("echo deep-$((6*7))")
            t.send("Enter")
            t.wait_for("deep-42")
            t.type("exit")
            t.send("Enter")
            ready(t)
            # The outer shell's copy is not the inner one's to remove.
            assert os.path.exists(copy) and os.stat(copy).st_mtime_ns == made, "the inner shell touched the copy"
            t.send("M-f", "q")
            t.wait_for("inner-ended-0")
            assert os.path.exists(copy), "the inner program removed the outer copy"
            t.type("exit")
            t.send("Enter")
            ready(t)
            assert not os.path.exists(copy), "the copy outlived the outer shell"
    finally:
        rig.close()


def main():
    r = Results()
    for fn in (test_receive_save_and_send_a_dump, test_dump_request_is_sent_and_its_answer_lands_in_the_bank,
               test_librarian_stays_whole_while_a_dump_changes_the_song, test_shell_returns_and_removes_the_safety_copy,
               test_lost_terminal_leaves_the_song_in_the_safety_copy, test_shell_inside_a_shell_runs_without_a_copy,
               test_batch_file_gets_the_name_as_two_arguments):
        r.run(fn)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
