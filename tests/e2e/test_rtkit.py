"""End to end: real-time priority through rtkit for a user without rights.

A user on a stock desktop may not raise a thread to SCHED_FIFO; the desktop
grants round-robin priority through rtkit instead.  This test runs the real
daemons: a system D-Bus of its own (a private socket, so a machine's own
bus is never touched), polkitd with a rule that grants the RealtimeKit1
actions to the test user (as a desktop grants them to the active session)
and Debian's rtkit-daemon.  wrenpro then runs as that ordinary user, with no
real-time limits, and the test reads the policy of its timer and MIDI input
threads from /proc.  Starting the daemons and switching user need root: as
any other user the test fails, it is not skipped.
"""
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxharness import Results, Tmux, program  # noqa: E402
from test_wrenpro import ready  # noqa: E402

USER = "wrenrt"
# The cases start the system bus, polkitd and rtkit-daemon under their
# machine-wide names: one at a time.
RESOURCE_LOCK = "rtkit"
SCHED_RR = 2
RULES_DIR = "/etc/polkit-1/rules.d"

BUS_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
"""

RULE = """polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.freedesktop.RealtimeKit1.") == 0 && subject.user == "%s")
        return polkit.Result.YES;
});
"""


def user_processes(uid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.stat("/proc/" + entry).st_uid == uid:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def need(path):
    if not os.path.exists(path):
        raise AssertionError("%s is missing: tools/deps.sh installs it" % path)


class Desktop:
    """A system bus with polkitd and rtkit-daemon on it, and a test user."""

    def __init__(self, grant):
        if os.geteuid() != 0:
            raise AssertionError("starting a system bus, polkitd and rtkit-daemon needs root")
        for p in ("/usr/bin/dbus-daemon", "/usr/lib/polkit-1/polkitd", "/usr/libexec/rtkit-daemon"):
            need(p)
        self.dir = tempfile.mkdtemp(prefix="wrenpro-rtkit-")
        os.chmod(self.dir, 0o755)
        self.procs = []
        self.rule = None
        self.made_user = False
        self.bus_pid = None
        try:
            self.start(grant)
        except BaseException:
            # What did start is stopped again: a daemon that cannot start
            # must not leave the bus and polkitd behind.
            self.close()
            raise

    def start(self, grant):
        try:
            pwd.getpwnam(USER)
        except KeyError:
            subprocess.run(["useradd", "-M", "-s", "/bin/sh", USER], check=True)
            self.made_user = True
        entry = pwd.getpwnam(USER)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid
        self.socket = os.path.join(self.dir, "system_bus_socket")
        self.address = "unix:path=" + self.socket
        conf = os.path.join(self.dir, "bus.conf")
        with open(conf, "w") as f:
            f.write(BUS_CONF % self.socket)
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        out = subprocess.run(["dbus-daemon", "--config-file=" + conf, "--fork", "--print-pid"],
                             stdout=subprocess.PIPE, text=True, check=True)
        self.bus_pid = int(out.stdout.split()[0])
        if grant:
            self.rule = os.path.join(RULES_DIR, "90-wrenpro-test-%d.rules" % os.getpid())
            os.makedirs(RULES_DIR, exist_ok=True)
            with open(self.rule, "w") as f:
                f.write(RULE % USER)
        self.procs.append(subprocess.Popen(["/usr/lib/polkit-1/polkitd", "--no-debug"], env=env,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
        self.wait_name("org.freedesktop.PolicyKit1", env)
        # rtkit limits its own file sizes to 0, so its log must not be a file.
        self.procs.append(subprocess.Popen(["/usr/libexec/rtkit-daemon"], env=env, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.wait_name("org.freedesktop.RealtimeKit1", env)

    def wait_name(self, name, env, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            r = subprocess.run(["dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                "string:" + name], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True)
            if "boolean true" in r.stdout:
                return
            for p in self.procs:
                if p.poll() is not None:
                    raise AssertionError("%s ended with status %d" % (p.args[0], p.returncode))
            time.sleep(0.05)
        raise AssertionError("%s did not appear on the bus" % name)

    def close(self):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        if self.bus_pid:
            try:
                os.kill(self.bus_pid, 15)
            except ProcessLookupError:
                pass
        if self.rule:
            os.unlink(self.rule)
        if self.made_user:
            # The program may still be ending after its terminal went away.
            end = time.monotonic() + 5
            while time.monotonic() < end and user_processes(self.uid):
                time.sleep(0.05)
            subprocess.run(["userdel", USER], check=False)
        shutil.rmtree(self.dir, ignore_errors=True)


class UserRig:
    """wrenpro, its drivers and a home folder the test user may use."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.dir = os.path.join(desktop.dir, "home")
        os.mkdir(self.dir)
        drivers = os.path.join(self.dir, "drivers")
        os.mkdir(drivers)
        bin_dir = os.environ.get("WREN_BIN", "build/release")
        shutil.copy(os.path.join(bin_dir, "drivers", "midiport_loop.so"), os.path.join(drivers, "MIDIPORT.DRV"))
        shutil.copy(os.path.join(bin_dir, "drivers", "timer_posix.so"), os.path.join(drivers, "TIMER.DRV"))
        # The build tree may sit where the test user cannot read (root's
        # home): the program runs from a copy.
        self.program = os.path.join(self.dir, "wrenpro")
        shutil.copy(program("wrenpro"), self.program)
        self.fifo = os.path.join(self.dir, "midi.fifo")
        self.env = {"WREN_DRIVER_DIR": drivers, "WREN_LOOP_LOG": os.path.join(self.dir, "midi.log"),
                    "WREN_LOOP_FIFO": self.fifo, "HOME": self.dir,
                    "DBUS_SYSTEM_BUS_ADDRESS": desktop.address}
        for root, dirs, files in os.walk(self.dir):
            for name in dirs + files:
                os.chown(os.path.join(root, name), desktop.uid, desktop.gid)
        os.chown(self.dir, desktop.uid, desktop.gid)

    def start(self):
        argv = ["setpriv", "--reuid=%d" % self.desktop.uid, "--regid=%d" % self.desktop.gid, "--clear-groups",
                "--", self.program]
        return Tmux(argv, env=self.env, cwd=self.dir)

    def pid(self, timeout=5.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    with open("/proc/%s/comm" % entry) as f:
                        comm = f.read().strip()
                    if comm == "wrenpro" and os.stat("/proc/" + entry).st_uid == self.desktop.uid:
                        return int(entry)
                except OSError:
                    continue
            time.sleep(0.05)
        raise AssertionError("wrenpro is not running as %s" % USER)


def thread_policies(pid):
    """Thread name -> (scheduling policy, real-time priority)."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                name = f.read().strip()
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # After the name: state is field 3, rt_priority 40, policy 41.
        out[name] = (int(fields[41 - 3]), int(fields[40 - 3]))
    return out


def wait_policy(pid, name, policy, timeout=5.0):
    end = time.monotonic() + timeout
    seen = None
    while time.monotonic() < end:
        seen = thread_policies(pid).get(name)
        if seen and seen[0] == policy:
            return seen
        time.sleep(0.05)
    raise AssertionError("thread %s has policy %s, not %d" % (name, seen, policy))


def test_rtkit_gives_the_timer_and_input_threads_round_robin_priority():
    desktop = Desktop(grant=True)
    try:
        rig = UserRig(desktop)
        with rig.start() as t:
            ready(t)
            s = t.wait_for("through rtkit")
            assert "Timer runs at real-time priority through rtkit" in s.split("\n")[24], s
            pid = rig.pid()
            _, prio = wait_policy(pid, "wren-timer", SCHED_RR)
            assert prio == 20, prio            # rtkit's highest priority
            # The loop driver's input thread is seen when input first comes.
            with open(rig.fifo, "w") as f:
                f.write("0 90 3c 40\n")
            _, prio = wait_policy(pid, "wren-loop-in", SCHED_RR)
            assert prio == 19, prio            # just below the timer
    finally:
        desktop.close()


def test_without_the_desktops_grant_the_timer_runs_at_normal_priority_and_says_so():
    desktop = Desktop(grant=False)
    try:
        rig = UserRig(desktop)
        with rig.start() as t:
            ready(t)
            s = t.wait_for("without real-time priority")
            assert "Timer runs without real-time priority; timing may be uneven" in s.split("\n")[24], s
            policies = thread_policies(rig.pid())
            assert policies["wren-timer"][0] == 0, policies
    finally:
        desktop.close()


def main():
    r = Results()
    for test in (test_rtkit_gives_the_timer_and_input_threads_round_robin_priority,
                 test_without_the_desktops_grant_the_timer_runs_at_normal_priority_and_says_so):
        r.run(test)
    return r.finish()


if __name__ == "__main__":
    sys.exit(main())
