"""The proof shared by every idle manager: with keep-awake on, the manager does
not act within several times its timeout; once keep-awake ends (the watched
process ends, SIGTERM, SIGKILL), it acts within its timeout plus a margin.

Tests set `ProofMixin.world` to their PrivateSystem (the real systemd-logind)
before any proof runs. CI proves one ending for the managers whose shortest
timeout is a minute; ZB_IDLE_ALL_ENDINGS=1 (the scripts that print the
figures) proves every ending, each held for three times the timeout."""

import os
import signal

import dbus

from desktop_world import KEEP_AWAKE
from xdisplay import watch
from zbtools import end, sleeper, wait_until

ENDINGS = ('the watched process ends', 'SIGTERM', 'SIGKILL')
ALL_ENDINGS = os.environ.get('ZB_IDLE_ALL_ENDINGS') == '1'
MARGIN = 10

PRESENCE_AVAILABLE = 0
SUSPEND, IDLE = 4, 8  # the session manager's inhibitor flags


def session_manager_inhibited(desktop, flags=IDLE):
    """The session manager holds an inhibitor of all these flags."""
    return desktop.call('org.gnome.SessionManager', '/org/gnome/SessionManager', 'org.gnome.SessionManager',
                        'IsInhibited', dbus.UInt32(flags)) == 1


def presence(desktop):
    """The session's presence: 0 available, 3 idle (None: no answer)."""
    status = desktop.call('org.gnome.SessionManager', '/org/gnome/SessionManager/Presence',
                          'org.freedesktop.DBus.Properties', 'Get', 'org.gnome.SessionManager.Presence', 'status')
    return None if status is None else int(status)


def record(manager, ending, seconds):
    """For the scripts that print figures: how long the manager took to act after the end."""
    figures = os.environ.get('ZB_IDLE_FIGURES')
    if figures:
        with open(figures, 'a') as f:
            f.write(f'{manager}\t{ending}\t{"-" if seconds is None else f"{seconds:.1f}"}\n')


def end_tool(test, how, tool, waited):
    """Ends keep-awake the given way and checks the tool's own end; returns its stderr."""
    if how == 'SIGTERM':
        tool.send_signal(signal.SIGTERM)
        expected = -signal.SIGTERM
    elif how == 'SIGKILL':
        tool.kill()
        expected = -signal.SIGKILL
    else:
        end(waited)
        expected = 0
    _, err = tool.communicate(timeout=15)
    test.assertEqual(tool.returncode, expected, err)
    return err


class ProofMixin:
    """One run per ending: held for `held_for` seconds, released within `release_within`."""

    world = None

    def prove(self, desktop, acted, wake, held_for, release_within, ready=lambda: True, held=lambda: True,
              endings=ENDINGS, flags=KEEP_AWAKE):
        for how in endings:
            with self.subTest(ending=how):
                wake()
                waited = sleeper(self)
                tool = desktop.caffeinate(waited.pid, flags)
                self.addCleanup(lambda t=tool: t.poll() is None and t.kill())

                def taken(tool=tool):
                    # the logind lock comes first, the X screen saver's suspension last
                    return (self.world.inhibitors() and ready()
                            and ('-d' not in flags or desktop.screen_saver_suspended_by(tool)))
                wait_until(taken, 'keep-awake to take everything', timeout=60)
                wake()
                self.assertIsNone(watch(acted, held_for), f'acted although kept awake ({how})')
                self.assertTrue(held(), 'the manager reports keep-awake as held')
                self.assertIsNone(tool.poll())
                err = end_tool(self, how, tool, waited)
                # every desktop service it found took what it asked, with no complaint
                self.assertEqual(err, '', f'caffeinate complained ({how})')
                after = watch(acted, release_within)
                record(type(self).__name__, how, after)
                self.assertIsNotNone(after, f'did not act after the end ({how})')

    def prove_minute_manager(self, desktop, timeout, acted, wake, ci_ending, **kwargs):
        """For a manager whose shortest timeout is a minute: in CI one ending, held twice its
        timeout; in the scripts every ending, held three times its timeout. Such a manager
        may start its timeout afresh once the inhibition ends, and fade out before it blanks."""
        endings, factor = (ENDINGS, 3) if ALL_ENDINGS else ((ci_ending,), 2)
        self.prove(desktop, acted, wake, held_for=factor * timeout, release_within=timeout + 3 * MARGIN,
                   endings=endings, **kwargs)
