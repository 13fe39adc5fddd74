// What is kept of files that the refresh reads every second: kept only while a file is
// settled and unchanged, read afresh after any change, whatever its size and times.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/image.h"
#include "platform/linux/autostart.h"
#include "platform/linux/file_cache.h"
#include "platform/linux/preferences.h"
#include "platform/linux/tests/test_files.h"

namespace platform::xdg {
namespace {

using testfiles::TempDir;

// Counts the parses; the value is the file's words, or what stood in for them.
struct Counted {
    int parses = 0;
    FileCache<std::string> cache{[this](const SmallFile& file) {
        ++parses;
        switch (file.state) {
            case SmallFile::State::Read:
                return file.bytes;
            case SmallFile::State::Missing:
                return std::string("(missing)");
            case SmallFile::State::Unusable:
                break;
        }
        return std::string("(unusable)");
    }};
};

// In place, as an editor that does not rename does: same inode, and here the same size.
void rewriteInPlace(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void setModifiedTime(const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Files are only trusted two seconds after their last change; one wait serves every case.
class SettledFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        dir->write("kept", "one");
        dir->write("replaced", "two");
        dir->write("rewritten", "three");
        dir->write("touched", "four");
        dir->write("going", "x");
        dir->write("made-unusable", "y");
        dir->write("icon.png", pngBytes());
        dir->write("icon-rewritten.png", pngBytes());
        for (const char* name :
             {"kept", "replaced", "rewritten", "touched", "going", "made-unusable", "icon.png", "icon-rewritten.png"})
            waitUntilSettled(dir->file(name));
    }
    static void waitUntilSettled(const std::string& path) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const auto stamp = fileStamp(path);
            ASSERT_TRUE(stamp) << path;
            if (settled(*stamp)) return;
            ASSERT_LT(std::chrono::steady_clock::now(), until) << path << " never settled";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string pngBytes() {
        std::ifstream in(ZB_RESOURCE_DIR "/menubar.png", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static TempDir* dir;
};
TempDir* SettledFiles::dir = nullptr;

TEST_F(SettledFiles, AnUnchangedFileIsParsedOnce) {
    Counted c;
    EXPECT_EQ(c.cache.get(dir->file("kept")), "one");
    EXPECT_EQ(c.cache.get(dir->file("kept")), "one");
    EXPECT_EQ(c.parses, 1);
}

TEST_F(SettledFiles, EveryChangeIsSeen) {
    Counted c;
    for (const char* name : {"replaced", "rewritten", "touched"}) ASSERT_NE(c.cache.get(dir->file(name)), "");
    ASSERT_EQ(c.parses, 3);

    // A new file renamed over the old one (how the program writes), a rewrite in place of
    // the same size, and a rewrite whose time was then set back to where it was.
    dir->write("new", "TWO");
    ASSERT_EQ(::rename(dir->file("new").c_str(), dir->file("replaced").c_str()), 0);
    rewriteInPlace(dir->file("rewritten"), "THREE");
    struct stat before {};
    ASSERT_EQ(::stat(dir->file("touched").c_str(), &before), 0);
    rewriteInPlace(dir->file("touched"), "FOUR");
    setModifiedTime(dir->file("touched"), before.st_mtim.tv_sec);

    EXPECT_EQ(c.cache.get(dir->file("replaced")), "TWO");
    EXPECT_EQ(c.cache.get(dir->file("rewritten")), "THREE");
    EXPECT_EQ(c.cache.get(dir->file("touched")), "FOUR");
}

TEST_F(SettledFiles, AFileThatWentOrBecameUnusableIsSeen) {
    Counted c;
    ASSERT_EQ(c.cache.get(dir->file("going")), "x");
    ASSERT_EQ(c.cache.get(dir->file("made-unusable")), "y");
    ASSERT_EQ(::unlink(dir->file("going").c_str()), 0);
    ASSERT_EQ(::unlink(dir->file("made-unusable").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir->file("made-unusable").c_str(), 0600), 0);
    EXPECT_EQ(c.cache.get(dir->file("going")), "(missing)");
    EXPECT_EQ(c.cache.get(dir->file("made-unusable")), "(unusable)") << "and no wait on the FIFO";
}

TEST(RecentFiles, AreReadAgainAtEveryCall) {
    // Changed within the file system's time granularity, a file may change again unseen.
    // A round tells only if it is over before the file can have settled; one that a stalled
    // machine made last longer is done again with a new file.
    TempDir dir;
    for (int round = 0; round < 20; ++round) {
        const std::string path = dir.file("recent-" + std::to_string(round));
        const gint64 writtenAfter = g_get_real_time() - 100 * 1000;  // file times are coarse
        dir.write("recent-" + std::to_string(round), "a");
        Counted c;
        c.cache.get(path);
        c.cache.get(path);
        const int parses = c.parses;
        rewriteInPlace(path, "b");
        const std::string reread = c.cache.get(path);
        if (g_get_real_time() - writtenAfter >= 2000 * 1000) continue;
        EXPECT_EQ(parses, 2);
        EXPECT_EQ(reread, "b");
        return;
    }
    GTEST_SKIP() << "no round was over within two seconds of writing its file";
}

TEST_F(SettledFiles, AnUnchangedImageKeepsItsSizeAndAChangedOneIsDecodedAgain) {
    const std::string path = dir->file("icon.png");
    for (int i = 0; i < 2; ++i) {
        auto image = Image::initWithContentsOfFile(path);
        ASSERT_TRUE(image) << "call " << i;
        EXPECT_EQ(image->pixelSize(), (Size{19, 19}));
        EXPECT_NE(Image::initWithContentsOfFile(path), image) << "a new image each time, as files give";
    }
    const std::string rewritten = dir->file("icon-rewritten.png");
    ASSERT_TRUE(Image::initWithContentsOfFile(rewritten));
    rewriteInPlace(rewritten, std::string(pngBytes().size(), 'x'));
    EXPECT_FALSE(Image::initWithContentsOfFile(rewritten)) << "the same size, but no picture any more";
}

// A refresh looks each file up once per turn of the main loop: someone else's change is seen
// at the next turn, and our own writes at once.
TEST(StampsPerTurn, OthersChangesAtTheNextTurnOursAtOnce) {
    TempDir dir;
    GMainContext* context = g_main_context_new();
    const auto turn = [context] { g_main_context_iteration(context, FALSE); };
    {
        StampsPerTurn perTurn(context);
        turn();
        Counted c;
        EXPECT_EQ(c.cache.get(dir.file("theirs")), "(missing)");
        dir.write("theirs", "made by someone else");
        EXPECT_EQ(c.cache.get(dir.file("theirs")), "(missing)") << "the same turn: not looked up again";
        turn();
        EXPECT_EQ(c.cache.get(dir.file("theirs")), "made by someone else");

        PreferenceFile prefs(dir.file("zanbaruq/preferences.conf"));
        EXPECT_FALSE(prefs.read("showHints"));
        ASSERT_TRUE(prefs.writeBool("showHints", false));
        EXPECT_EQ(prefs.read("showHints"), DefaultsValue(false)) << "a preference written";
        ASSERT_TRUE(prefs.writeBool("showHints", true));
        EXPECT_EQ(prefs.read("showHints"), DefaultsValue(true)) << "a preference written again";

        const std::string program = dir.file("bin/zanbaruq");
        dir.write("bin/zanbaruq", "#!/bin/sh\n");
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        AutostartEntry entry(dir.file("autostart"), {}, program);
        EXPECT_EQ(entry.status(), AppServiceStatus::NotRegistered);
        Error error;
        ASSERT_TRUE(entry.enable(&error)) << error.localizedDescription;
        EXPECT_EQ(entry.status(), AppServiceStatus::Enabled) << "an autostart entry written";
        ASSERT_TRUE(entry.disable(&error));
        EXPECT_EQ(entry.status(), AppServiceStatus::NotRegistered) << "an autostart entry removed";
    }
    // Gone, every look is fresh again.
    Counted c;
    EXPECT_EQ(c.cache.get(dir.file("later")), "(missing)");
    dir.write("later", "seen");
    EXPECT_EQ(c.cache.get(dir.file("later")), "seen");
    g_main_context_unref(context);
}

}  // namespace
}  // namespace platform::xdg
