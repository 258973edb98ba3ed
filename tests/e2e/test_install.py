"""End to end: the installed programs.

Installs the build tree into a scratch prefix with `cmake --install`, then
runs the installed wrenpro in tmux from an unrelated folder with no WREN
variable set: it must find its driver files (lib/wrenpro), its help file
and the demo song (share/wrenpro) by itself.  The four programs answer
--help and --version in the usual form, and the installed manuals pass
man's checker without a warning.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results, Tmux  # noqa: E402

BIN = os.environ.get("WREN_BIN", "build/release")
PROGRAMS = ("wrenpro", "wrenconv", "keyfuse", "striper")

# What the install must hold (more may come; none of these may be missing).
EXPECTED = [
    "bin/wrenpro", "bin/wrenconv", "bin/keyfuse", "bin/striper",
    "lib/wrenpro/MIDIPORT.DRV", "lib/wrenpro/TIMER.DRV", "lib/wrenpro/C1CAPI.DRV",
    "lib/wrenpro/midiport_alsa.so", "lib/wrenpro/midiport_synth.so", "lib/wrenpro/midiport_loop.so",
    "lib/wrenpro/midiport_jack.so", "lib/wrenpro/timer_posix.so", "lib/wrenpro/timer_jack.so",
    "lib/wrenpro/timer_step.so", "lib/wrenpro/libwrenjack.so",
    "share/wrenpro/wf4pro.hlp", "share/wrenpro/DEMO.WRK", "share/wrenpro/ORBITA.INI",
    "share/wrenpro/zol/TRANSPOS.ZOL",
] + ["share/man/man1/%s.1.gz" % p for p in PROGRAMS]

# The environment the installed programs run in: nothing of this project's.
CLEAN_ENV = {k: v for k, v in os.environ.items() if not k.startswith("WREN")}

PREFIX = tempfile.mkdtemp(prefix="wrenpro-install-")
ELSEWHERE = tempfile.mkdtemp(prefix="wrenpro-elsewhere-")


def install():
    r = subprocess.run(["cmake", "--install", BIN, "--prefix", PREFIX],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert r.returncode == 0, "cmake --install failed:\n" + r.stdout[-2000:]


def test_install_holds_every_file():
    missing = [f for f in EXPECTED if not os.path.isfile(os.path.join(PREFIX, f))]
    assert not missing, "not installed: %s" % missing
    # The JACK drivers load their client library from their own folder.
    r = subprocess.run(["ldd", os.path.join(PREFIX, "lib/wrenpro/midiport_jack.so")],
                       stdout=subprocess.PIPE, text=True)
    line = [l for l in r.stdout.splitlines() if "libwrenjack" in l]
    assert line and os.path.join(PREFIX, "lib/wrenpro") in line[0], "libwrenjack not found: %s" % line


def test_installed_wrenpro_starts_shows_help_and_loads_the_demo():
    demo = os.path.join(PREFIX, "share/wrenpro/DEMO.WRK")
    env = {"HOME": ELSEWHERE, "TMPDIR": ELSEWHERE}
    saved = dict(os.environ)
    # The tmux server (and so the program) inherits this process's
    # environment: no WREN variable may reach it.
    os.environ.clear()
    os.environ.update(CLEAN_ENV)
    try:
        t = Tmux([os.path.join(PREFIX, "bin/wrenpro"), demo], env=env, cwd=ELSEWHERE)
    finally:
        os.environ.clear()
        os.environ.update(saved)
    with t:
        # The song loads after the track view is up (under "Please Wait").
        s = t.wait_for(lambda s: "Num Name" in s and "Wrenfold Professional" not in s
                       and "Please Wait" not in s and ("DEMO.WRK" in s or "Cannot" in s),
                       timeout=10)
        assert s, "the track view with the demo song never came:\n%s" % t.text()
        assert "Cannot" not in s, "start-up reported a failure:\n%s" % s
        assert "DEMO.WRK" in s, "the demo song is not loaded:\n%s" % s
        assert "Drums" in s and "Bass" in s, "the demo song's tracks are not shown:\n%s" % s
        t.send("F1")
        h = t.wait_for(lambda s: "HELP - Page" in s and "Track view" in s, timeout=5)
        assert h, "F1 showed no help page:\n%s" % t.text()
        assert "Cannot access help file" not in h, "help file not found:\n%s" % h


def test_help_and_version(prog):
    exe = os.path.join(PREFIX, "bin", prog)
    for arg in ("--help", "--version"):
        r = subprocess.run([exe, arg], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           cwd=ELSEWHERE, env=CLEAN_ENV, timeout=10)
        assert r.returncode == 0, "%s %s: exit %d" % (prog, arg, r.returncode)
        assert r.stderr == "", "%s %s wrote to the error output: %r" % (prog, arg, r.stderr)
        first = r.stdout.split("\n")[0]
        if arg == "--help":
            assert first.lower().startswith("usage: %s" % prog), "%s --help begins %r" % (prog, first)
        else:
            assert first.startswith(prog + " ") and "4.0" in first, "%s --version says %r" % (prog, first)


def test_manual_has_no_warnings(prog):
    page = os.path.join(PREFIX, "share/man/man1/%s.1.gz" % prog)
    env = dict(CLEAN_ENV, MANWIDTH="80", LANG="C.UTF-8")
    r = subprocess.run(["man", "--warnings", "-l", page], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, env=env, timeout=30)
    assert r.returncode == 0 and r.stderr == "", "man %s: %s" % (prog, r.stderr)
    assert "NAME" in r.stdout and prog in r.stdout, "man %s shows no NAME section" % prog
    if shutil.which("lexgrog"):
        r = subprocess.run(["lexgrog", page], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        assert r.returncode == 0, "lexgrog %s: %s%s" % (prog, r.stdout, r.stderr)


def main():
    results = Results()
    try:
        if results.setup(install):
            results.run(test_install_holds_every_file)
            results.run(test_installed_wrenpro_starts_shows_help_and_loads_the_demo)
            for prog in PROGRAMS:
                results.run(test_help_and_version, prog)
                results.run(test_manual_has_no_warnings, prog)
    finally:
        shutil.rmtree(PREFIX, ignore_errors=True)
        shutil.rmtree(ELSEWHERE, ignore_errors=True)
    return results.finish()


if __name__ == "__main__":
    sys.exit(main())
