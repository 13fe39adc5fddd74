"""A system of the test's own in a private mount namespace: /run replaced by an
empty tmpfs, a system bus there, the real systemd-logind and polkitd on it.

logind acts on idle after `idle_seconds` with the harmless IdleAction=lock
(there are no sessions to lock) and handles no key, lid or VT, so nothing of
the machine changes; what it decides is read from its log. Needs root and the
right to make a mount namespace; the whole test process moves into it."""

import ctypes
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import dbus

import zbtools  # noqa: F401  (puts tests/support on the path)
from private_buses import LOGIND, POLKITD, SYSTEM_BUS, SystemServices, logind_conf  # noqa: F401

IDLE_ACTED = 'System idle. Will be locked now.'


def why_not():
    if os.geteuid() != 0:
        return 'needs root'
    for path in (LOGIND, POLKITD):
        if not Path(path).exists():
            return f'needs {path}'
    if subprocess.run(['unshare', '--mount', 'true'], capture_output=True).returncode != 0:
        return 'cannot make a mount namespace here'
    return None


class PrivateSystem(SystemServices):
    """owns: names of services that a test runs in place of the system's own
    (a display manager, say) and that root may then own and be sent to."""

    def __init__(self, idle_seconds, owns=()):
        self.idle_seconds = idle_seconds
        self.folder = Path(tempfile.mkdtemp(prefix='zb-private-system-'))
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(0x00020000) != 0:  # CLONE_NEWNS
            raise OSError(ctypes.get_errno(), 'unshare')
        subprocess.run(['mount', '--make-rprivate', '/'], check=True)
        subprocess.run(['mount', '-t', 'tmpfs', '-o', 'mode=0755', 'tmpfs', '/run'], check=True)
        self.logind_log = self.folder / 'logind.log'
        super().__init__(str(self.folder), logind_conf('lock', idle_seconds), owns=owns)

    def idle_hint(self):
        props = dbus.Interface(self.bus.get_object('org.freedesktop.login1', '/org/freedesktop/login1'),
                               'org.freedesktop.DBus.Properties')
        return bool(props.Get('org.freedesktop.login1.Manager', 'IdleHint'))

    def inhibitors(self, who='Zanbaruq'):
        """(what, mode, uid) of each lock of `who` that logind holds."""
        return sorted((str(i[0]), str(i[3]), int(i[4])) for i in self.manager.ListInhibitors() if str(i[1]) == who)

    def idle_actions(self):
        """How often logind has acted on idle so far."""
        return self.logind_log.read_text(errors='replace').count(IDLE_ACTED)

    def close(self):
        super().close()
        shutil.rmtree(self.folder)
