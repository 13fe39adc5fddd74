"""Shows the program working where there is no display: a private headless desktop
(Xvfb, openbox, an XEmbed tray), the program in it, its menu opened with a click, a
screenshot saved. Prints the screenshot's path, then stops everything.

  show.py --app BIN --out FILE.png"""

import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, wait_for  # noqa: E402
from e2e import settled  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    os.makedirs(os.path.dirname(out), exist_ok=True)

    with tempfile.TemporaryDirectory(prefix="zanbaruq-show-") as work:
        with Desktop(work, host="xembed", size=(560, 320)) as desktop:
            app = desktop.spawn("zanbaruq", [os.path.abspath(args.app)])
            icon = wait_for(lambda: [w for w in desktop.windows(classname="zanbaruq") if w.height < 64], 20,
                            what="the tray icon")[0]
            desktop.park_mouse()
            for attempt in range(4):
                desktop.click(*icon.centre)
                try:
                    wait_for(lambda: [w for w in desktop.windows(classname="zanbaruq") if w.height >= 64], 3,
                             what="the menu")
                    break
                except TimeoutError:
                    desktop.key("Escape")
            else:
                print("the menu did not open; see %s" % os.path.join(work, "zanbaruq.log"), file=sys.stderr)
                return 1
            # Drawn in full before the picture is kept: two pictures of the menu alike.
            def menu():
                w = wait_for(lambda: [w for w in desktop.windows(classname="zanbaruq") if w.height >= 64], 5,
                             what="the menu")[0]
                return desktop.screenshot(out).crop(w.x, w.y, w.width, w.height)

            settled(menu, "the menu")
            desktop.key("Escape")
            app.terminate()
            app.wait(timeout=15)
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
