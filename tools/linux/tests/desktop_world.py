"""A private desktop for the idle managers: an X server, a session bus, the
system bus it is given (else none), HOME and the XDG folders in a temporary folder,
and the daemons started in it; caffeinate run in it as the program runs it."""

import ctypes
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

# X-Resource (libXRes): which client holds what in the X server.
_x11 = ctypes.CDLL('libX11.so.6')
_xres = ctypes.CDLL('libXRes.so.1')
_XRES_CLIENT_ID_PID_MASK = 2


class _ClientIdSpec(ctypes.Structure):
    _fields_ = [('client', ctypes.c_ulong), ('mask', ctypes.c_uint)]


class _ClientIdValue(ctypes.Structure):
    _fields_ = [('client_id', _ClientIdSpec), ('length', ctypes.c_long), ('value', ctypes.c_void_p)]


class _ResourceType(ctypes.Structure):
    _fields_ = [('resource_type', ctypes.c_ulong), ('count', ctypes.c_uint)]


_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XFree.argtypes = [ctypes.c_void_p]
_xres.XResQueryClientIds.argtypes = [ctypes.c_void_p, ctypes.c_long, ctypes.POINTER(_ClientIdSpec),
                                     ctypes.POINTER(ctypes.c_long), ctypes.POINTER(ctypes.POINTER(_ClientIdValue))]
_xres.XResGetClientPid.restype = ctypes.c_int
_xres.XResGetClientPid.argtypes = [ctypes.POINTER(_ClientIdValue)]
_xres.XResClientIdsDestroy.argtypes = [ctypes.c_long, ctypes.POINTER(_ClientIdValue)]
_xres.XResQueryClientResources.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_int),
                                           ctypes.POINTER(ctypes.POINTER(_ResourceType))]
# A client that leaves while it is looked at is an X error, which Xlib's own handler makes fatal.
_ignore_x_error = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
_x11.XSetErrorHandler(_ignore_x_error)


def holds_saver_suspension(display_name, pid):
    """Whether the X client of process pid has suspended the X server's screen saver
    (XScreenSaverSuspend): the server keeps each suspension as a resource of its client."""
    display = _x11.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError(f'cannot open {display_name}')
    try:
        # the server names its resource types with atoms
        suspension = _x11.XInternAtom(display, b'SaverSuspend', False)
        every_client = _ClientIdSpec(0, _XRES_CLIENT_ID_PID_MASK)
        count, ids = ctypes.c_long(), ctypes.POINTER(_ClientIdValue)()
        if _xres.XResQueryClientIds(display, 1, ctypes.byref(every_client), ctypes.byref(count),
                                    ctypes.byref(ids)) != 0:  # Success
            raise RuntimeError(f'{display_name} does not tell its clients (X-Resource 1.2)')
        try:
            clients = [ids[i].client_id.client for i in range(count.value) if _xres.XResGetClientPid(ids[i]) == pid]
        finally:
            _xres.XResClientIdsDestroy(count, ids)
        for client in clients:
            kinds, types = ctypes.c_int(), ctypes.POINTER(_ResourceType)()
            if not _xres.XResQueryClientResources(display, client, ctypes.byref(kinds), ctypes.byref(types)):
                continue
            try:
                if any(types[i].resource_type == suspension and types[i].count for i in range(kinds.value)):
                    return True
            finally:
                _x11.XFree(types)
        return False
    finally:
        _x11.XCloseDisplay(display)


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

    def screen_saver_suspended_by(self, process):
        """Whether process has suspended this desktop's X screen saver: what caffeinate -d takes last."""
        return holds_saver_suspension(self.x.name, process.pid)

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
