"""End to end: the Debian package.

Builds the package with `cpack -G DEB` from the build tree into a scratch
folder, and checks that it holds exactly what `cmake --install` puts under a
prefix (placed under /usr), that its dependencies were computed from the
shared libraries the programs and drivers use, and that the programs
unpacked from it (dpkg -x into a throw-away root) run on their own data.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results  # noqa: E402
from elfpaths import assert_no_build_paths  # noqa: E402

BIN = os.environ.get("WREN_BIN", "build/release")
SCRATCH = tempfile.mkdtemp(prefix="wrenpro-package-")
CLEAN_ENV = {k: v for k, v in os.environ.items() if not k.startswith("WREN")}
state = {}


def run(argv, **kw):
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120, **kw)
    assert r.returncode == 0, "%s: exit %d\n%s%s" % (" ".join(argv), r.returncode, r.stdout[-2000:], r.stderr[-2000:])
    return r.stdout


def files_under(root):
    found = set()
    for dirpath, _, names in os.walk(root):
        for n in names:
            found.add(os.path.relpath(os.path.join(dirpath, n), root))
    return found


def build_package():
    out = os.path.join(SCRATCH, "out")
    run(["cpack", "-G", "DEB", "-B", out, "--config", os.path.join(BIN, "CPackConfig.cmake")])
    debs = [f for f in os.listdir(out) if f.startswith("wrenpro_") and f.endswith(".deb")]
    assert len(debs) == 1, "cpack made %s" % debs
    state["deb"] = os.path.join(out, debs[0])


def test_package_holds_what_the_install_holds():
    prefix = os.path.join(SCRATCH, "prefix")
    run(["cmake", "--install", BIN, "--prefix", prefix])
    installed = files_under(prefix)
    listed = set()
    for line in run(["dpkg-deb", "-c", state["deb"]]).splitlines():
        fields = line.split()
        if fields[0].startswith("-"):   # regular files only; folders follow from them
            name = fields[5]
            assert name.startswith("./usr/"), "%s lies outside /usr" % name
            listed.add(name[len("./usr/"):])
    assert "bin/wrenpro" in listed and "lib/wrenpro/MIDIPORT.DRV" in listed, sorted(listed)
    assert listed == installed, "only in the package: %s; only in the install: %s" % (
        sorted(listed - installed), sorted(installed - listed))


def test_dependencies_come_from_the_shared_libraries():
    fields = run(["dpkg-deb", "-f", state["deb"], "Package", "Version", "Architecture", "Depends"])
    assert "Package: wrenpro" in fields and "Version: 4.0" in fields, fields
    depends = fields.split("Depends:", 1)[1]
    # wrenpro itself (libc6, libtermkey1), the synth (libfluidsynth), the
    # ALSA driver (libasound2) and the C1 driver (libltc): from the programs
    # and from the driver files alike.
    for lib in ("libc6", "libtermkey1", "libfluidsynth", "libasound2", "libltc"):
        assert lib in depends, "no %s in Depends: %s" % (lib, depends)
    assert "soundfont" in depends, "the synth's SoundFont is not asked for: %s" % depends


def test_unpacked_programs_run_on_their_data():
    root = os.path.join(SCRATCH, "root")
    run(["dpkg-deb", "-x", state["deb"], root])
    usr = os.path.join(root, "usr")
    first = run([os.path.join(usr, "bin/wrenpro"), "--version"], env=CLEAN_ENV).split("\n")[0]
    assert first.startswith("wrenpro "), first
    dump = run([os.path.join(usr, "bin/wrenconv"), "--dump", os.path.join(usr, "share/wrenpro/DEMO.WRK")],
               env=CLEAN_ENV, cwd=SCRATCH)
    assert "Drums" in dump, "the packaged demo song does not read back:\n%s" % dump[:500]
    # The driver files installed under the names the program loads are
    # stripped like the rest, and still hand out their driver image.
    for drv, entry in (("MIDIPORT.DRV", "wren_driver_image"), ("TIMER.DRV", "wren_driver_image"),
                       ("C1CAPI.DRV", "wren_capi")):
        path = os.path.join(usr, "lib/wrenpro", drv)
        assert ", stripped" in run(["file", path]), "%s is not stripped" % drv
        assert " " + entry + "\n" in run(["nm", "-D", "--defined-only", path]), "%s lost %s" % (drv, entry)
    # The JACK drivers find their client library in the unpacked folder,
    # and nothing of the build tree is named in any packaged file.
    ldd = run(["ldd", os.path.join(usr, "lib/wrenpro/midiport_jack.so")])
    assert os.path.join(usr, "lib/wrenpro/libwrenjack.so") in ldd, ldd
    assert_no_build_paths(usr)


def main():
    results = Results()
    try:
        if results.setup(build_package):
            results.run(test_package_holds_what_the_install_holds)
            results.run(test_dependencies_come_from_the_shared_libraries)
            results.run(test_unpacked_programs_run_on_their_data)
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
    return results.finish()


if __name__ == "__main__":
    sys.exit(main())
