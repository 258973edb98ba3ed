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
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results, Tmux  # noqa: E402
from elfpaths import assert_no_build_paths  # noqa: E402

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
    # Found there because the installed files look beside themselves, not
    # because they still name the build tree.
    assert_no_build_paths(PREFIX)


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


def installed_tmux(argv, home):
    """The installed wrenpro in tmux with nothing of this project's environment."""
    saved = dict(os.environ)
    os.environ.clear()
    os.environ.update(CLEAN_ENV)
    try:
        return Tmux(argv, env={"HOME": home, "TMPDIR": home}, cwd=home)
    finally:
        os.environ.clear()
        os.environ.update(saved)


def read_only_install():
    """Makes the install read-only, as under /usr: a read-only bind mount
    for root (who may write any folder), the write bits off otherwise.
    Returns the function that undoes it."""
    if os.geteuid() == 0:
        subprocess.run(["mount", "--bind", PREFIX, PREFIX], check=True)
        subprocess.run(["mount", "-o", "remount,bind,ro", PREFIX], check=True)

        def unmount():
            # The tmux server of the last run may still be going away.
            for _ in range(50):
                if subprocess.run(["umount", PREFIX], stderr=subprocess.DEVNULL).returncode == 0:
                    return
                time.sleep(0.1)
            subprocess.run(["umount", PREFIX], check=True)
        return unmount
    for root, dirs, files in os.walk(PREFIX):
        for n in dirs + files:
            os.chmod(os.path.join(root, n), 0o555)
    os.chmod(PREFIX, 0o555)

    def undo():
        os.chmod(PREFIX, 0o755)
        for root, dirs, files in os.walk(PREFIX):
            for n in dirs + files:
                os.chmod(os.path.join(root, n), 0o755)
    return undo


def highlight(screen):
    for line in screen.split("\n"):
        if "Highlighted Foreground:" in line:
            return line.split(":", 1)[1].strip()
    return None


def test_setup_of_a_read_only_install_saves_into_the_users_folder():
    # The installed sample settings and driver cannot be replaced: the setup
    # writes ORBITA.INI and the MIDI driver with its changed parameter into
    # ~/.config/wrenpro, the install stays as it was, and the next start
    # uses the user's files.
    home = tempfile.mkdtemp(prefix="wrenpro-home-")
    exe = os.path.join(PREFIX, "bin/wrenpro")
    sample = open(os.path.join(PREFIX, "share/wrenpro/ORBITA.INI")).read()
    driver = open(os.path.join(PREFIX, "lib/wrenpro/MIDIPORT.DRV"), "rb").read()
    undo = read_only_install()
    try:
        with installed_tmux([exe, "-S"], home) as t:
            t.wait_for("Wrenfold Configuration Setup")
            t.type("1")
            s = t.wait_for("Highlighted Foreground:")
            before = highlight(s)
            t.send("Down", "+")               # the next highlight colour of the menus
            s = t.wait_for(lambda s: highlight(s) not in (None, before))
            after = highlight(s)
            t.send("Enter")
            t.wait_for("Please press the number/letter")
            t.type("3")
            t.wait_for("Built-in synth")
            t.type("150")                     # Gain (x100)
            t.send("Enter")
            t.wait_for("Please press the number/letter")
            t.type("s")
            own = os.path.join(home, ".config", "wrenpro")
            t.wait_for(lambda s: os.path.exists(os.path.join(own, "MIDIPORT.DRV")))
            s = t.text()
            assert "Error writing" not in s, s
            t.type("q")
            t.wait_dead()
        assert open(os.path.join(PREFIX, "share/wrenpro/ORBITA.INI")).read() == sample
        assert open(os.path.join(PREFIX, "lib/wrenpro/MIDIPORT.DRV"), "rb").read() == driver
        mine = open(os.path.join(own, "ORBITA.INI")).read()
        pulldown = [l for l in sample.splitlines() if l.startswith("PullDown=")][0]
        assert "PullDown=" in mine and pulldown not in mine, mine
        assert [l for l in sample.splitlines() if l.startswith(";")][0] in mine, mine   # comments stay
        with installed_tmux([exe, "-S"], home) as t:
            t.wait_for("Wrenfold Configuration Setup")
            t.type("1")
            t.wait_for("Highlighted Foreground: " + after)
            t.send("Enter")
            t.type("3")
            s = t.wait_for("Gain (x100)")
            line = [l for l in s.split("\n") if "Gain (x100)" in l][0]
            assert "150" in line, s
            t.send("Escape")
            t.wait_for("Please press the number/letter")
            t.type("q")
            t.wait_dead()
    finally:
        undo()
        shutil.rmtree(home, ignore_errors=True)


def main():
    results = Results()
    try:
        if results.setup(install):
            results.run(test_install_holds_every_file)
            results.run(test_installed_wrenpro_starts_shows_help_and_loads_the_demo)
            for prog in PROGRAMS:
                results.run(test_help_and_version, prog)
                results.run(test_manual_has_no_warnings, prog)
            results.run(test_setup_of_a_read_only_install_saves_into_the_users_folder)
    finally:
        shutil.rmtree(PREFIX, ignore_errors=True)
        shutil.rmtree(ELSEWHERE, ignore_errors=True)
    return results.finish()


if __name__ == "__main__":
    sys.exit(main())
