"""An X server of the test's own (Xvfb) and what its screen saver is doing,
read through the MIT-SCREEN-SAVER extension (libXss) and core requests."""

import ctypes
import os
import subprocess
import time

_x11 = ctypes.CDLL('libX11.so.6')
_xss = ctypes.CDLL('libXss.so.1')
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XGetScreenSaver.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 4
_xss.XScreenSaverAllocInfo.restype = ctypes.c_void_p
_xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]


class _Info(ctypes.Structure):
    _fields_ = [('window', ctypes.c_ulong), ('state', ctypes.c_int), ('kind', ctypes.c_int),
                ('til_or_since', ctypes.c_ulong), ('idle', ctypes.c_ulong), ('event_mask', ctypes.c_ulong)]


SAVER_STATES = {0: 'off', 1: 'on', 2: 'cycle', 3: 'disabled'}


class XServer:
    """Xvfb on a display number it picks itself; its own screen saver set to
    blank after `saver_seconds` of no input (0: never)."""

    def __init__(self, saver_seconds=0):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write), '-screen', '0', '640x480x24', '-nolisten', 'tcp', '-noreset'],
            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.process.wait(5)
            raise RuntimeError('Xvfb did not start')
        self.name = f':{number}'
        self._display = _x11.XOpenDisplay(self.name.encode())
        if not self._display:
            raise RuntimeError(f'cannot open {self.name}')
        self.xset('s', str(saver_seconds), '0')

    def xset(self, *args):
        subprocess.run(['xset', '-display', self.name, *args], check=True)

    def saver(self):
        """(state, idle ms) of the server's own screen saver."""
        info = _xss.XScreenSaverAllocInfo()
        try:
            if not _xss.XScreenSaverQueryInfo(self._display, _x11.XDefaultRootWindow(self._display), info):
                raise RuntimeError('no MIT-SCREEN-SAVER extension')
            data = _Info.from_address(info)
            return SAVER_STATES.get(data.state, str(data.state)), data.idle
        finally:
            _x11.XFree(ctypes.c_void_p(info))

    def blanked(self):
        return self.saver()[0] == 'on'

    def saver_timeout(self):
        """The server's screen-saver timeout in seconds, as set by xset or a power manager."""
        values = [ctypes.c_int() for _ in range(4)]
        _x11.XGetScreenSaver(self._display, *[ctypes.byref(v) for v in values])
        return values[0].value

    def wake(self):
        """Ends a blanked screen and restarts the idle time, as input would."""
        self.xset('s', 'reset')

    def close(self):
        if self.process.poll() is None:
            if self._display:
                _x11.XCloseDisplay(self._display)
                self._display = None
            self.process.terminate()
            self.process.wait(10)
        elif self._display:
            self._display = None  # the server is gone: closing would only raise an I/O error


def watch(predicate, seconds, step=0.2):
    """Polls predicate for seconds; returns the time it first held, or None."""
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        if predicate():
            return time.monotonic() - start
        time.sleep(step)
    return None
