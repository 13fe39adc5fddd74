#pragma once
// Following one file that may not exist yet, nor its folder: told some time after the file
// was written, replaced (a rename over it), made, removed or moved away, by anyone.
#include <gio/gio.h>

#include <functional>
#include <string>

namespace platform::xdg {

class FileWatch {
public:
    // `changed` is called on the main thread, `delayMs` after the last of a burst of events:
    // a write by rename and an editor's save are each told once.
    FileWatch(std::string path, std::function<void()> changed, unsigned delayMs = 150);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Tells of a change as an event would, later and never from inside this call: for a
    // writer that knows it has just written.
    void poke();

private:
    void arm();
    void disarm();
    static void onFileEvent(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self);
    static void onFolderEvent(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self);
    static gboolean onQuiet(gpointer self);

    std::string path_;
    std::function<void()> changed_;
    unsigned delayMs_;
    GFileMonitor* file_ = nullptr;    // the file, while its folder exists
    GFileMonitor* folder_ = nullptr;  // the first folder on the way that is missing, or the file's own
    guint quiet_ = 0;                 // the one-shot timer after the last event
};

}  // namespace platform::xdg
