// The GTK backend's own logic: styled text as markup, GLib timers and main queue, images.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <pango/pango.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/image.h"
#include "platform/linux/markup.h"
#include "platform/linux/tests/test_files.h"
#include "platform/timer.h"

namespace platform::gtk {
namespace {

using testfiles::TempDir;

// ---- styled text ----

TextAttributes style(double size, bool secondary, WritingDirection direction) {
    auto p = ParagraphStyle::create();
    p->setAlignment(TextAlignment::Right);
    p->setBaseWritingDirection(direction);
    return TextAttributes{Font::menuFontOfSize(size), secondary ? std::optional(Color::SecondaryLabel) : std::nullopt,
                          p};
}

TEST(Markup, RunsBecomeEscapedSpans) {
    const std::string rlm = "\u200F";
    struct Case {
        const char* name;
        AttributedString text;
        std::string expected;
    };
    AttributedString twoLines("اسهر", style(0, false, WritingDirection::RightToLeft));
    twoLines.appendAttributedString(
        AttributedString("\nسطر <ثانٍ> & \"آخر\"", style(11, true, WritingDirection::RightToLeft)));
    const Case cases[] = {
        {"plain text is escaped", AttributedString("a<b>&c'd\"", {}), "a&lt;b&gt;&amp;c&apos;d&quot;"},
        {"markup in a title stays text", AttributedString("<span size=\"99999\">x</span>", {}),
         "&lt;span size=&quot;99999&quot;&gt;x&lt;/span&gt;"},
        {"size 0 is the standard size", AttributedString("x", style(0, false, WritingDirection::LeftToRight)), "x"},
        {"a size in points", AttributedString("x", style(9.5, false, WritingDirection::LeftToRight)),
         "<span size=\"9728\">x</span>"},
        {"an absurd size is capped", AttributedString("x", style(1e300, false, WritingDirection::LeftToRight)),
         "<span size=\"1024000\">x</span>"},
        {"right-to-left paragraphs start with a mark", twoLines,
         rlm + "اسهر" + "<span size=\"11264\" fgalpha=\"55%\">\n" + rlm +
             "سطر &lt;ثانٍ&gt; &amp; &quot;آخر&quot;</span>"},
    };
    for (const auto& c : cases) EXPECT_EQ(markupFor(c.text), c.expected) << c.name;
}

TEST(Markup, EveryEscapedTitleParsesAsMarkup) {
    for (const char* title : {"<", "&amp;", "</span>", "\x01\x02", "a\nb", "🐺 & 👑"}) {
        std::string m = markupFor(AttributedString(title, style(11, true, WritingDirection::RightToLeft)));
        EXPECT_TRUE(pango_parse_markup(m.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr)) << m;
    }
}

// ---- timers and the main queue ----

// Turns the default main context until `done` or a generous deadline; false on timeout.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    const gint64 end = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    bool timedOut = false;
    guint guard = g_timeout_add(
        timeoutMs,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut);
    while (!done() && !timedOut && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
    if (!timedOut) g_source_remove(guard);
    return done();
}

void spinFor(int ms) {
    bool over = false;
    g_timeout_add(
        ms,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &over);
    while (!over) g_main_context_iteration(nullptr, TRUE);
}

TEST(Timers, FirstFireIsOneIntervalAfterCreation) {
    // A timeout made just before, and due a little earlier, is always found due by the time
    // the timer is, and runs first, however late the loop turns: only a timer that fired
    // early could come before it.
    struct Seen {
        int fired = 0;
        int firedBeforeReference = -1;
    } seen;
    g_timeout_add(
        190,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Seen*>(data);
            s->firedBeforeReference = s->fired;
            return G_SOURCE_REMOVE;
        },
        &seen);
    auto t = Timer::scheduledTimer(0.2, true, [&](Timer&) { ++seen.fired; });
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(seen.fired, 0) << "never at once";
    ASSERT_TRUE(spinUntil([&] { return seen.fired >= 3 && seen.firedBeforeReference >= 0; }));
    EXPECT_EQ(seen.firedBeforeReference, 0);
    t->invalidate();
}

TEST(Timers, RepeatsKeepTheirScheduleWhenABlockRunsLate) {
    // A timer whose block takes most of its interval keeps in step with a fixed schedule of
    // the same interval kept on a thread of its own: were its next date counted from the end
    // of its block, it would fall ever further behind (a countdown would skip seconds over
    // time). Only the numbers of fires are compared, not the clock: a stalled machine makes
    // both late, and each then skips the dates it missed.
    using namespace std::chrono_literals;
    std::atomic<int> scheduled{0};
    std::atomic<bool> stop{false};
    int fired = 0;
    auto t = Timer::scheduledTimer(0.1, true, [&](Timer&) {
        ++fired;
        g_usleep(60 * 1000);
    });
    std::thread schedule([&] {
        auto next = std::chrono::steady_clock::now() + 100ms;
        while (!stop) {
            std::this_thread::sleep_until(next);
            ++scheduled;
            const auto now = std::chrono::steady_clock::now();
            while (next <= now) next += 100ms;
        }
    });
    const bool ran = spinUntil([&] { return scheduled >= 40; });
    const int behind = scheduled - fired;
    stop = true;
    schedule.join();
    t->invalidate();
    ASSERT_TRUE(ran);
    // In step, it is a fire behind at most, or a few where the machine let one thread run
    // and not the other; drifting, it would be some fifteen behind by now.
    EXPECT_LE(behind, 4) << "fired " << fired << " times to the schedule's " << scheduled;
}

TEST(Timers, InvalidateStopsAndReleasesTheTimer) {
    struct Case {
        const char* name;
        bool repeats;
        bool invalidateInBlock;
    };
    for (const Case& c : {Case{"repeating, stopped from its own block", true, true},
                          Case{"repeating, stopped from outside", true, false}, Case{"one-shot", false, false}}) {
        int fired = 0;
        auto holder = std::make_shared<int>(0);  // stands for what the block holds
        std::weak_ptr<int> held = holder;
        auto t = Timer::scheduledTimer(0.05, c.repeats, [&, holder, c](Timer& self) {
            ++fired;
            if (c.invalidateInBlock) self.invalidate();
        });
        holder.reset();
        std::weak_ptr<Timer> weak = t;
        ASSERT_TRUE(spinUntil([&] { return fired >= 1; })) << c.name;
        if (!c.invalidateInBlock && c.repeats) t->invalidate();
        EXPECT_FALSE(t->isValid()) << c.name;
        t.reset();
        spinFor(200);
        EXPECT_EQ(fired, 1) << c.name;
        EXPECT_TRUE(weak.expired()) << c.name << ": the main loop let go of it";
        EXPECT_TRUE(held.expired()) << c.name << ": and of its block";
    }
}

// A timer the main loop cannot run is said so once on stderr, never silently dropped; its
// own timers go in without a word.
TEST(Timers, OnlyTheLoopsOwnTimersAreAddedAndAForeignOneIsLogged) {
    struct ForeignTimer final : Timer {
        void invalidate() override {}
        bool isValid() const override { return true; }
        TimeInterval timeInterval() const override { return 1; }
    };
    auto own = Timer::scheduledTimer(60, false, [](Timer&) {});
    testing::internal::CaptureStderr();
    RunLoop::mainRunLoop()->addTimer(own, RunLoopMode::Common);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    RunLoop::mainRunLoop()->addTimer(std::make_shared<ForeignTimer>(), RunLoopMode::Common);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("zanbaruq: ", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    own->invalidate();
}

TEST(MainQueue, TasksFromOtherThreadsRunOnTheMainThreadInOrder) {
    std::vector<int> order;
    std::atomic<bool> offMain{false};
    const auto mainThread = std::this_thread::get_id();
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            dispatchAsyncMain([&, i] {
                if (std::this_thread::get_id() != mainThread) offMain = true;
                order.push_back(i);
            });
    });
    worker.join();
    ASSERT_TRUE(spinUntil([&] { return order.size() == 50; }));
    EXPECT_FALSE(offMain);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);

    bool ran = false;
    dispatchAsyncMain([&] { ran = true; });
    EXPECT_FALSE(ran) << "later, never inside the call";
    ASSERT_TRUE(spinUntil([&] { return ran; }));
}

// ---- images ----

TEST(Images, OnlyWholeImagesLoad) {
    TempDir dir;
    auto good = Image::initWithContentsOfFile(ZB_RESOURCE_DIR "/menubar.png");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->pixelSize(), (Size{19, 19}));

    std::ifstream in(ZB_RESOURCE_DIR "/menubar.png", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    dir.write("truncated.png", bytes.substr(0, 40));
    dir.write("text.png", "not a picture");
    for (const char* name : {"truncated.png", "text.png", "missing.png"})
        EXPECT_FALSE(Image::initWithContentsOfFile(dir.file(name))) << name;
}

}  // namespace
}  // namespace platform::gtk
