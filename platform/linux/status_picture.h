#pragma once
// What the status icon is drawn from: the button's image file or its title glyph, and its
// alpha. Each surface draws it at the sizes it needs.
#include <memory>
#include <optional>
#include <string>

#include "platform/image.h"
#include "platform/linux/icon_pixels.h"
#include "platform/linux/icon_renderings.h"
#include "platform/status_bar.h"

namespace platform::gtk {

// The bar's thickness where no tray has told its size.
constexpr int kDefaultThickness = 22;

class StatusPicture {
public:
    // Takes the button as it is now, on a bar `thickness` high.
    void update(const StatusBarButton& button, double thickness);
    // Nothing to draw before the first update.
    bool empty() const { return !source_.has_value(); }
    // Counts the pictures: the refresh hands over a new image every second, mostly of
    // unchanged files, and a surface draws and sends only a new picture.
    int number() const { return number_; }
    // The side in logical pixels on a bar `thickness` high.
    int side(double thickness) const;
    // `pixels` device pixels square; empty where nothing could be drawn.
    Pixbuf draw(int pixels) const;

private:
    struct Source {
        std::string path;   // the image's, or empty for the glyph
        IconStamps stamps;  // of the files the image is drawn from
        std::string title;  // the glyph
        double alpha = 1.0;
        bool operator==(const Source&) const = default;
    };

    IconRenderings renderings_{IconRenderings::defaultFolder()};
    std::shared_ptr<Image> image_;
    double thicknessAtImage_ = kDefaultThickness;
    std::optional<Source> source_;
    int number_ = 0;
};

}  // namespace platform::gtk
