// Time, timers and the main queue on the GLib main loop.
#include <glib.h>

#include <chrono>
#include <memory>

#include "platform/timer.h"

namespace platform {
namespace {

class GlibTimer final : public Timer, public std::enable_shared_from_this<GlibTimer> {
public:
    GlibTimer(TimeInterval interval, bool repeats, Block block)
        : interval_(interval), repeats_(repeats), block_(std::move(block)) {}
    ~GlibTimer() override { removeSource(); }

    // g_timeout_add rather than the _seconds variant: that one may move a tick by up to
    // a second to batch wake-ups, and the countdown would stutter. The first fire is one
    // interval from now, as GLib counts from the source's creation.
    void schedule() {
        if (source_ != 0 || !valid_) return;
        double ms = interval_ * 1000.0;
        guint interval = ms < 1.0 ? 1u : ms > G_MAXUINT ? G_MAXUINT : static_cast<guint>(ms + 0.5);
        // The main loop holds the timer while it is scheduled, as a run loop does.
        auto* held = new std::shared_ptr<GlibTimer>(shared_from_this());
        source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, interval, &GlibTimer::fire, held, &GlibTimer::release);
    }

    void invalidate() override {
        valid_ = false;
        // The block may hold what holds us; let go of it now.
        block_ = nullptr;
        removeSource();
    }
    bool isValid() const override { return valid_; }
    TimeInterval timeInterval() const override { return interval_; }

private:
    static gboolean fire(gpointer data) {
        // A local reference: the block may invalidate the timer and drop every other one.
        std::shared_ptr<GlibTimer> self = *static_cast<std::shared_ptr<GlibTimer>*>(data);
        if (!self->valid_) {
            self->source_ = 0;
            return G_SOURCE_REMOVE;
        }
        auto block = self->block_;
        if (!self->repeats_) {
            self->valid_ = false;
            self->source_ = 0;
        }
        if (block) block(*self);
        if (!self->repeats_) {
            self->block_ = nullptr;
            return G_SOURCE_REMOVE;
        }
        return self->source_ != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }
    static void release(gpointer data) {
        auto* held = static_cast<std::shared_ptr<GlibTimer>*>(data);
        (*held)->source_ = 0;  // the source is already gone
        delete held;
    }

    void removeSource() {
        if (source_ == 0) return;
        guint id = source_;
        source_ = 0;
        g_source_remove(id);
    }

    TimeInterval interval_;
    bool repeats_;
    Block block_;
    guint source_ = 0;
    bool valid_ = true;
};

class GlibRunLoop final : public RunLoop {
public:
    // GLib has a single mode: timers fire while a menu is open as at any other time.
    void addTimer(const std::shared_ptr<Timer>& timer, RunLoopMode) override {
        if (auto t = std::dynamic_pointer_cast<GlibTimer>(timer)) t->schedule();
    }
};

struct QueuedTask {
    std::function<void()> task;
};

gboolean runQueued(gpointer data) {
    auto* queued = static_cast<QueuedTask*>(data);
    if (queued->task) queued->task();
    return G_SOURCE_REMOVE;
}

void dropQueued(gpointer data) { delete static_cast<QueuedTask*>(data); }

}  // namespace

Date currentDate() { return std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now()); }

std::shared_ptr<Timer> Timer::scheduledTimer(TimeInterval interval, bool repeats, Block block) {
    auto timer = std::make_shared<GlibTimer>(interval, repeats, std::move(block));
    timer->schedule();
    return timer;
}

std::shared_ptr<RunLoop> RunLoop::mainRunLoop() {
    static auto loop = std::make_shared<GlibRunLoop>();
    return loop;
}

void dispatchAsyncMain(std::function<void()> task) {
    // g_idle_add is safe from any thread and wakes the main context.
    g_idle_add_full(G_PRIORITY_DEFAULT, runQueued, new QueuedTask{std::move(task)}, dropQueued);
}

}  // namespace platform
