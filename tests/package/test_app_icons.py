"""The application icon's PNGs in resources/linux/icons are renderings of its current drawing
(resources/source/zanbaruq.svg, by resources/source/make-icons): a drawing changed without
running make-icons would leave the app menus showing the old picture at some sizes.

  test_app_icons.py --resources DIR"""

import argparse
import glob
import os
import re
import sys
import unittest

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

ARGS = None
TOLERANCE = 8  # per channel: another librsvg may round edges a little differently


class AppIcons(unittest.TestCase):
    def test_each_png_is_the_drawing_at_its_size(self):
        drawing = os.path.join(ARGS.resources, "source", "zanbaruq.svg")
        pngs = glob.glob(os.path.join(ARGS.resources, "linux", "icons", "hicolor", "*", "apps", "zanbaruq.png"))
        self.assertTrue(pngs, "no PNGs found")
        for png in sorted(pngs):
            size = re.search(r"/(\d+)x\1/apps/", png)
            with self.subTest(png=png):
                self.assertIsNotNone(size, "a folder named for its size")
                side = int(size.group(1))
                stored = GdkPixbuf.Pixbuf.new_from_file(png)
                drawn = GdkPixbuf.Pixbuf.new_from_file_at_size(drawing, side, side)
                self.assertEqual((stored.get_width(), stored.get_height()), (side, side))
                self.assertTrue(stored.get_has_alpha())
                a, b = stored.get_pixels(), drawn.get_pixels()
                self.assertEqual(len(a), len(b))
                worst = max(abs(x - y) for x, y in zip(a, b))
                self.assertLessEqual(worst, TOLERANCE, "differs from the drawing; run resources/source/make-icons")


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    import unittest_main  # noqa: E402
    parser = argparse.ArgumentParser()
    parser.add_argument("--resources", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest_main.main([sys.argv[0]] + rest)
