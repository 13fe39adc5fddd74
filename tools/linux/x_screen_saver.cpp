#include "x_screen_saver.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>
#include <string>

namespace tools {
namespace {

// Xlib's default handlers print and exit; an X error or a lost server must not end the tool.
int ignoreError(Display* /*display*/, XErrorEvent* /*event*/) {
    return 0;
}
int ignoreIoError(Display* /*display*/) {
    return 0;
}
void markBroken(Display* /*display*/, void* broken) {
    *static_cast<bool*>(broken) = true;
}

}  // namespace

void XScreenSaver::take(bool suspend, bool activity, Report& report) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        report.missing("X display: none");
        return;
    }
    XSetErrorHandler(ignoreError);
    XSetIOErrorHandler(ignoreIoError);
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        report.failed("X display " + std::string(name) + ": cannot be opened");
        return;
    }
    broken = false;
    XSetIOErrorExitHandler(dpy, markBroken, &broken);

    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    const bool saver = XScreenSaverQueryExtension(dpy, &event, &error) &&
                       XScreenSaverQueryVersion(dpy, &major, &minor) &&
                       (major > 1 || (major == 1 && minor >= 1));  // suspension came with 1.1
    if (activity) {
        // Ends a running saver and restarts the idle time, as a key press would.
        XForceScreenSaver(dpy, ScreenSaverReset);
        if (DPMSQueryExtension(dpy, &event, &error) && DPMSCapable(dpy)) {
            CARD16 level = DPMSModeOn;
            BOOL enabled = False;
            if (DPMSInfo(dpy, &level, &enabled) && level != DPMSModeOn) DPMSForceLevel(dpy, DPMSModeOn);
        }
        activityDeclared = true;
    }
    if (suspend && saver) XScreenSaverSuspend(dpy, True);
    XSync(dpy, False);
    if (broken) {
        XCloseDisplay(dpy);
        activityDeclared = false;
        report.failed("X display " + std::string(name) + ": lost");
        return;
    }
    if (suspend && !saver) report.failed("X display " + std::string(name) + ": no MIT-SCREEN-SAVER 1.1 extension");
    if (suspend && saver) {
        display = dpy;
    } else {
        XCloseDisplay(dpy);
    }
}

int XScreenSaver::fd() const {
    return display != nullptr ? ConnectionNumber(display) : -1;
}

bool XScreenSaver::process() {
    if (display == nullptr) return false;
    while (!broken && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
    if (broken) {
        release();
        return false;
    }
    return true;
}

void XScreenSaver::release() {
    if (display == nullptr) return;
    if (!broken) {
        XScreenSaverSuspend(display, False);
        XSync(display, False);
    }
    XCloseDisplay(display);
    display = nullptr;
}

}  // namespace tools
