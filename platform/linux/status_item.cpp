// The status item: our own StatusNotifierItem, with the menu exported for the host to
// draw, wherever a host takes it; else an XEmbed tray icon that opens our own GtkMenu.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/backend.h"
#include "platform/linux/menu_watch.h"
#include "platform/linux/notices.h"
#include "platform/linux/own_menu.h"
#include "platform/linux/sni_item.h"
#include "platform/linux/status_picture.h"
#include "platform/linux/surface_switch.h"
#include "platform/linux/tooltip_text.h"
#include "platform/linux/tray_icon.h"
#include "platform/status_bar.h"
#include "platform/timer.h"
#include "platform/wait_state.h"

namespace platform::gtk {
namespace {

constexpr const char* kMenuPath = "/MenuBar";

class StatusItemView {
public:
    explicit StatusItemView(std::shared_ptr<StatusItem> item)
        : item_(std::move(item)), surfaces_(makeHosted(), [this] { return makeTray(); }) {
        item_->setObserver([this] { renderMenu(); });
        if (const auto& button = item_->button()) button->setObserver([this] { renderIcon(); });
        setSensitive(!waitState().waiting());
        waitState().addWaitListener([this](bool waiting) { setSensitive(!waiting); });
        // The tooltip follows each refresh as a whole, once its menu is up to date, not each
        // entry's change midway; a host hears of it only when its words change.
        addStateListener([this](const remote::State& state) {
            deadline_ = state.deadline;
            keptAwakeBy_ = state.keptAwakeBy;
            surfaces_.toolTipChanged();
        });
        addPasswordWaitListener([this] { surfaces_.toolTipChanged(); });
        watchForMissingIcon([this] { return surfaces_.shown(); });
    }
    StatusItemView(const StatusItemView&) = delete;
    StatusItemView& operator=(const StatusItemView&) = delete;

    int traySize() const { return surfaces_.size(); }

private:
    std::unique_ptr<StatusSurface> makeHosted() {
        SniItem::Hooks hooks;
        // A host that does not draw the menu (LXQt on a left click) gets ours, where it was clicked.
        hooks.activate = [this](int x, int y) { menu_.popupAt(x, y); };
        hooks.registered = [this](bool taken) { surfaces_.hostChanged(taken); };
        hooks.toolTip = [this] { return toolTipText(); };
        return std::make_unique<SniItem>("zanbaruq", g_get_application_name(), kMenuPath, std::move(hooks));
    }

    // XEmbed trays exist on X displays only; on Wayland the item waits for a host.
    std::unique_ptr<StatusSurface> makeTray() {
        if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return nullptr;
        return std::make_unique<TrayIcon>(menu_, [this] {
            const std::string text = toolTipText();
            return std::string(g_get_application_name()) + (text.empty() ? "" : "\n" + text);
        });
    }

    double thickness() const {
        int size = traySize();
        return size > 0 ? size : kDefaultThickness;
    }

    void setSensitive(bool sensitive) {
        menu_.setSensitive(sensitive);
        surfaces_.setSensitive(sensitive);
    }

    // A new menu for the item. Our own GtkMenu is made when it is first needed; the export
    // only while a host may read it.
    void renderMenu() {
        const auto& model = item_->menu();
        if (watch_ && watch_->root() == model) return;
        menu_.setModel(model);
        watch_.reset();
        if (model) watch_ = std::make_unique<MenuWatch>(model, [this](const auto& changed) { menuChanged(changed); });
        surfaces_.menuReplaced(model);
        surfaces_.toolTipChanged();
    }

    void menuChanged(const std::shared_ptr<MenuItem>& changed) {
        menu_.changed(changed.get());
        surfaces_.menuChanged(changed);
    }

    // The state in words, where the pointer rests on the icon.
    std::string toolTipText() const {
        if (!item_->menu()) return {};
        std::optional<double> left;
        if (deadline_) left = timeIntervalSince(*deadline_, currentDate());
        return fullToolTip(*item_->menu(), left, keptAwakeBy_, waitingForPassword());
    }

    void renderIcon() {
        const auto& button = item_->button();
        if (!button) return;
        picture_.update(*button, thickness());
        surfaces_.showPicture(picture_);
    }

    std::shared_ptr<StatusItem> item_;
    StatusPicture picture_;
    OwnMenu menu_;
    std::unique_ptr<MenuWatch> watch_;
    std::optional<Date> deadline_;  // of the timed keep-awake that runs, as last published
    std::optional<Condition> keptAwakeBy_;
    SurfaceSwitch surfaces_;        // last: the surfaces use what is above
};

std::vector<std::unique_ptr<StatusItemView>>& views() {
    static std::vector<std::unique_ptr<StatusItemView>> all;
    return all;
}

class TrayStatusBar final : public StatusBar {
public:
    std::shared_ptr<StatusItem> statusItemWithLength(double length) override {
        auto item = std::make_shared<StatusItem>(length, std::make_shared<StatusBarButton>());
        views().push_back(std::make_unique<StatusItemView>(item));
        return item;
    }
    double thickness() const override {
        int size = trayIconSize();
        return size > 0 ? size : kDefaultThickness;
    }
};

}  // namespace

int trayIconSize() {
    for (const auto& v : views())
        if (int size = v->traySize(); size > 0) return size;
    return 0;
}

}  // namespace platform::gtk

namespace platform {

std::shared_ptr<StatusBar> StatusBar::systemStatusBar() {
    static auto bar = std::make_shared<gtk::TrayStatusBar>();
    return bar;
}

}  // namespace platform
