"""End to end: keyfuse merges macro files, through a pipe and in tmux.

A hotkey that both files define is asked about; answer 1 keeps file1's
macro, 2 file2's.  A missing or damaged input leaves file2 as it was.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tmuxharness import Results, Tmux, program  # noqa: E402

HEADER = b"ORBITA-MACRO\x1a\x00\x01\x00\x01"


def macro_file(macros):
    data = HEADER
    for hotkey, keys in macros:
        data += hotkey.to_bytes(2, "little") + len(keys).to_bytes(2, "little")
        data += b"".join(k.to_bytes(2, "little") for k in keys)
    return data


def setup(d):
    f1, f2 = os.path.join(d, "NEW.MAC"), os.path.join(d, "WRENFOLD.MAC")
    open(f1, "wb").write(macro_file([(300, [97]), (376, [98])]))
    open(f2, "wb").write(macro_file([(376, [99, 100]), (385, [101])]))
    return f1, f2


def run(args, answers=""):
    return subprocess.run([program("keyfuse")] + args, input=answers.encode(), capture_output=True)


def test_conflict_answered_both_ways_through_a_pipe():
    d = tempfile.mkdtemp()
    f1, f2 = setup(d)
    p = run([f1, f2], "x\n1\n")
    out = p.stdout.decode()
    assert p.returncode == 0, out
    assert "Duplicate hotkey `{ALT-1}'\a\n" in out, out
    assert out.count("Press 1 or 2: ") == 2, out  # "x" asks again
    assert "Done: Merged %s into %s" % (f1, f2) in out, out
    assert open(f2, "rb").read() == macro_file([(300, [97]), (376, [98]), (385, [101])])
    f1, f2 = setup(d)
    p = run([f1, f2], "2\n")
    assert p.returncode == 0, p.stdout
    assert open(f2, "rb").read() == macro_file([(300, [97]), (376, [99, 100]), (385, [101])])


def test_bad_inputs_leave_the_target():
    d = tempfile.mkdtemp()
    f1, f2 = setup(d)
    before = open(f2, "rb").read()
    p = run([os.path.join(d, "MISSING.MAC"), f2])
    assert p.returncode == 2 and b"ERROR: Cannot open file" in p.stdout, p.stdout
    open(f1, "wb").write(b"ORBITA-MACRX\x1a\x00\x01\x00\x01")
    p = run([f1, f2])
    assert p.returncode == 2 and b"Not a valid macro file" in p.stdout, p.stdout
    f1, f2 = setup(d)
    p = run([f1, f2], "")  # the question finds no answer
    assert p.returncode == 2, p.stdout
    assert open(f2, "rb").read() == before
    p = run([f1])
    assert p.returncode == 1 and b"Usage: KEYFUSE <file1> <file2>" in p.stdout, p.stdout
    many = macro_file([(1000 + i, [i]) for i in range(40)])
    open(f1, "wb").write(many)
    open(f2, "wb").write(macro_file([(2000 + i, [i]) for i in range(30)]))
    before = open(f2, "rb").read()
    p = run([f1, f2])
    assert p.returncode == 2 and b"Too many macros" in p.stdout, p.stdout
    assert open(f2, "rb").read() == before


def test_question_in_a_terminal():
    d = tempfile.mkdtemp()
    f1, f2 = setup(d)
    with Tmux([program("keyfuse"), f1, f2], cwd=d) as t:
        t.wait_for("Press 1 or 2:")
        t.send("2")  # one key, no Enter needed
        t.wait_for("Done: Merged")
    assert open(f2, "rb").read() == macro_file([(300, [97]), (376, [99, 100]), (385, [101])])


if __name__ == "__main__":
    r = Results()
    r.run(test_conflict_answered_both_ways_through_a_pipe)
    r.run(test_bad_inputs_leave_the_target)
    r.run(test_question_in_a_terminal)
    r.finish()
