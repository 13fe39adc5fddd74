// The status item: our own StatusNotifierItem, with the menu exported for the host to
// draw, wherever a host takes it; else an XEmbed tray icon that opens our own GtkMenu.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/linux/backend.h"
#include "platform/linux/exported_text.h"
#include "platform/linux/icon_pixels.h"
#include "platform/linux/icon_renderings.h"
#include "platform/linux/menu_export.h"
#include "platform/linux/menu_view.h"
#include "platform/linux/menu_watch.h"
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
        SniItem::Hooks hooks;
        hooks.activate = [this](int x, int y) { popupAt(x, y); };
        hooks.registered = [this](bool taken) { hostChanged(taken); };
        hooks.watcher = [this](bool present) { watcherChanged(present); };
        hooks.pixmaps = [this] { return exportedPixmaps(); };
        hooks.toolTip = [this] { return toolTipText(); };
        sni_ = std::make_unique<SniItem>("zanbaruq", g_get_application_name(), kMenuPath, std::move(hooks));
        item_->setObserver([this] { renderMenu(); });
        if (const auto& button = item_->button()) button->setObserver([this] { renderIcon(); });
        addModalListener([this](bool modal) {
            if (menu_) menu_->setSensitive(!modal);
            if (exporting_) export_.setSensitive(!modal);
        });
        watchForMissingIcon([this] { return sni_->isRegistered() || traySize() > 0; });
    }
    ~StatusItemView() { cancelPrepare(); }
    StatusItemView(const StatusItemView&) = delete;
    StatusItemView& operator=(const StatusItemView&) = delete;

    int traySize() const { return tray_ ? tray_->size() : 0; }

private:
    double thickness() const {
        int size = traySize();
        return size > 0 ? size : kDefaultThickness;
    }

    // A new menu for the item. Our own GtkMenu is made when it is first needed (see
    // prepareMenu); the export only while a host may read it.
    void renderMenu() {
        const auto& model = item_->menu();
        if (watch_ && watch_->root() == model) return;
        menu_.reset();
        prepared_ = false;
        watch_.reset();
        if (model) watch_ = std::make_unique<MenuWatch>(model, [this](const auto& changed) { menuChanged(changed); });
        if (exporting_) showExport();
        sni_->toolTipChanged();
        if (tray_ && trayDrawn_) prepareWhenIdle();
    }

    void menuChanged(const std::shared_ptr<MenuItem>& changed) {
        if (menu_) menu_->changed(changed.get());
        if (exporting_) export_.itemChanged(changed);
        sni_->toolTipChanged();
    }

    void showExport() {
        export_.setSensitive(!modalActive());
        export_.show(item_->menu());
    }

    MenuView* menuView() {
        if (!menu_ && item_->menu()) {
            menu_ = MenuView::createRoot(item_->menu());
            menu_->setSensitive(!modalActive());
        }
        return menu_.get();
    }

    // The state in words, where the pointer rests on the icon.
    std::string toolTipText() const { return item_->menu() ? tooltipText(*item_->menu()) : std::string(); }

    // A watcher came or went: a host reads the exported menu from the moment it is told of
    // the item, so the export is kept only while a watcher is there.
    void watcherChanged(bool present) {
        if (present == exporting_) return;
        exporting_ = present;
        if (present) {
            showExport();
        } else {
            export_.show(nullptr);
        }
    }

    // A host took the item, or there is none (any more): then the icon goes to the tray.
    void hostChanged(bool taken) {
        if (taken) {
            tray_.reset();
            trayDrawn_ = false;
            cancelPrepare();
            return;
        }
        // XEmbed trays exist on X displays only; on Wayland the item waits for a host.
        if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
        if (!tray_) {
            TrayIcon::Hooks hooks;
            hooks.clicked = [this] { popupOnTray(); };
            hooks.sizeChanged = [this] {
                trayKey_.reset();
                drawOnTray();
            };
            hooks.drawn = [this] {
                trayDrawn_ = true;
                prepareWhenIdle();
            };
            hooks.toolTip = [this] {
                const std::string text = toolTipText();
                return std::string(g_get_application_name()) + (text.empty() ? "" : "\n" + text);
            };
            tray_ = std::make_unique<TrayIcon>(std::move(hooks));
            trayKey_.reset();
        }
        drawOnTray();
    }

    // Our own menu is made and readied (styles, layout, fonts, the submenu arrow) once the
    // tray has drawn the icon, when nothing else is waiting: even the first opening is
    // then as quick as later ones. Under a host, which draws the menu itself, it is not.
    void prepareWhenIdle() {
        if (prepared_ || prepareSource_) return;
        prepareSource_ = g_idle_add_full(
            G_PRIORITY_LOW,
            [](gpointer data) {
                auto* self = static_cast<StatusItemView*>(data);
                self->prepareSource_ = 0;
                self->prepareMenu();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }

    void cancelPrepare() {
        if (prepareSource_) g_source_remove(prepareSource_);
        prepareSource_ = 0;
    }

    void prepareMenu() {
        if (prepared_) return;
        if (MenuView* view = menuView()) {
            view->prepare();
            prepared_ = true;
        }
    }

    void popupOnTray() {
        if (!tray_) return;
        if (MenuView* view = menuView()) {
            cancelPrepare();
            prepared_ = true;  // the opening does it now
            view->bringUpToDate();
            tray_->popup(view->widget());
        }
    }

    // A host that does not draw the menu (LXQt on a left click) gets ours, where it was clicked.
    void popupAt(int x, int y) {
        if (MenuView* view = menuView()) {
            view->bringUpToDate();
            popupMenuAt(view->widget(), x, y);
        }
    }

    void renderIcon() {
        const auto& button = item_->button();
        if (!button) return;
        if (button->image() != image_) {
            image_ = button->image();
            // Sized against the bar as it was; should the tray change size, keep the margin.
            thicknessAtImage_ = thickness();
        }
        // The refresh hands over a new image every second, mostly of unchanged files: only
        // a new picture is drawn and sent.
        Source source = sourceOf(*button);
        if (!(source == source_)) {
            source_ = std::move(source);
            sni_->iconChanged();
            trayKey_.reset();
        }
        drawOnTray();
    }

    // What the pictures are drawn from, as it is now.
    struct Source {
        std::string path;   // the image's, or empty for the glyph
        IconStamps stamps;  // of the files the image is drawn from
        std::string title;  // the glyph
        double alpha = 1.0;
        bool operator==(const Source&) const = default;
    };
    Source sourceOf(const StatusBarButton& button) const {
        if (image_) return Source{image_->path(), iconStamps(image_->path()), {}, button.alphaValue()};
        return Source{{}, {}, button.title(), button.alphaValue()};
    }

    // A host picks the size that fits its panel and scale from several.
    GVariant* exportedPixmaps() {
        std::vector<Pixbuf> pixbufs;
        if (const auto& button = item_->button()) {
            for (int side : exportedIconSizes()) {
                Pixbuf p = image_ ? loadIcon(image_->path(), side, &renderings_) : renderGlyph(button->title(), side);
                if (!p) continue;
                applyAlpha(p.get(), button->alphaValue());
                pixbufs.push_back(std::move(p));
            }
        }
        return pixmapsVariant(pixbufs);
    }

    // On the XEmbed tray the icon is ours to draw, at the tray's size less the margin, in
    // device pixels.
    void drawOnTray() {
        const auto& button = item_->button();
        if (!tray_ || !button || !source_) return;
        int side = static_cast<int>(thickness());
        if (image_) {
            const double wanted = image_->size().width + (thickness() - thicknessAtImage_);
            side = static_cast<int>(std::lround(std::clamp(std::isfinite(wanted) ? wanted : 1.0, 1.0, 512.0)));
        }
        const int scale = tray_->scale();
        // The countdown refreshes every second; the tray is only told when the picture changes.
        const std::pair<int, int> key{side, scale};
        if (trayKey_ == key) return;
        Pixbuf pixbuf =
            image_ ? loadIcon(image_->path(), side * scale, &renderings_) : renderGlyph(button->title(), side * scale);
        if (!pixbuf) return;
        applyAlpha(pixbuf.get(), button->alphaValue());
        trayKey_ = key;
        tray_->show(pixbuf.get());
    }

    std::shared_ptr<StatusItem> item_;
    IconRenderings renderings_{IconRenderings::defaultFolder()};
    MenuExport export_;
    bool exporting_ = false;
    std::unique_ptr<SniItem> sni_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<MenuWatch> watch_;
    std::unique_ptr<MenuView> menu_;
    bool prepared_ = false;
    guint prepareSource_ = 0;
    bool trayDrawn_ = false;  // the tray icon's first drawing is done
    std::shared_ptr<Image> image_;
    double thicknessAtImage_ = kDefaultThickness;
    std::optional<Source> source_;                // nothing before the first refresh
    std::optional<std::pair<int, int>> trayKey_;  // side and scale of what the tray shows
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
