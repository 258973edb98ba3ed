"""Lists and runs the cases of one end-to-end script, so that the test list
holds one entry per case: they then run side by side and a failure names
its case.

    cases.py SCRIPT --list    the ids of the script's cases, one a line
    cases.py SCRIPT ID        runs that one case (and the setup steps)

A script whose cases share something machine-wide (a system daemon's bus
name, a server slot) says so with a line RESOURCE_LOCK = "NAME": the list
then begins with "@lock NAME" and its cases run one at a time.

A script that runs its cases through tmuxharness.Results is split into
them; a script that does not (one check from top to bottom) is one case,
named "all", and is run whole.  The list is made when the build is
configured, and the build configures again when a script changes, so a
case added to a script's main() is in the list with no other change."""

import contextlib
import os
import re
import runpy
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmuxharness import Results  # noqa: E402

WHOLE = "all"


def split(script):
    with open(script) as f:
        return "Results()" in f.read()


def resource_lock(script):
    with open(script) as f:
        m = re.search(r'^RESOURCE_LOCK = "([A-Za-z0-9_-]+)"', f.read(), re.M)
    return m.group(1) if m else None


def run_script(script):
    """Runs the script as its own main program; returns its exit status."""
    sys.argv = [script]
    try:
        runpy.run_path(script, run_name="__main__")
    except SystemExit as e:
        if e.code is None:
            return 0
        return e.code if isinstance(e.code, int) else 1
    return 0


def main():
    if len(sys.argv) != 3:
        print("usage: cases.py SCRIPT --list|ID", file=sys.stderr)
        return 2
    script, what = sys.argv[1], sys.argv[2]
    if what == "--list":
        lock = resource_lock(script)
        if lock:
            print("@lock " + lock)
        if not split(script):
            print(WHOLE)
            return 0
        Results.mode = "list"
        # Only the ids go out: whatever the script prints is left out.
        with open(os.devnull, "w") as quiet, contextlib.redirect_stdout(quiet):
            status = run_script(script)
        if status or not Results.listed:
            print("cases.py: %s lists no cases (status %s)" % (script, status), file=sys.stderr)
            return 1
        print("\n".join(Results.listed))
        return 0
    if what == WHOLE and not split(script):
        return run_script(script)
    Results.mode, Results.chosen = "one", what
    status = run_script(script)
    matched = sum(r.matched for r in Results.made)
    failed = sum(r.failed for r in Results.made)
    if matched != 1:
        print("FAIL: %s runs %d cases named %s" % (os.path.basename(script), matched, what))
        return 1
    return 1 if failed or status else 0


if __name__ == "__main__":
    sys.exit(main())
