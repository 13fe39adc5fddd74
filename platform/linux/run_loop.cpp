// Time, timers and the main queue on the GLib main loop.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/timer.h"

namespace platform {
namespace {

class GlibTimer final : public Timer, public std::enable_shared_from_this<GlibTimer> {
public:
    GlibTimer(TimeInterval interval, bool repeats, Block block)
        : interval_(interval),
          repeats_(repeats),
          block_(std::move(block)),
          intervalUs_(interval <= 0 ? 1000 : static_cast<gint64>(interval * 1e6)),
          nextFireUs_(g_get_monotonic_time() + intervalUs_) {}
    ~GlibTimer() override { removeSource(); }

    void schedule() {
        if (source_ != 0 || !valid_) return;
        arm();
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
    // One GLib source per fire date. The dates keep a fixed schedule from the creation,
    // as a run loop's timer does: GLib's own repeating timeout counts each interval from
    // the last dispatch, so lateness would pile up and the countdown would skip a second.
    struct Held {
        std::shared_ptr<GlibTimer> timer;
        guint id = 0;
    };

    void arm() {
        const gint64 now = g_get_monotonic_time();
        const gint64 waitUs = nextFireUs_ > now ? nextFireUs_ - now : 0;
        // Rounded up: firing before the date would show the second that is ending.
        const guint waitMs = static_cast<guint>(std::min<gint64>((waitUs + 999) / 1000, G_MAXUINT));
        // The main loop holds the timer while it is scheduled, as a run loop does.
        auto* held = new Held{shared_from_this()};
        held->id = g_timeout_add_full(G_PRIORITY_DEFAULT, waitMs, &GlibTimer::fire, held, &GlibTimer::release);
        source_ = held->id;
    }

    static gboolean fire(gpointer data) {
        auto* held = static_cast<Held*>(data);
        // A local reference: the block may invalidate the timer and drop every other one.
        std::shared_ptr<GlibTimer> self = held->timer;
        if (self->source_ != held->id || !self->valid_) return G_SOURCE_REMOVE;
        self->source_ = 0;  // this source ends now; a repeat gets a new one
        auto block = self->block_;
        if (self->repeats_) {
            // Fire dates missed while the machine slept or the loop was busy are skipped.
            const gint64 now = g_get_monotonic_time();
            do {
                self->nextFireUs_ += self->intervalUs_;
            } while (self->nextFireUs_ <= now);
        } else {
            self->valid_ = false;
        }
        if (block) block(*self);
        if (!self->repeats_) self->block_ = nullptr;
        if (self->valid_ && self->repeats_ && self->source_ == 0) self->arm();
        return G_SOURCE_REMOVE;
    }
    static void release(gpointer data) { delete static_cast<Held*>(data); }

    void removeSource() {
        if (source_ == 0) return;
        guint id = source_;
        source_ = 0;
        g_source_remove(id);
    }

    TimeInterval interval_;
    bool repeats_;
    Block block_;
    gint64 intervalUs_;
    gint64 nextFireUs_;
    guint source_ = 0;
    bool valid_ = true;
};

class GlibRunLoop final : public RunLoop {
public:
    // GLib has a single mode: timers fire while a menu is open as at any other time.
    void addTimer(const std::shared_ptr<Timer>& timer, RunLoopMode) override {
        if (auto t = std::dynamic_pointer_cast<GlibTimer>(timer)) {
            t->schedule();
            return;
        }
        // Only timers made here can be scheduled; one from elsewhere would never fire.
        if (timer) std::fputs("zanbaruq: a timer not made by Timer::scheduledTimer was not scheduled\n", stderr);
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

void dropQueued(gpointer data) {
    delete static_cast<QueuedTask*>(data);
}

}  // namespace

Date currentDate() {
    return std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now());
}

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
