// Whether the active window of the current desktop fills the screen, as an EWMH window
// manager tells it on X11: the root window's _NET_ACTIVE_WINDOW names the window, whose
// _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN (and not _NET_WM_STATE_HIDDEN), on the
// desktop that the root's _NET_CURRENT_DESKTOP names (its _NET_WM_DESKTOP, where it has
// one, is that or "all desktops"). Followed by the X server's PropertyNotify events on the
// root and on the active window, read through a filter on GDK's own connection: nothing
// polls, and nothing runs while those properties stay as they are. The events of a burst
// are looked at once, from the main loop.
//
// The event masks: the root's PropertyChangeMask is added through GDK (which keeps the
// root's mask as a whole, and selects only StructureNotifyMask there itself) only when GDK
// had not selected it, and taken away when the last watch ends only then. On the active
// window, another client's, our connection's own mask gains it while that window is
// followed and loses it again after; a window of our own is GDK's and is left alone (GDK
// selects property changes on each of its windows). Watches that follow the same window
// share what was added. A window that goes meanwhile makes X errors, which are trapped.
//
// On Wayland no such thing is told to other programs: there is no watch.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <map>

#include "platform/linux/condition_watches.h"
#include "platform/linux/texts.h"

namespace platform::gtk {
namespace {

constexpr unsigned long kAllDesktops = 0xFFFFFFFF;
constexpr long kMostStates = 64;  // a window's _NET_WM_STATE holds a dozen at most

// PropertyChangeMask as the watches of this process selected it on one window: how many
// follow it, and whether it was added for them (and so is to be taken away after the last).
struct Selection {
    int users = 0;
    bool added = false;
};

// Never destroyed: a watch may end after the program's static objects have gone.
std::map<Window, Selection>& selections() {
    static auto* all = new std::map<Window, Selection>;
    return *all;
}

// The root, through GDK; the first watch's start and the last one's end.
void selectRoot(GdkWindow* root, Window xroot) {
    Selection& selection = selections()[xroot];
    if (selection.users++ > 0) return;
    const GdkEventMask events = gdk_window_get_events(root);
    if (events & GDK_PROPERTY_CHANGE_MASK) return;
    gdk_window_set_events(root, static_cast<GdkEventMask>(events | GDK_PROPERTY_CHANGE_MASK));
    selection.added = true;
}

void deselectRoot(GdkWindow* root, Window xroot) {
    const auto found = selections().find(xroot);
    if (found == selections().end() || --found->second.users > 0) return;
    if (found->second.added)
        gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) & ~GDK_PROPERTY_CHANGE_MASK));
    selections().erase(found);
}

// Another client's window, on our connection; within an error trap, as it may have gone.
// Its mask is looked at even when another watch follows it already: a window under an id
// that a closed one had gets its selection too.
void selectWindow(Display* display, Window window) {
    Selection& selection = selections()[window];
    ++selection.users;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || (attributes.your_event_mask & PropertyChangeMask))
        return;
    XSelectInput(display, window, attributes.your_event_mask | PropertyChangeMask);
    selection.added = true;
}

void deselectWindow(Display* display, Window window) {
    const auto found = selections().find(window);
    if (found == selections().end() || --found->second.users > 0) return;
    XWindowAttributes attributes{};
    if (found->second.added && XGetWindowAttributes(display, window, &attributes))
        XSelectInput(display, window, attributes.your_event_mask & ~PropertyChangeMask);
    selections().erase(found);
}

class FullscreenWatch final : public ConditionWatch {
public:
    explicit FullscreenWatch(GdkDisplay* display)
        : display_(GDK_DISPLAY(g_object_ref(display))),
          xdisplay_(gdk_x11_display_get_xdisplay(display)),
          root_(gdk_screen_get_root_window(gdk_display_get_default_screen(display))),
          xroot_(gdk_x11_window_get_xid(root_)),
          activeWindow_(atom("_NET_ACTIVE_WINDOW")),
          currentDesktop_(atom("_NET_CURRENT_DESKTOP")),
          state_(atom("_NET_WM_STATE")),
          fullscreen_(atom("_NET_WM_STATE_FULLSCREEN")),
          hidden_(atom("_NET_WM_STATE_HIDDEN")),
          desktop_(atom("_NET_WM_DESKTOP")),
          link_(this) {}

    ~FullscreenWatch() override {
        if (pending_) g_source_remove(pending_);
        if (started_) {
            gdk_window_remove_filter(nullptr, onXEvent, this);
            gdk_x11_display_error_trap_push(display_);
            unfollow();
            gdk_x11_display_error_trap_pop_ignored(display_);
            deselectRoot(root_, xroot_);
        }
        g_object_unref(display_);
    }

    void watch(Observer observer) override {
        reports_.setObserver(std::move(observer));
        if (started_) return;
        started_ = true;
        selectRoot(root_, xroot_);
        // A filter for every window: GDK hands it the events of windows it does not know too.
        gdk_window_add_filter(nullptr, onXEvent, this);
        // The first look from the main loop, never from inside this call.
        lookSoon();
    }

private:
    using Link = WatchLink<FullscreenWatch>;

    Atom atom(const char* name) const { return gdk_x11_get_xatom_by_name_for_display(display_, name); }

    static GdkFilterReturn onXEvent(GdkXEvent* native, GdkEvent*, gpointer data) {
        const auto* event = static_cast<XEvent*>(native);
        if (event->type != PropertyNotify) return GDK_FILTER_CONTINUE;
        auto* self = static_cast<FullscreenWatch*>(data);
        const XPropertyEvent& change = event->xproperty;
        // Each new setting of the active window is a window to follow anew, even under the
        // same id: the X server gives a gone client's ids to the next one, so a window closed
        // and the next one opened may carry the same number.
        if (change.window == self->xroot_ && change.atom == self->activeWindow_) self->refollow_ = true;
        const bool root = change.window == self->xroot_ &&
                          (change.atom == self->activeWindow_ || change.atom == self->currentDesktop_);
        const bool active = change.window == self->followed_ && change.window != None &&
                            (change.atom == self->state_ || change.atom == self->desktop_);
        if (root || active) self->lookSoon();
        return GDK_FILTER_CONTINUE;
    }

    void lookSoon() {
        if (pending_) return;
        pending_ = g_idle_add_full(G_PRIORITY_DEFAULT, onLook, link_.hold(), Link::release);
    }

    static gboolean onLook(gpointer holder) {
        if (FullscreenWatch* self = Link::target(holder)) {
            self->pending_ = 0;
            self->look();
        }
        return G_SOURCE_REMOVE;
    }

    // Last in each callback: the observer may end this watch.
    void look() {
        gdk_x11_display_error_trap_push(display_);
        const Window active = cardinal(xroot_, activeWindow_, XA_WINDOW).value_or(None);
        if (refollow_ || active != followed_) {
            unfollow();
            follow(active);
            refollow_ = false;
        }
        // Read after the window's changes are selected: none is missed between.
        const bool holds = active != None && fillsScreen(active) && onCurrentDesktop(active);
        gdk_x11_display_error_trap_pop_ignored(display_);
        reports_.report(holds);
    }

    // A property of one 32-bit value (a window, a number); nothing when it is missing, of
    // another type, or the window has gone.
    std::optional<unsigned long> cardinal(Window window, Atom property, Atom type) const {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<unsigned long> value;
        if (XGetWindowProperty(xdisplay_, window, property, 0, 1, False, type, &actualType, &format, &count, &after,
                               &data) == Success &&
            actualType == type && format == 32 && count == 1)
            value = reinterpret_cast<unsigned long*>(data)[0];  // Xlib hands 32-bit items as longs
        if (data) XFree(data);
        return value;
    }

    bool fillsScreen(Window window) const {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool full = false, hidden = false;
        if (XGetWindowProperty(xdisplay_, window, state_, 0, kMostStates, False, XA_ATOM, &actualType, &format, &count,
                               &after, &data) == Success &&
            actualType == XA_ATOM && format == 32) {
            const auto* states = reinterpret_cast<unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                full = full || states[i] == fullscreen_;
                hidden = hidden || states[i] == hidden_;
            }
        }
        if (data) XFree(data);
        return full && !hidden;
    }

    bool onCurrentDesktop(Window window) const {
        const auto current = cardinal(xroot_, currentDesktop_, XA_CARDINAL);
        const auto own = cardinal(window, desktop_, XA_CARDINAL);
        // Where either is not told, the active window counts as on the desktop shown.
        return !current || !own || *own == kAllDesktops || *own == *current;
    }

    // Within an error trap.
    void follow(Window window) {
        followed_ = window;
        selected_ = window != None && !gdk_x11_window_lookup_for_display(display_, window);
        if (selected_) selectWindow(xdisplay_, window);
    }

    // Within an error trap: the window may have gone.
    void unfollow() {
        if (selected_) deselectWindow(xdisplay_, followed_);
        selected_ = false;
        followed_ = None;
    }

    GdkDisplay* display_;
    Display* xdisplay_;
    GdkWindow* root_;
    Window xroot_;
    const Atom activeWindow_, currentDesktop_, state_, fullscreen_, hidden_, desktop_;
    ConditionReports reports_;
    Link link_;
    bool started_ = false;
    bool selected_ = false;  // the followed window is another client's: its mask is ours to share
    bool refollow_ = false;
    Window followed_ = None;
    guint pending_ = 0;
};

// A Wayland session, even where this program itself talks to XWayland (GDK_BACKEND=x11): the
// X server there knows only the X clients' windows, so a Wayland window that fills the
// screen would never be seen.
bool waylandSession() {
    const char* type = g_getenv("XDG_SESSION_TYPE");
    const char* socket = g_getenv("WAYLAND_DISPLAY");
    return (type && g_strcmp0(type, "wayland") == 0) || (socket && *socket);
}

GdkDisplay* x11Display() {
    if (waylandSession()) return nullptr;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display) || !gdk_x11_display_get_xdisplay(display)) return nullptr;
    return display;
}

}  // namespace

std::shared_ptr<ConditionWatch> newFullscreenWatch() {
    GdkDisplay* display = x11Display();
    if (!display) return nullptr;
    return std::make_shared<FullscreenWatch>(display);
}

std::optional<std::string> whyNoFullscreen() {
    if (x11Display()) return std::nullopt;
    if (waylandSession()) return std::string(texts::kNoFullscreenOnWayland);
#ifdef GDK_WINDOWING_WAYLAND
    if (GdkDisplay* display = gdk_display_get_default(); display && GDK_IS_WAYLAND_DISPLAY(display))
        return std::string(texts::kNoFullscreenOnWayland);
#endif
    return std::string(texts::kNoFullscreenHere);
}

}  // namespace platform::gtk
