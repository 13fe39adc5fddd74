#pragma once
// The status icon's pixels: read from its file at any size, or the title glyph drawn.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/small_file.h"

namespace platform::gtk {

struct PixbufDeleter {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

class IconRenderings;

// The image file at `side` pixels square, with alpha. Beside "<name>.png" the drawing
// "<name>.svg" is the sharpest source at any size (drawn through `renderings` when given),
// then the double-size "<name>@2x.png" when more pixels are wanted than the file has; the
// file itself is the last resort.
Pixbuf loadIcon(const std::string& path, int side, const IconRenderings* renderings = nullptr);

// What identifies the files loadIcon may read as they are now (each one's device, inode,
// size and times): the same stamps mean the same pixels.
using IconStamps = std::array<std::optional<xdg::FileStamp>, 3>;
IconStamps iconStamps(const std::string& path);

// Trays show pictures only: the title is drawn into one, in a text colour that reads on
// the panels of light and dark themes alike.
Pixbuf renderGlyph(const std::string& title, int side);

void applyAlpha(GdkPixbuf* pixbuf, double alpha);

// The sizes handed to a StatusNotifierItem host, which picks the one that fits its panel
// and its scale.
const std::vector<int>& exportedIconSizes();

// Pixels as a StatusNotifierItem pixmap, a(iiay): width, height and ARGB32 in network byte
// order, one element per pixbuf. Floating.
GVariant* pixmapsVariant(const std::vector<Pixbuf>& pixbufs);

}  // namespace platform::gtk
