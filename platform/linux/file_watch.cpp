#include "platform/linux/file_watch.h"

#include <utility>

namespace platform::xdg {
namespace {

bool isFolder(const std::string& path) {
    return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

std::string parentOf(const std::string& path) {
    gchar* dir = g_path_get_dirname(path.c_str());
    std::string out(dir);
    g_free(dir);
    return out;
}

GFileMonitor* monitor(const std::string& path, GCallback handler, gpointer self) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileMonitor* m = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
    g_object_unref(file);
    if (m) g_signal_connect(m, "changed", handler, self);
    return m;
}

void drop(GFileMonitor*& m, gpointer self) {
    if (!m) return;
    g_signal_handlers_disconnect_by_data(m, self);
    g_file_monitor_cancel(m);
    g_object_unref(m);
    m = nullptr;
}

}  // namespace

FileWatch::FileWatch(std::string path, std::function<void()> changed, unsigned delayMs)
    : path_(std::move(path)), changed_(std::move(changed)), delayMs_(delayMs) {
    arm();
}

FileWatch::~FileWatch() {
    disarm();
    if (quiet_) g_source_remove(quiet_);
}

// GLib watches a file through its folder, and a missing folder by polling every few seconds.
// So the file is watched only while its folder exists; otherwise the nearest folder that does
// exist is watched for the next one on the way, which costs nothing until it comes. The
// file's folder is watched too, from its parent, to hear it go.
void FileWatch::arm() {
    const std::string folder = parentOf(path_);
    if (isFolder(folder)) {
        file_ = monitor(path_, G_CALLBACK(onFileEvent), this);
        folder_ = monitor(folder, G_CALLBACK(onFolderEvent), this);
        return;
    }
    std::string missing = folder;
    for (std::string up = parentOf(missing); up != missing && !isFolder(up); up = parentOf(up)) missing = up;
    folder_ = monitor(missing, G_CALLBACK(onFolderEvent), this);
    // Made between the look and the watch: its event is lost, so look again.
    if (isFolder(missing)) {
        disarm();
        arm();
    }
}

void FileWatch::disarm() {
    drop(file_, this);
    drop(folder_, this);
}

void FileWatch::poke() {
    // Put off again by each event: the burst's last one counts.
    if (quiet_) g_source_remove(quiet_);
    quiet_ = g_timeout_add(delayMs_, onQuiet, this);
}

void FileWatch::onFileEvent(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
    static_cast<FileWatch*>(self)->poke();
}

void FileWatch::onFolderEvent(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self) {
    auto* watch = static_cast<FileWatch*>(self);
    // A folder on the way came or went: watch from where things now stand. The file may have
    // come with it (a folder moved into place) or gone.
    if (event == G_FILE_MONITOR_EVENT_CREATED || event == G_FILE_MONITOR_EVENT_DELETED ||
        event == G_FILE_MONITOR_EVENT_MOVED_IN || event == G_FILE_MONITOR_EVENT_MOVED_OUT ||
        event == G_FILE_MONITOR_EVENT_RENAMED) {
        watch->disarm();
        watch->arm();
        watch->poke();
    }
}

gboolean FileWatch::onQuiet(gpointer self) {
    auto* watch = static_cast<FileWatch*>(self);
    watch->quiet_ = 0;
    // A copy, called last: the listener may end the watch.
    const auto changed = watch->changed_;
    changed();
    return G_SOURCE_REMOVE;
}

}  // namespace platform::xdg
