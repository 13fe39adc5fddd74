"""D-Bus buses of a test's own, shared by the end-to-end, tool and package tests.

  open_bus_command(kind, folder, socket_dir=None)   a bus anyone may use, starting no services
  bus_address(process, what)                        the address such a bus printed
  bus_when_listening(address, what)                 a connection once its daemon accepts one
  SystemServices(log_dir, logind_conf, ...)         the system bus, polkitd and systemd-logind

SystemServices runs the real daemons at the system's own addresses, so the caller must first
have given the process a /run of its own (a private mount namespace or a throwaway root)."""

import os
import subprocess
import time

SYSTEM_BUS = "unix:path=/run/dbus/system_bus_socket"
LOGIND = "/lib/systemd/systemd-logind"
POLKITD = "/usr/lib/polkit-1/polkitd"

# Anyone may own any name and talk to anyone; nothing is started on demand, so only the
# services a test starts itself are there.
_OPEN_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{kind}</type>
  <listen>unix:dir={dir}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# The system's own policy, with names that root may also own and be sent to (services a test
# runs in place of the system's own).
_SYSTEM_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/system.conf</include>
  <policy user="root">{policy}
  </policy>
</busconfig>
"""

# systemd-logind that handles no key, lid or terminal of the machine; the idle action is the
# caller's.
_LOGIND_CONF = """[Login]
{idle}NAutoVTs=0
ReserveVT=0
HandlePowerKey=ignore
HandleSuspendKey=ignore
HandleHibernateKey=ignore
HandleLidSwitch=ignore
HandleLidSwitchExternalPower=ignore
HandleLidSwitchDocked=ignore
HandleRebootKey=ignore
"""


def wait_until(predicate, what, timeout=5.0):
    """Polls predicate until it returns something true, and returns that; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.02)


def open_bus_command(kind, folder, socket_dir=None):
    """Writes the configuration of an open bus of `kind` ('session' or 'system') into folder and
    returns the dbus-daemon command line that runs it and prints its address first. The socket
    goes into socket_dir (default: folder), whose path must be short."""
    config = os.path.join(folder, "bus.conf")
    with open(config, "w") as f:
        f.write(_OPEN_BUS_CONFIG.format(kind=kind, dir=socket_dir or folder))
    return ["dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config, "--print-address=1"]


def bus_address(process, what):
    """The address that a dbus-daemon run with --print-address=1 prints on its first line."""
    line = process.stdout.readline()
    address = (line.decode() if isinstance(line, bytes) else line).strip()
    if not address:
        raise RuntimeError(f"{what} did not start")
    return address


def bus_when_listening(address, what, timeout=15.0):
    """A connection to the bus at address once its daemon accepts one: a daemon's socket file
    is there a moment before it listens, and a busy machine stretches that moment."""
    import dbus

    def connection():
        try:
            return dbus.bus.BusConnection(address)
        except dbus.exceptions.DBusException:
            return None
    return wait_until(connection, what, timeout=timeout)


def logind_conf(idle_action="ignore", idle_seconds=None):
    idle = f"IdleAction={idle_action}\n"
    if idle_seconds is not None:
        idle += f"IdleActionSec={idle_seconds}\n"
    return _LOGIND_CONF.format(idle=idle)


class SystemServices:
    """The system bus at its usual address, the real polkitd and systemd-logind on it, each
    writing its output to <log_dir>/<name>.log.

    system_conf: run the bus with the system's own configuration (which lets it start the
    system services installed on the machine); otherwise with that policy plus `owns`, names of
    services a test runs in place of the system's own, which root may then own and be sent to."""

    def __init__(self, log_dir, logind_conf_text, system_conf=False, owns=()):
        import dbus
        self.processes = []
        self.log_dir = log_dir
        os.makedirs("/run/dbus")
        os.makedirs("/run/systemd/logind.conf.d")
        with open("/run/systemd/logind.conf.d/zb-test.conf", "w") as f:
            f.write(logind_conf_text)
        if system_conf:
            bus = ["dbus-daemon", "--system", "--nofork", "--nopidfile"]
        else:
            config = os.path.join(log_dir, "system-bus.conf")
            with open(config, "w") as f:
                f.write(_SYSTEM_BUS_CONFIG.format(policy="".join(
                    f'\n    <allow own="{name}"/>\n    <allow send_destination="{name}"/>' for name in owns)))
            bus = ["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"]
        try:
            self._start("dbus-daemon", bus)
            self.bus = bus_when_listening(SYSTEM_BUS, "the system bus")
            self._start("polkitd", [POLKITD, "--no-debug"])
            wait_until(lambda: self.bus.name_has_owner("org.freedesktop.PolicyKit1"), "polkitd", timeout=15)
            self._start("logind", [LOGIND], SYSTEMD_LOG_TARGET="console", SYSTEMD_LOG_LEVEL="info",
                        SYSTEMD_LOG_COLOR="0")
            wait_until(lambda: self.bus.name_has_owner("org.freedesktop.login1"), "systemd-logind", timeout=15)
        except BaseException:
            self.close()
            raise
        self.manager = dbus.Interface(self.bus.get_object("org.freedesktop.login1", "/org/freedesktop/login1"),
                                      "org.freedesktop.login1.Manager")

    def log(self, name):
        return os.path.join(self.log_dir, name + ".log")

    def _start(self, name, argv, **env):
        with open(self.log(name), "w") as out:
            self.processes.append(subprocess.Popen(argv, env={**os.environ, **env}, stdout=out,
                                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL))

    def close(self):
        if getattr(self, "bus", None) is not None:
            self.bus.close()
            self.bus = None
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes = []
