/*
 * Turns the status button into a numbered picture: update() records what the icon is drawn from
 * and raises the number when that differs, while side() and draw() size and render what was last
 * recorded.
 */
#include "platform/linux/status_picture.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform::gtk {

void StatusPicture::update(const StatusBarButton& button, double thickness) {
    if (button.image() != image_) {
        image_ = button.image();
        // Sized against the bar as it was; should the tray change size, keep the margin.
        thicknessAtImage_ = thickness;
    }
    Source source = image_ ? Source{image_->path(), iconStamps(image_->path()), {}, button.alphaValue()}
                           : Source{{}, {}, button.title(), button.alphaValue()};
    if (source == source_) return;
    source_ = std::move(source);
    ++number_;
}

int StatusPicture::side(double thickness) const {
    if (!image_) return static_cast<int>(thickness);
    // An image 18 wide, taken on a bar of 22, gets 18 + (30 - 22) = 26 on a bar of 30.
    const double wanted = image_->size().width + (thickness - thicknessAtImage_);
    return static_cast<int>(std::lround(std::clamp(std::isfinite(wanted) ? wanted : 1.0, 1.0, 512.0)));
}

Pixbuf StatusPicture::draw(int pixels) const {
    if (!source_) return {};
    Pixbuf pixbuf = image_ ? loadIcon(image_->path(), pixels, &renderings_) : renderGlyph(source_->title, pixels);
    if (pixbuf) applyAlpha(pixbuf.get(), source_->alpha);
    return pixbuf;
}

}  // namespace platform::gtk
