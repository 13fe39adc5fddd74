"""Desktop services that answer only a caller who asks them all at once.

  gated_services.py LOG NEVER_ANSWERS NAME...

Serves on the bus in DBUS_SESSION_BUS_ADDRESS under every NAME (and
NEVER_ANSWERS). Each call is written to LOG as it comes, one line of
"name member arg...". Inhibit is answered, with a cookie of each name's own,
only once every name has been asked; under NEVER_ANSWERS it never is. Any
other call gets an empty answer at once.

So a caller that sends its calls together and waits for them within one
deadline gets every answer but the one that never comes; a caller that waits
for each answer before asking the next service gets none in time."""

import os
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
from gi.repository import GLib

FIRST_COOKIE = 100


def main():
    log_path, never, *gated = sys.argv[1:]
    names = [*gated, never]
    cookies = {name: FIRST_COOKIE + i for i, name in enumerate(gated)}
    waiting = {}  # name: its Inhibit call, until every name has been asked
    asked = set()
    log = open(log_path, 'a', buffering=1)

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(os.environ['DBUS_SESSION_BUS_ADDRESS'])

    def answer(call, *values):
        reply = dbus.lowlevel.MethodReturnMessage(call)
        for value in values:
            reply.append(value)
        bus.send_message(reply)

    def on_message(_, message):
        if not isinstance(message, dbus.lowlevel.MethodCallMessage) or message.get_destination() not in names:
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        name, member = message.get_destination(), message.get_member()
        log.write(' '.join([name, member, *(str(a) for a in message.get_args_list())]) + '\n')
        if member == 'Inhibit':
            asked.add(name)
            if name != never:
                waiting[name] = message
        elif not message.get_no_reply():
            answer(message)
        if asked >= set(names):
            for waited_name, call in waiting.items():
                answer(call, dbus.UInt32(cookies[waited_name]))
            waiting.clear()
        return dbus.lowlevel.HANDLER_RESULT_HANDLED

    bus.add_message_filter(on_message)
    for name in names:
        bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    GLib.MainLoop().run()


if __name__ == '__main__':
    main()
