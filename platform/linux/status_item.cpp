// The status item: our own StatusNotifierItem, with the menu exported for the host to
// draw, wherever a host takes it; else an XEmbed tray icon that opens our own GtkMenu.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/linux/backend.h"
#include "platform/linux/exported_text.h"
#include "platform/linux/icon_pixels.h"
#include "platform/linux/menu_export.h"
#include "platform/linux/menu_view.h"
#include "platform/linux/notices.h"
#include "platform/linux/sni_item.h"
#include "platform/linux/tray_icon.h"
#include "platform/status_bar.h"

namespace platform::gtk {
namespace {

constexpr int kDefaultThickness = 22;
constexpr const char* kMenuPath = "/MenuBar";

class StatusItemView {
public:
    explicit StatusItemView(std::shared_ptr<StatusItem> item) : item_(std::move(item)), export_(kMenuPath) {
        sni_ = std::make_unique<SniItem>(
            "zanbaruq", g_get_application_name(), kMenuPath,
            SniItem::Hooks{[this](int x, int y) { popupAt(x, y); }, [this](bool taken) { hostChanged(taken); }});
        item_->setObserver([this] { renderMenu(); });
        if (const auto& button = item_->button()) button->setObserver([this] { renderIcon(); });
        addModalListener([this](bool modal) {
            if (menu_) menu_->setSensitive(!modal);
            export_.setSensitive(!modal);
        });
        watchForMissingIcon([this] { return sni_->isRegistered() || traySize() > 0; });
    }

    int traySize() const { return tray_ ? tray_->size() : 0; }

private:
    double thickness() const {
        int size = traySize();
        return size > 0 ? size : kDefaultThickness;
    }

    void renderMenu() {
        const auto& model = item_->menu();
        if (menu_ && menu_->model() == model) return;
        menu_.reset();
        export_.setSensitive(!modalActive());
        export_.show(model);
        if (model) {
            menu_ = MenuView::createRoot(model);
            menu_->setSensitive(!modalActive());
            menu_->setChangeListener([this](const std::shared_ptr<MenuItem>& changed) {
                export_.itemChanged(changed);
                exportToolTip();
            });
        }
        exportToolTip();
    }

    // The state in words, where the pointer rests on the icon.
    void exportToolTip() {
        const std::string text = item_->menu() ? tooltipText(*item_->menu()) : std::string();
        sni_->setToolTip(text);
        if (tray_) tray_->setToolTip(std::string(g_get_application_name()) + (text.empty() ? "" : "\n" + text));
    }

    // A host took the item, or there is none (any more): then the icon goes to the tray.
    void hostChanged(bool taken) {
        if (taken) {
            tray_.reset();
            return;
        }
        // XEmbed trays exist on X displays only; on Wayland the item waits for a host.
        if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
        if (!tray_) {
            tray_ = std::make_unique<TrayIcon>(TrayIcon::Hooks{[this] { popupOnTray(); },
                                                               [this] {
                                                                   trayKey_.clear();
                                                                   drawOnTray();
                                                               }});
            trayKey_.clear();
            exportToolTip();
        }
        drawOnTray();
    }

    void popupOnTray() {
        if (menu_ && tray_) tray_->popup(menu_->widget());
    }

    // A host that does not draw the menu (LXQt on a left click) gets ours, where it was clicked.
    void popupAt(int x, int y) {
        if (menu_) popupMenuAt(menu_->widget(), x, y, menu_->rightToLeft());
    }

    void renderIcon() {
        const auto& button = item_->button();
        if (!button) return;
        if (button->image() != image_) {
            image_ = button->image();
            // Sized against the bar as it was; should the tray change size, keep the margin.
            thicknessAtImage_ = thickness();
        }
        exportIcon(*button);
        drawOnTray();
    }

    // What the pictures are drawn from, as it is now: the refresh hands over a new image
    // every second, mostly of an unchanged file.
    std::string sourceKey(const StatusBarButton& button) const {
        std::string key = image_ ? "image\n" + iconStamp(image_->path()) : "glyph\n" + button.title();
        return key + "\n" + std::to_string(button.alphaValue());
    }

    // A host picks the size that fits its panel and scale from several.
    void exportIcon(const StatusBarButton& button) {
        std::string key = sourceKey(button);
        if (key == exportedKey_) return;
        exportedKey_ = std::move(key);
        std::vector<Pixbuf> pixbufs;
        for (int side : exportedIconSizes()) {
            Pixbuf p = image_ ? loadIcon(image_->path(), side) : renderGlyph(button.title(), side);
            if (!p) continue;
            applyAlpha(p.get(), button.alphaValue());
            pixbufs.push_back(std::move(p));
        }
        sni_->setIconPixmaps(pixmapsVariant(pixbufs));
    }

    // On the XEmbed tray the icon is ours to draw, at the tray's size less the margin, in
    // device pixels.
    void drawOnTray() {
        const auto& button = item_->button();
        if (!tray_ || !button) return;
        int side = static_cast<int>(thickness());
        if (image_) {
            const double wanted = image_->size().width + (thickness() - thicknessAtImage_);
            side = static_cast<int>(std::lround(std::clamp(std::isfinite(wanted) ? wanted : 1.0, 1.0, 512.0)));
        }
        const int scale = tray_->scale();
        std::string key = sourceKey(*button) + "\n" + std::to_string(side) + "x" + std::to_string(scale);
        // The countdown refreshes every second; the tray is only told when the picture changes.
        if (key == trayKey_) return;
        Pixbuf pixbuf = image_ ? loadIcon(image_->path(), side * scale) : renderGlyph(button->title(), side * scale);
        if (!pixbuf) return;
        applyAlpha(pixbuf.get(), button->alphaValue());
        trayKey_ = std::move(key);
        tray_->show(pixbuf.get());
    }

    std::shared_ptr<StatusItem> item_;
    MenuExport export_;
    std::unique_ptr<SniItem> sni_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<MenuView> menu_;
    std::shared_ptr<Image> image_;
    double thicknessAtImage_ = kDefaultThickness;
    std::string exportedKey_;
    std::string trayKey_;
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
