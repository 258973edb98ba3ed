"""The fuzz tests take their running time from WREN_FUZZ_SECONDS when they
run, not when the build was configured: each fuzz test's command, as the
test list holds it, is run here with a short time in the environment, and
the target must report that time."""

import json
import os
import re
import subprocess
import sys

BIN = os.environ["WREN_BIN"]
SECONDS = "0.25"


def fuzz_tests():
    out = subprocess.run(["ctest", "--test-dir", BIN, "--show-only=json-v1", "-R", r"^fuzz\."],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)["tests"]


def prop(test, name, default):
    for p in test.get("properties", []):
        if p["name"] == name:
            return p["value"]
    return default


def environment(test):
    env = dict(os.environ)
    env.update(item.split("=", 1) for item in prop(test, "ENVIRONMENT", []))
    env["WREN_FUZZ_SECONDS"] = SECONDS
    return env


def main():
    failures = []
    tests = fuzz_tests()
    if not tests:
        failures.append("no fuzz tests in the test list")
    for test in tests:
        p = subprocess.run(test["command"], env=environment(test), cwd=prop(test, "WORKING_DIRECTORY", BIN),
                           capture_output=True, text=True, timeout=120)
        report = re.search(r"(\d+) inputs in (\S+) s, no crash", p.stdout)
        if p.returncode != 0 or not report:
            failures.append("%s: exit %d, output %r" % (test["name"], p.returncode, p.stdout[-200:]))
        elif report.group(2) != SECONDS or int(report.group(1)) == 0:
            failures.append("%s ran for %s s with %s inputs, not %s s" %
                            (test["name"], report.group(2), report.group(1), SECONDS))
    for f in failures:
        print("FAIL:", f)
    print("%d fuzz tests, %d failures" % (len(tests), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
