"""A media player as MPRIS defines one, for the tests: it owns org.mpris.MediaPlayer2.NAME
on the session bus, answers for the object /org/mpris/MediaPlayer2 (the root interface and
the Player interface with its PlaybackStatus) and says each change of status with
PropertiesChanged, as real players do. It plays nothing.

  mpris_player.py [NAME, default testplayer] [STATUS, default Stopped]

Each line on standard input is a new status (Playing, Paused or Stopped); "invalidate
STATUS" says only that the status changed, without the value. It prints "ready" once it
owns its name, and "status STATUS" after each change has been sent. Standard input's end
ends it.

Debian's python3 with python3-gi."""

import sys

from gi.repository import Gio, GLib

PATH = "/org/mpris/MediaPlayer2"
ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
XML = """<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Play"/>
    <method name="Pause"/>
    <method name="Stop"/>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>"""


def main():
    name = ROOT + "." + (sys.argv[1] if len(sys.argv) > 1 else "testplayer")
    state = {"status": sys.argv[2] if len(sys.argv) > 2 else "Stopped"}
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    loop = GLib.MainLoop()

    def root_property(name):
        return {"CanQuit": GLib.Variant("b", False), "CanRaise": GLib.Variant("b", False),
                "HasTrackList": GLib.Variant("b", False), "Identity": GLib.Variant("s", "Zanbaruq test player"),
                "SupportedUriSchemes": GLib.Variant("as", []), "SupportedMimeTypes": GLib.Variant("as", [])}[name]

    def player_property(name):
        if name == "PlaybackStatus":
            return GLib.Variant("s", state["status"])
        return GLib.Variant("b", True)

    def call(connection, sender, path, interface, method, parameters, invocation):
        if method in ("Play", "Pause", "Stop"):
            change({"Play": "Playing", "Pause": "Paused", "Stop": "Stopped"}[method], False)
        invocation.return_value(None)

    def get(connection, sender, path, interface, prop):
        return root_property(prop) if interface == ROOT else player_property(prop)

    for info in node.interfaces:
        bus.register_object(PATH, info, call, get, None)

    def change(status, invalidate):
        state["status"] = status
        changed = {} if invalidate else {"PlaybackStatus": GLib.Variant("s", status)}
        gone = ["PlaybackStatus"] if invalidate else []
        bus.emit_signal(None, PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                        GLib.Variant("(sa{sv}as)", (PLAYER, changed, gone)))
        bus.flush_sync(None)
        print("status " + status, flush=True)

    def command(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if len(words) == 2 and words[0] == "invalidate":
            change(words[1], True)
        elif len(words) == 1:
            change(words[0], False)
        return True

    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                          GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        print("could not own " + name, file=sys.stderr, flush=True)
        return 1
    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, command)
    print("ready", flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
