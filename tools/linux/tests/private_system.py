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

from zbtools import bus_when_listening, stop, wait_until

LOGIND = Path('/lib/systemd/systemd-logind')
POLKITD = Path('/usr/lib/polkit-1/polkitd')
SYSTEM_BUS = 'unix:path=/run/dbus/system_bus_socket'
IDLE_ACTED = 'System idle. Will be locked now.'

_LOGIND_CONF = '''[Login]
IdleAction=lock
IdleActionSec={idle}
NAutoVTs=0
ReserveVT=0
HandlePowerKey=ignore
HandleSuspendKey=ignore
HandleHibernateKey=ignore
HandleLidSwitch=ignore
HandleLidSwitchExternalPower=ignore
HandleLidSwitchDocked=ignore
HandleRebootKey=ignore
'''


def why_not():
    if os.geteuid() != 0:
        return 'needs root'
    for path in (LOGIND, POLKITD):
        if not path.exists():
            return f'needs {path}'
    if subprocess.run(['unshare', '--mount', 'true'], capture_output=True).returncode != 0:
        return 'cannot make a mount namespace here'
    return None


_BUS_CONFIG = '''<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/system.conf</include>
  <policy user="root">{policy}
  </policy>
</busconfig>
'''


class PrivateSystem:
    """owns: names of services that a test runs in place of the system's own
    (a display manager, say) and that root may then own and be sent to."""

    def __init__(self, idle_seconds, owns=()):
        self.idle_seconds = idle_seconds
        self.processes = []
        self.folder = Path(tempfile.mkdtemp(prefix='zb-private-system-'))
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(0x00020000) != 0:  # CLONE_NEWNS
            raise OSError(ctypes.get_errno(), 'unshare')
        subprocess.run(['mount', '--make-rprivate', '/'], check=True)
        subprocess.run(['mount', '-t', 'tmpfs', '-o', 'mode=0755', 'tmpfs', '/run'], check=True)
        Path('/run/dbus').mkdir()
        Path('/run/systemd/logind.conf.d').mkdir(parents=True)
        Path('/run/systemd/logind.conf.d/zb-test.conf').write_text(_LOGIND_CONF.format(idle=idle_seconds))
        self.logind_log = self.folder / 'logind.log'

        config = self.folder / 'system-bus.conf'
        config.write_text(_BUS_CONFIG.format(policy=''.join(
            f'\n    <allow own="{name}"/>\n    <allow send_destination="{name}"/>' for name in owns)))
        self._start(['dbus-daemon', f'--config-file={config}', '--nofork', '--nopidfile'])
        self.bus = bus_when_listening(SYSTEM_BUS, 'the system bus')
        self._start([str(POLKITD), '--no-debug'])
        wait_until(lambda: self.bus.name_has_owner('org.freedesktop.PolicyKit1'), 'polkitd', timeout=15)
        self._start([str(LOGIND)], log=self.logind_log, SYSTEMD_LOG_TARGET='console', SYSTEMD_LOG_LEVEL='info',
                    SYSTEMD_LOG_COLOR='0')
        wait_until(lambda: self.bus.name_has_owner('org.freedesktop.login1'), 'systemd-logind', timeout=15)
        self.manager = dbus.Interface(self.bus.get_object('org.freedesktop.login1', '/org/freedesktop/login1'),
                                      'org.freedesktop.login1.Manager')

    def _start(self, argv, log=None, **env):
        out = open(log, 'w') if log else subprocess.DEVNULL
        self.processes.append(subprocess.Popen(argv, env={**os.environ, **env}, stdout=out, stderr=subprocess.STDOUT))
        if log:
            out.close()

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
        self.bus.close()
        for process in reversed(self.processes):
            stop(process)
        shutil.rmtree(self.folder)
