// The settings window (GTK): one at a time, right to left, in the desktop's theme. Each change
// is written to the preference store at once; the window follows the store in turn, so a
// script's change shows while it is open.
#include "platform/settings_window.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <memory>
#include <optional>
#include <string>

#include "platform/condition_watch.h"
#include "platform/linux/preferences.h"
#include "platform/linux/settings_program_list.h"
#include "platform/settings.h"
#include "platform/settings_texts.h"

namespace platform::gtk {
namespace {

namespace texts = platform::settings_texts;

constexpr int kMargin = 18;
constexpr int kSpacing = 12;
constexpr int kWidthChars = 52;

GtkWidget* label(const char* text) {
    GtkWidget* l = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(l), 0.0f);  // the start: the right, right to left
    gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
    // A wrapping label would otherwise ask for its whole text on one line as its natural width,
    // and stretch the window.
    gtk_label_set_max_width_chars(GTK_LABEL(l), kWidthChars);
    return l;
}

GtkWidget* heading(const char* text) {
    GtkWidget* l = label(nullptr);
    // The text is escaped on its way in, so an ampersand or angle bracket in a heading shows as
    // itself and cannot break the markup.
    gchar* markup = g_markup_printf_escaped("<b>%s</b>", text);
    gtk_label_set_markup(GTK_LABEL(l), markup);
    g_free(markup);
    return l;
}

GtkWidget* dimmed(GtkWidget* widget) {
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), GTK_STYLE_CLASS_DIM_LABEL);
    return widget;
}

GtkWidget* check(const char* text) {
    GtkWidget* c = gtk_check_button_new_with_label(text);
    // The button makes its own label, so wrapping has to be set on that child.
    if (GtkWidget* l = gtk_bin_get_child(GTK_BIN(c))) {
        gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(l), kWidthChars);
    }
    return c;
}

// Lives exactly as long as its GTK window: showSettingsWindow() creates it and onDestroy deletes
// it. The widget pointers are borrowed from the window, which owns the widgets. Data goes two
// ways: showStored() copies the store into the widgets, and the signal handlers write a person's
// change back, with showing_ keeping the first from setting off the second.
class SettingsWindow {
public:
    SettingsWindow();
    ~SettingsWindow();
    SettingsWindow(const SettingsWindow&) = delete;
    SettingsWindow& operator=(const SettingsWindow&) = delete;

    void present();

private:
    void build();
    // Shows the store's values; nothing is written back while it does.
    void showStored();
    // GTK sends the same signals for a value set by code as for a click; this tells the handlers
    // which one it was.
    bool writing() const { return !showing_; }
    void batteryGuardChanged();

    static void onToggled(GtkToggleButton* button, gpointer self);
    static void onSpin(GtkSpinButton*, gpointer self);
    static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer self);
    static void onClose(GtkWidget*, gpointer self);
    static void onDestroy(GtkWidget*, gpointer self);

    std::shared_ptr<xdg::KeyFileDefaults> store_ = xdg::standardKeyFileDefaults();
    unsigned listener_ = 0;
    bool showing_ = false;
    bool shownOnce_ = false;
    GtkWidget* window_ = nullptr;
    GtkWidget* fullscreen_ = nullptr;
    GtkWidget* media_ = nullptr;
    std::unique_ptr<ProgramList> programs_;
    GtkWidget* guardOn_ = nullptr;
    GtkWidget* guardPercent_ = nullptr;
    GtkWidget* notifyAtEnd_ = nullptr;
    GtkWidget* displaySleep_ = nullptr;
};

// The one open window, or null. onDestroy clears it, so it never points to a deleted object.
SettingsWindow* openWindow = nullptr;

SettingsWindow::SettingsWindow() {
    build();
    // Added after build(), since showStored() needs the widgets to exist. The callback holds a
    // bare this, which is why the destructor must remove it.
    listener_ = store_->addListener([this] { showStored(); });
    showStored();
}

SettingsWindow::~SettingsWindow() {
    store_->removeListener(listener_);
}

void SettingsWindow::build() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), texts::kTitle);
    gtk_window_set_icon_name(GTK_WINDOW(window_), "zanbaruq");
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(onKey), this);
    // Every way of closing ends in this signal: Escape, the close button and the window manager's
    // own.
    g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, kSpacing);
    gtk_container_set_border_width(GTK_CONTAINER(box), kMargin);
    gtk_container_add(GTK_CONTAINER(window_), box);
    const auto pack = [box](GtkWidget* w) { gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0); };

    pack(heading(texts::kTriggersHeading));
    pack(dimmed(label(texts::kTriggersNote)));
    fullscreen_ = check(texts::kWhileFullscreen);
    pack(fullscreen_);
    if (const auto why = whyUnavailable(Condition::Fullscreen)) {
        // Shown as it stands and greyed: this desktop cannot tell.
        gtk_widget_set_sensitive(fullscreen_, FALSE);
        GtkWidget* line = label(why->c_str());
        gtk_widget_set_sensitive(line, FALSE);
        gtk_widget_set_margin_start(line, kMargin);
        pack(line);
    }
    media_ = check(texts::kWhileMediaPlays);
    pack(media_);
    programs_ = std::make_unique<ProgramList>([this](const std::vector<std::string>& names) {
        if (writing()) store_->setStringList(names, settings::kKeepAwakeWhileRunning);
    });
    pack(programs_->widget());

    pack(gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    pack(heading(texts::kBatteryHeading));
    GtkWidget* guard = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    guardOn_ = check(texts::kBatteryGuard);
    // The range starts at 1 because a stored 0 means the guard is off, which the check box
    // expresses.
    guardPercent_ = gtk_spin_button_new_with_range(1, 100, 1);
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(guardPercent_), TRUE);
    gtk_box_pack_start(GTK_BOX(guard), guardOn_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(guard), guardPercent_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(guard), gtk_label_new(texts::kBatteryGuardUnit), FALSE, FALSE, 0);
    pack(guard);
    notifyAtEnd_ = check(texts::kNotifyAtEnd);
    pack(notifyAtEnd_);
    displaySleep_ = check(texts::kAllowDisplaySleep);
    pack(displaySleep_);

    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    GtkWidget* close = gtk_button_new_with_label(texts::kClose);
    g_signal_connect(close, "clicked", G_CALLBACK(onClose), this);
    gtk_container_add(GTK_CONTAINER(buttons), close);
    pack(buttons);

    // One handler serves all five and tells them apart by pointer; a check box added here needs
    // its own case in onToggled.
    for (GtkWidget* c : {fullscreen_, media_, guardOn_, notifyAtEnd_, displaySleep_})
        g_signal_connect(c, "toggled", G_CALLBACK(onToggled), this);
    g_signal_connect(guardPercent_, "value-changed", G_CALLBACK(onSpin), this);
    // Last, because it reaches only what is already packed. The program rows come later and are
    // mirrored by ProgramList.
    mirror(window_);
}

void SettingsWindow::showStored() {
    const settings::Settings s = settings::read(*store_);
    // Raised before the first setter: each one that changes a widget runs its handler at once,
    // which would otherwise write to the store in the middle of the update.
    showing_ = true;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(fullscreen_), s.keepAwakeWhileFullscreen);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(media_), s.keepAwakeWhileMediaPlays);
    programs_->show(s.keepAwakeWhileRunning);
    // One stored number holds both the switch and the threshold. With 20 the box is ticked and the
    // spin button shows 20; if 0 follows, the box is cleared and 20 stays visible but greyed.
    const bool guarded = s.batteryGuardPercent > 0;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(guardOn_), guarded);
    // Off keeps the last threshold shown, ready for the guard's return; the default at first.
    if (guarded) {
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(guardPercent_), s.batteryGuardPercent);
    } else if (!shownOnce_) {
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(guardPercent_), settings::kDefaultBatteryGuardPercent);
    }
    shownOnce_ = true;
    // Not left to the toggled handler: a check box starts unticked, so on a first show with the
    // guard off no signal comes.
    gtk_widget_set_sensitive(guardPercent_, guarded);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(notifyAtEnd_), s.notifyAtEnd);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(displaySleep_), s.allowDisplaySleep);
    showing_ = false;
}

// Runs for both the check box and the spin button and joins them into one number: ticked with 30
// writes 30, unticked writes 0. The threshold of a guard switched off is therefore kept only by
// the spin button, and is lost when the window closes.
void SettingsWindow::batteryGuardChanged() {
    const bool on = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(guardOn_));
    gtk_widget_set_sensitive(guardPercent_, on);
    if (writing()) {
        const int percent = on ? gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(guardPercent_)) : 0;
        store_->setInteger(percent, settings::kBatteryGuardPercent);
    }
}

void SettingsWindow::present() {
    // Stays in use where the window is not an X11 one.
    guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    // Asked for over the bus, with no event of ours to show for it: the request is the
    // person's (a second start, the app menu's action), so it counts as now, which is what a
    // window manager that prevents focus stealing weighs against the focused window's time.
    gtk_widget_realize(window_);
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    // Checked at run time, as a GTK built with X11 support may be running on another backend.
    if (GDK_IS_X11_WINDOW(gdkWindow)) {
        time = gdk_x11_get_server_time(gdkWindow);
        // Set before the window is shown, because a window manager reads it when the window is
        // mapped.
        gdk_x11_window_set_user_time(gdkWindow, time);
    }
#endif
    gtk_widget_show_all(window_);
    gtk_window_present_with_time(GTK_WINDOW(window_), time);
}

void SettingsWindow::onToggled(GtkToggleButton* button, gpointer data) {
    auto* self = static_cast<SettingsWindow*>(data);
    GtkWidget* widget = GTK_WIDGET(button);
    // Comes before the writing() test: the spin button's sensitivity must follow the box even
    // while stored values are being shown. batteryGuardChanged() makes that test itself before it
    // writes.
    if (widget == self->guardOn_) {
        self->batteryGuardChanged();
        return;
    }
    if (!self->writing()) return;
    const bool on = gtk_toggle_button_get_active(button);
    // The last case is a fallback: any widget not named here is taken for the display sleep box.
    const char* key = widget == self->fullscreen_    ? settings::kKeepAwakeWhileFullscreen
                      : widget == self->media_       ? settings::kKeepAwakeWhileMediaPlays
                      : widget == self->notifyAtEnd_ ? settings::kNotifyAtEnd
                                                     : settings::kAllowDisplaySleep;
    self->store_->setBool(on, key);
}

void SettingsWindow::onSpin(GtkSpinButton*, gpointer self) {
    static_cast<SettingsWindow*>(self)->batteryGuardChanged();
}

gboolean SettingsWindow::onKey(GtkWidget*, GdkEventKey* event, gpointer self) {
    // FALSE passes other keys on, so typing and Tab still work.
    if (event->keyval != GDK_KEY_Escape) return FALSE;
    // This runs onDestroy before it returns, so the object is already deleted here and must not be
    // touched again.
    gtk_widget_destroy(static_cast<SettingsWindow*>(self)->window_);
    return TRUE;
}

void SettingsWindow::onClose(GtkWidget*, gpointer self) {
    gtk_widget_destroy(static_cast<SettingsWindow*>(self)->window_);
}

void SettingsWindow::onDestroy(GtkWidget*, gpointer self) {
    // Closed: the window and all it held go; the next show builds it afresh.
    if (openWindow == self) openWindow = nullptr;
    // The destructor takes the listener off the store, so a later change cannot reach the deleted
    // window.
    delete static_cast<SettingsWindow*>(self);
}

}  // namespace
}  // namespace platform::gtk

namespace platform {

// Returns false without a display, since no window can be made then. With a window already open, a
// second call brings that one forward, keeping what is half typed in it.
bool showSettingsWindow() {
    if (!gdk_display_get_default()) return false;
    if (!gtk::openWindow) gtk::openWindow = new gtk::SettingsWindow();
    gtk::openWindow->present();
    return true;
}

}  // namespace platform
