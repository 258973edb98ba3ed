"""The library search paths that ELF files carry (readelf -d), for the
install and package tests: an installed file looks only beside itself."""
import os
import subprocess


def files_under(root):
    for dirpath, _, names in os.walk(root):
        for n in names:
            yield os.path.relpath(os.path.join(dirpath, n), root)


def search_paths(path):
    """The RUNPATH and RPATH entries of an ELF file (readelf -d), or None
    for a file that is not ELF."""
    r = subprocess.run(["readelf", "-d", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        return None
    found = []
    for line in r.stdout.splitlines():
        if "(RUNPATH)" in line or "(RPATH)" in line:
            found.append(line.split("[", 1)[1].rsplit("]", 1)[0])
    return found


def assert_no_build_paths(root):
    """Every program and driver file under root looks for libraries only
    beside itself ($ORIGIN), never in the build tree."""
    checked = 0
    for rel in sorted(files_under(root)):
        paths = search_paths(os.path.join(root, rel))
        if paths is None:
            continue
        checked += 1
        for p in paths:
            assert p == "$ORIGIN", "%s searches %s" % (rel, p)
    assert checked >= 10, "only %d ELF files under %s" % (checked, root)
    jack = search_paths(os.path.join(root, "lib/wrenpro/midiport_jack.so"))
    assert jack == ["$ORIGIN"], jack
