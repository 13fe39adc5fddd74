#pragma once
// Files for the backend's tests: a temporary folder, and a call that must return.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>

namespace platform::testfiles {

class TempDir {
public:
    TempDir() {
        gchar* dir = g_dir_make_tmp("zb-backend-XXXXXX", nullptr);
        path_ = dir;
        g_free(dir);
    }
    ~TempDir() { removeTree(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void makeDir(const std::string& name) const { g_mkdir_with_parents(file(name).c_str(), 0700); }
    void write(const std::string& name, const std::string& text) const {
        gchar* dir = g_path_get_dirname(file(name).c_str());
        g_mkdir_with_parents(dir, 0700);
        g_free(dir);
        std::ofstream(file(name), std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) const { return g_file_test(file(name).c_str(), G_FILE_TEST_EXISTS); }

private:
    static void removeTree(const std::string& path) {
        if (GDir* dir = g_dir_open(path.c_str(), 0, nullptr)) {
            while (const gchar* name = g_dir_read_name(dir)) {
                std::string child = path + "/" + name;
                if (g_file_test(child.c_str(), G_FILE_TEST_IS_DIR) &&
                    !g_file_test(child.c_str(), G_FILE_TEST_IS_SYMLINK))
                    removeTree(child);
                else
                    g_unlink(child.c_str());
            }
            g_dir_close(dir);
        }
        g_rmdir(path.c_str());
    }
    std::string path_;
};

// Runs `call` on another thread and reports whether it came back within a generous bound,
// so that a call blocked for good fails the test instead of hanging it. `unblock` is run
// when it did not, to let the thread end.
inline bool returns(const std::function<void()>& call, const std::function<void()>& unblock) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return true;
    unblock();
    done.wait();
    return false;
}

}  // namespace platform::testfiles
