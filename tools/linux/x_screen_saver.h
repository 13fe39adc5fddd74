#pragma once
// The X server's own screen saver and DPMS on the display the tool was started
// on ($DISPLAY). The suspension belongs to our connection: the server ends it
// when the connection closes, however the tool ends.

#include "report.h"

struct _XDisplay;

namespace tools {

class XScreenSaver {
public:
    XScreenSaver() = default;
    XScreenSaver(const XScreenSaver&) = delete;
    XScreenSaver& operator=(const XScreenSaver&) = delete;
    ~XScreenSaver() { release(); }

    // suspend: keep the saver and DPMS from starting while held;
    // activity: wake a blanked or powered-down screen and restart the idle time.
    void take(bool suspend, bool activity, Report& report);
    bool holds() const { return display != nullptr; }
    bool declaredActivity() const { return activityDeclared; }
    // The connection to watch while held, else -1.
    int fd() const;
    // Reads what the server sent; false once the connection is gone (nothing held then).
    bool process();
    void release();

private:
    _XDisplay* display = nullptr;
    bool broken = false;
    bool activityDeclared = false;
};

}  // namespace tools
