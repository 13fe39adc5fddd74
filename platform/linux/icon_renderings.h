#pragma once
// Renderings of the icon's drawing kept as PNG files in the user's cache folder. Loading
// the SVG renderer (librsvg) takes longer than everything else the icon needs, and it stays
// in memory once loaded; a rendering of an unchanged drawing needs neither.
#include <string>

#include "platform/linux/icon_pixels.h"

namespace platform::gtk {

class IconRenderings {
public:
    explicit IconRenderings(std::string folder) : folder_(std::move(folder)) {}

    // The drawing at `svg` at side × side pixels, with alpha: a rendering of this very file
    // (as its stamp says) from the folder when one is there, else drawn now and kept. Nothing
    // when the drawing cannot be drawn. A rendering that cannot be read is drawn again.
    Pixbuf render(const std::string& svg, int side) const;

    // $XDG_CACHE_HOME/zanbaruq/icons
    static std::string defaultFolder();

private:
    std::string folder_;
};

}  // namespace platform::gtk
