'''python-dbusmock template: the desktop portal's global shortcuts, as its documentation
describes them. A request's Response comes on the Request object whose path the caller's
handle_token names, after the method has answered; the session handle is a string, as the
real portal sends it.

Parameters:
  create_error   CreateSession fails with a D-Bus error
  bind_response  the Response code of BindShortcuts (0 bound, 1 cancelled, 2 other)

Press(session_handle, shortcut_id) on the mock interface emits Activated, as a key press does.'''

import dbus
from gi.repository import GLib

from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.GlobalShortcuts'
SYSTEM_BUS = False

REQUEST_IFACE = 'org.freedesktop.portal.Request'


def load(mock, parameters):
    mock.create_error = bool(parameters.get('create_error', False))
    mock.bind_response = int(parameters.get('bind_response', 0))
    mock.session = None
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({'version': dbus.UInt32(1)}, signature='sv'))


def _below(kind, sender, token):
    return '%s/%s/%s/%s' % (MAIN_OBJ, kind, sender.lstrip(':').replace('.', '_'), token)


def _answer_later(mock, sender, request, response, results):
    # After the method's own reply, as the portal does.
    def emit():
        mock._emit_signal(REQUEST_IFACE, 'Response', 'ua{sv}', [dbus.UInt32(response), results],
                          {'path': request, 'destination': sender})
        return False
    GLib.idle_add(emit)


@dbus.service.method(MAIN_IFACE, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
def CreateSession(self, options, sender=None):
    if self.create_error:
        raise dbus.exceptions.DBusException('no sessions today', name='org.freedesktop.DBus.Error.Failed')
    request = _below('request', sender, options.get('handle_token', 'none'))
    self.session = _below('session', sender, options.get('session_handle_token', 'none'))
    _answer_later(self, sender, request, 0, dbus.Dictionary({'session_handle': self.session}, signature='sv'))
    return dbus.ObjectPath(request)


@dbus.service.method(MAIN_IFACE, in_signature='oa(sa{sv})sa{sv}', out_signature='o', sender_keyword='sender')
def BindShortcuts(self, session_handle, shortcuts, parent_window, options, sender=None):
    request = _below('request', sender, options.get('handle_token', 'none'))
    bound = [(shortcut_id, {'description': details.get('description', ''), 'trigger_description': 'Ctrl+Alt+K'})
             for shortcut_id, details in shortcuts]
    results = dbus.Dictionary({'shortcuts': dbus.Array(bound, signature='(sa{sv})')}, signature='sv')
    _answer_later(self, sender, request, self.bind_response, results)
    return dbus.ObjectPath(request)


@dbus.service.method(MOCK_IFACE, in_signature='os', out_signature='')
def Press(self, session_handle, shortcut_id):
    self._emit_signal(MAIN_IFACE, 'Activated', 'osta{sv}',
                      [dbus.ObjectPath(session_handle), shortcut_id, dbus.UInt64(0), dbus.Dictionary({}, signature='sv')],
                      {})
