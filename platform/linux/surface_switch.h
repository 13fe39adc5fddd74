#pragma once
// Which surfaces show the status item. The host's item is always there: it is how a host
// that comes later finds the item. Our own tray icon is there only while no host has the
// item, and is brought up to date when it comes.
#include <functional>
#include <memory>

#include "platform/linux/status_surface.h"

namespace platform::gtk {

class SurfaceSwitch {
public:
    // Makes the tray icon; nothing where no tray can be (an XEmbed tray needs X).
    using MakeFallback = std::function<std::unique_ptr<StatusSurface>()>;

    SurfaceSwitch(std::unique_ptr<StatusSurface> hosted, MakeFallback makeFallback);

    // A host took the item (true), or there is none, or it went (false).
    void hostChanged(bool taken);

    // Told to every surface there is.
    void showPicture(const StatusPicture& picture);
    void menuReplaced(const std::shared_ptr<Menu>& menu);
    void menuChanged(const std::shared_ptr<MenuItem>& entry);
    void setSensitive(bool sensitive);
    void toolTipChanged();

    bool shown() const;
    int size() const;
    bool hasFallback() const { return fallback_ != nullptr; }

private:
    template <typename Action>
    void each(Action action) {
        action(*hosted_);
        if (fallback_) action(*fallback_);
    }

    std::unique_ptr<StatusSurface> hosted_;
    MakeFallback makeFallback_;
    std::unique_ptr<StatusSurface> fallback_;
    // What a fallback that comes later is told first.
    const StatusPicture* picture_ = nullptr;
    std::shared_ptr<Menu> menu_;
    bool sensitive_ = true;
};

}  // namespace platform::gtk
