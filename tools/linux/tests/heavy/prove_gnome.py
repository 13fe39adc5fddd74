"""GNOME (gnome-session and GNOME Shell on X11, under Xvfb) against keep-awake:
the session goes idle after org.gnome.desktop.session idle-delay and GNOME
Shell then activates its screen shield (org.gnome.ScreenSaver.GetActive).
Prints what it saw; run by scripts/prove-heavy-desktops."""

import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from desktop_world import Desktop  # noqa: E402
from private_system import SYSTEM_BUS, PrivateSystem, why_not  # noqa: E402
from xdisplay import watch  # noqa: E402

IDLE = 10
MARGIN = 20


def main():
    reason = why_not()
    if reason:
        sys.exit(f'prove_gnome: {reason}')
    system = PrivateSystem(idle_seconds=3600)
    d = Desktop(system_address=SYSTEM_BUS)
    try:
        keyfile = d.home / '.config/glib-2.0/settings/keyfile'
        keyfile.parent.mkdir(parents=True)
        keyfile.write_text(f'[org/gnome/desktop/session]\nidle-delay=uint32 {IDLE}\n'
                           '[org/gnome/desktop/screensaver]\nlock-enabled=false\nidle-activation-enabled=true\n')
        d.spawn(['gnome-session', '--session=gnome-xorg', '--disable-acceleration-check'], log='gnome-session.log',
                XDG_SESSION_TYPE='x11', XDG_CURRENT_DESKTOP='GNOME', XDG_SESSION_DESKTOP='gnome-xorg',
                LIBGL_ALWAYS_SOFTWARE='1')

        def call(name, path, iface, method):
            r = subprocess.run(['busctl', '--address', d.session.address, 'call', name, path, iface, method],
                               capture_output=True, text=True, timeout=10)
            return r.stdout.strip() if r.returncode == 0 else None

        def shield_active():
            return call('org.gnome.ScreenSaver', '/org/gnome/ScreenSaver', 'org.gnome.ScreenSaver',
                        'GetActive') == 'b true'

        def deactivate():
            subprocess.run(['busctl', '--address', d.session.address, 'call', 'org.gnome.ScreenSaver',
                            '/org/gnome/ScreenSaver', 'org.gnome.ScreenSaver', 'SetActive', 'b', 'false'],
                           capture_output=True, timeout=10)
            d.x.wake()

        up = watch(lambda: d.session.has_owner('org.gnome.ScreenSaver') and d.session.has_owner(
            'org.gnome.SessionManager'), 90, step=1)
        print(f'GNOME: session manager and GNOME Shell up: {"yes" if up is not None else "no"}')
        if up is None:
            print(d.log('gnome-session.log')[-3000:])
            return 1
        first = watch(shield_active, IDLE + MARGIN, step=0.5)
        print(f'GNOME: keep-awake off: screen shield after {first if first is None else round(first, 1)} s '
              f'(idle-delay {IDLE} s)')
        for ending in ('the watched process ends', 'SIGKILL'):
            deactivate()
            waited = subprocess.Popen(['sleep', '600'])
            tool = d.caffeinate(waited.pid)
            time.sleep(1)
            deactivate()
            during = watch(shield_active, 3 * IDLE, step=0.5)
            inhibited = call('org.gnome.SessionManager', '/org/gnome/SessionManager', 'org.gnome.SessionManager',
                             'GetInhibitors')
            print(f'GNOME: keep-awake on for {3 * IDLE} s: held {"yes" if during is None else "no"}; '
                  f'inhibitors {inhibited}')
            if ending == 'SIGKILL':
                tool.kill()
            else:
                waited.kill()
            waited.wait()
            tool.communicate(timeout=15)
            after = watch(shield_active, IDLE + MARGIN, step=0.5)
            print(f'GNOME: after {ending}: screen shield after '
                  f'{"-" if after is None else round(after, 1)} s')
        return 0
    finally:
        d.close()
        system.close()


if __name__ == '__main__':
    sys.exit(main())
