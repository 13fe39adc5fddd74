#pragma once
// One way for the status item onto the screen: a host's StatusNotifierItem, or our own
// XEmbed tray icon. The status item tells each surface the same things; a surface does with
// them what its way needs, and nothing where its way needs nothing.
#include <memory>

#include "platform/menu.h"

namespace platform::gtk {

class StatusPicture;

class StatusSurface {
public:
    virtual ~StatusSurface() = default;

    // Told on every refresh, mostly of the same picture; `picture` outlives the surface.
    virtual void showPicture(const StatusPicture& picture) = 0;
    // Another menu (or none) for the item.
    virtual void menuReplaced(const std::shared_ptr<Menu>& menu) = 0;
    // One entry of the menu changed, or (nothing) some menu of it gained entries.
    virtual void menuChanged(const std::shared_ptr<MenuItem>& entry) = 0;
    // False while the program waits for a tool or an alert.
    virtual void setSensitive(bool sensitive) = 0;
    // The tooltip's words may have changed.
    virtual void toolTipChanged() = 0;

    // The icon is on the screen.
    virtual bool shown() const = 0;
    // The icon's size in logical pixels where its place has told one; 0 otherwise.
    virtual int size() const = 0;
};

}  // namespace platform::gtk
