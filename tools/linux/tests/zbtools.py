"""Fixtures shared by the tool tests: private D-Bus daemons, dbusmock services,
bounded waits, and the paths of the tools under test."""

import os
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

import dbus
import dbusmock

# The runner every test module's main uses, so that CTest tells a skip from a pass.
sys.path.insert(0, str(Path(__file__).resolve().parents[3] / 'tests' / 'support'))
import unittest_main  # noqa: E402,F401
from private_buses import bus_address, bus_when_listening, open_bus_command, wait_until  # noqa: E402,F401

TOOLS_DIR = Path(os.environ['ZB_TOOLS_DIR'])
HELPERS_DIR = Path(os.environ['ZB_TEST_HELPERS_DIR'])
TEST_TOOLS_DIR = Path(os.environ['ZB_TEST_TOOLS_DIR'])

# Addresses that lead nowhere, so that a tool run without a private bus can
# never reach the machine's own buses.
NOWHERE = 'unix:path=/nonexistent/zanbaruq-test-bus'


class PrivateBus:
    """A dbus-daemon of our own, as a 'system' or 'session' bus."""

    def __init__(self, kind):
        self.kind = kind
        self._dir = tempfile.TemporaryDirectory(prefix=f'zb-{kind}-bus-')
        self._daemon = subprocess.Popen(open_bus_command(kind, self._dir.name), stdout=subprocess.PIPE, text=True)
        try:
            self.address = bus_address(self._daemon, f'dbus-daemon for the private {kind} bus')
        except RuntimeError:
            self._daemon.wait(5)
            raise
        self.connection = dbus.bus.BusConnection(self.address)
        self._mocks = []

    def env_name(self):
        return f'DBUS_{self.kind.upper()}_BUS_ADDRESS'

    def has_owner(self, name):
        return self.connection.name_has_owner(name)

    def spawn_mock(self, *args, log=None):
        """Runs python3-dbusmock on this bus; returns its process once the
        mocked name is owned. args: (--template NAME) or (NAME PATH IFACE).
        log: a file where the mock writes each call as it comes, before answering it."""
        env = dict(os.environ)
        env[self.env_name()] = self.address
        logging = ['--logfile', str(log)] if log else []
        argv = [sys.executable, '-m', 'dbusmock', '--system' if self.kind == 'system' else '--session', *logging,
                *args]
        process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL)
        self._mocks.append(process)
        if args[0] == '--template':
            name = {'logind': 'org.freedesktop.login1'}[args[1]]
        else:
            name = args[0]
        wait_until(lambda: process.poll() is not None or self.has_owner(name),
                   f'{name} on the {self.kind} bus', timeout=15)
        if process.poll() is not None:
            raise RuntimeError(f'dbusmock for {name} ended with status {process.returncode}')
        return process

    def mock_object(self, name, path):
        return dbus.Interface(self.connection.get_object(name, path), dbus_interface=dbusmock.MOCK_IFACE)

    def close(self):
        if self._dir is None:
            return
        for process in self._mocks:
            stop(process)
        self.connection.close()
        stop(self._daemon)
        self._daemon.stdout.close()
        self._dir.cleanup()
        self._dir = None


def stop(process, signo=signal.SIGTERM):
    if process.poll() is None:
        process.send_signal(signo)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(5)


def sleeper(test):
    """A process for a tool to wait for; killed and reaped at the end of test."""
    process = subprocess.Popen(['sleep', '600'])
    test.addCleanup(stop, process, signal.SIGKILL)
    return process


def end(process):
    """Ends and reaps a process, so that its pid no longer exists."""
    process.kill()
    process.wait(5)


def tool_env(**buses):
    """The environment for a tool: the given bus addresses, nowhere otherwise."""
    env = dict(os.environ)
    env['DBUS_SYSTEM_BUS_ADDRESS'] = buses.get('system', NOWHERE)
    env['DBUS_SESSION_BUS_ADDRESS'] = buses.get('session', NOWHERE)
    env.pop('PKEXEC_UID', None)
    return env


def one_line(text):
    """The text is exactly one line ending in a line feed."""
    return text.endswith('\n') and text.count('\n') == 1 and len(text) > 1
