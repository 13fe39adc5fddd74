#include "platform/linux/surface_switch.h"

#include <algorithm>
#include <utility>

namespace platform::gtk {

SurfaceSwitch::SurfaceSwitch(std::unique_ptr<StatusSurface> hosted, MakeFallback makeFallback)
    : hosted_(std::move(hosted)), makeFallback_(std::move(makeFallback)) {}

void SurfaceSwitch::hostChanged(bool taken) {
    if (taken) {
        fallback_.reset();
        return;
    }
    if (!fallback_ && makeFallback_) {
        fallback_ = makeFallback_();
        if (!fallback_) return;
        fallback_->setSensitive(sensitive_);
        fallback_->menuReplaced(menu_);
    }
    if (fallback_ && picture_) fallback_->showPicture(*picture_);
}

void SurfaceSwitch::showPicture(const StatusPicture& picture) {
    picture_ = &picture;
    each([&](StatusSurface& s) { s.showPicture(picture); });
}

void SurfaceSwitch::menuReplaced(const std::shared_ptr<Menu>& menu) {
    menu_ = menu;
    each([&](StatusSurface& s) { s.menuReplaced(menu); });
}

void SurfaceSwitch::menuChanged(const std::shared_ptr<MenuItem>& entry) {
    each([&](StatusSurface& s) { s.menuChanged(entry); });
}

void SurfaceSwitch::setSensitive(bool sensitive) {
    sensitive_ = sensitive;
    each([&](StatusSurface& s) { s.setSensitive(sensitive); });
}

void SurfaceSwitch::toolTipChanged() {
    each([](StatusSurface& s) { s.toolTipChanged(); });
}

bool SurfaceSwitch::shown() const {
    return hosted_->shown() || (fallback_ && fallback_->shown());
}

int SurfaceSwitch::size() const {
    return std::max(hosted_->size(), fallback_ ? fallback_->size() : 0);
}

}  // namespace platform::gtk
