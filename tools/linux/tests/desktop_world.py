"""A private desktop for the idle managers: an X server, a session bus, the
system bus it is given (else none), HOME and the XDG folders in a temporary folder,
and the daemons started in it; caffeinate run in it as the program runs it."""

import os
import signal
import subprocess
import tempfile
from pathlib import Path

import dbus

from xdisplay import XServer
from zbtools import TOOLS_DIR, PrivateBus

CAFFEINATE = str(TOOLS_DIR / 'caffeinate')
KEEP_AWAKE = ['-d', '-i', '-m', '-s', '-u']


class Desktop:
    def __init__(self, saver_seconds=0, system_address=None):
        self._home = tempfile.TemporaryDirectory(prefix='zb-desktop-')
        self.home = Path(self._home.name)
        self.x = XServer(saver_seconds)
        self.session = PrivateBus('session')
        self.processes = []
        runtime = self.home / 'runtime'
        runtime.mkdir(mode=0o700)
        self.env = {
            'PATH': os.environ.get('PATH', '/usr/bin:/bin'),
            'HOME': str(self.home),
            'XDG_CONFIG_HOME': str(self.home / '.config'),
            'XDG_DATA_HOME': str(self.home / '.local/share'),
            'XDG_CACHE_HOME': str(self.home / '.cache'),
            'XDG_RUNTIME_DIR': str(runtime),
            'DISPLAY': self.x.name,
            'DBUS_SESSION_BUS_ADDRESS': self.session.address,
            'DBUS_SYSTEM_BUS_ADDRESS': system_address or 'unix:path=/nonexistent/zb-bus',
            'LANG': 'C.UTF-8',
            'NO_AT_BRIDGE': '1',
            'GSETTINGS_BACKEND': 'keyfile',
        }
        for key in ('ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS'):
            if key in os.environ:
                self.env[key] = os.environ[key]

    def spawn(self, argv, log=None, **env):
        """A daemon of this desktop; its output goes to log (a file in HOME) or nowhere."""
        out = open(self.home / log, 'w') if log else subprocess.DEVNULL
        process = subprocess.Popen(argv, env={**self.env, **env}, stdout=out, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        if log:
            out.close()
        self.processes.append(process)
        return process

    def gsettings(self, *settings):
        """(schema, key, value) each, through gsettings itself: a schema or key that is
        not there fails here rather than leaving a daemon on its defaults."""
        for schema, key, value in settings:
            subprocess.run(['gsettings', 'set', schema, key, value], env=self.env, check=True)

    def call(self, name, path, interface, method, *args):
        """A method call on the session bus; its answer, or None when it failed."""
        try:
            proxy = self.session.connection.get_object(name, path, introspect=False)
            return proxy.get_dbus_method(method, interface)(*args, timeout=10)
        except dbus.DBusException:
            return None

    def log(self, name):
        path = self.home / name
        return path.read_text(errors='replace') if path.exists() else ''

    def caffeinate(self, watched_pid, flags=KEEP_AWAKE, **env):
        """caffeinate as the program starts it; its messages are read with communicate()."""
        process = subprocess.Popen([CAFFEINATE, *flags, '-w', str(watched_pid)], env={**self.env, **env},
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.processes.append(process)
        return process

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except (ProcessLookupError, PermissionError):
                    process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait(5)
        self.session.close()
        self.x.close()
        self._home.cleanup()
