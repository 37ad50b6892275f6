/*
 * Supplies the program's time: a Clock interface with a Qt-backed system clock, a hand-driven
 * ManualClock for tests, and one process-wide current clock that Timer, dispatchMainAfter,
 * monotonicNow and wallNow all read. Clock::current returns whatever setCurrent last installed,
 * falling back to the shared system clock, and ManualClockScope installs a ManualClock and later
 * puts back what was there before. A Timer captures the current clock when made and schedules its
 * callback on it by id; invalidating or destroying the Timer cancels that id. Times are seconds
 * held as doubles.
 */
#include "kit/base/Timer.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "kit/base/Dispatch.h"

namespace kit {
namespace {

// Qt timers on the main event loop. Scheduling and cancelling from another
// thread is forwarded to the main thread, in order.
class SystemClock : public Clock {
public:
    double now() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    double wallNow() const override {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
    uint64_t schedule(double delaySeconds, std::function<void()> fn) override {
        uint64_t id;
        {
            std::lock_guard lock(mutex_);
            id = ++nextId_;
        }
        // Rounds up to whole milliseconds within QTimer's int range: 0.0015 s becomes 2 ms, and a
        // negative delay 0 ms.
        double ms = std::clamp(std::ceil(std::max(0.0, delaySeconds) * 1000), 0.0, double(INT_MAX));
        auto create = [this, id, ms = int(ms), fn = std::move(fn)]() mutable {
            start(id, ms, std::move(fn));
        };
        // A QTimer is made here only on the main thread once the application exists; otherwise
        // creation is queued to the main thread, and the id is returned at once either way.
        if (isMainThread() && QCoreApplication::instance())
            create();
        else
            dispatchMain(std::move(create));
        return id;
    }
    void cancel(uint64_t id) override {
        if (isMainThread())
            stop(id);
        else
            dispatchMain([this, id] { stop(id); });
    }
    // The application's end: its timers never fire now. Qt then deletes the
    // events still posted with its post-event lock held, and a timer let go
    // of there is cancelled there, where a deleteLater() would wait for ever
    // on that lock: they go now, while deleting them is plain, and such a
    // cancel finds nothing to stop.
    void applicationEnds() {
        std::map<uint64_t, QTimer*> all;
        {
            std::lock_guard lock(mutex_);
            all.swap(timers_);
        }
        // Deleted outside the lock; swapping first leaves timers_ empty, so a later stop() for any
        // of these ids returns without touching a deleted timer.
        for (auto& [id, t] : all) delete t;
    }

private:
    // Main thread only.
    void start(uint64_t id, int ms, std::function<void()> fn) {
        auto* t = new QTimer;
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        // The timer is the connection's context, so deleting the timer drops this lambda with it.
        QObject::connect(t, &QTimer::timeout, t, [this, id, t, fn = std::move(fn)] {
            {
                std::lock_guard lock(mutex_);
                timers_.erase(id);
            }
            // Deferred because the timer is still emitting timeout; its map entry is already gone,
            // so a cancel made from fn finds nothing to stop.
            t->deleteLater();
            fn();
        });
        {
            std::lock_guard lock(mutex_);
            timers_[id] = t;
        }
        t->start(ms);
    }
    void stop(uint64_t id) {
        QTimer* t = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto it = timers_.find(id);
            if (it == timers_.end()) return;
            t = it->second;
            timers_.erase(it);
        }
        t->stop();
        t->deleteLater();
    }

    std::mutex mutex_;
    uint64_t nextId_ = 0;
    std::map<uint64_t, QTimer*> timers_;
};

std::mutex gClockMutex;
std::shared_ptr<Clock> gCurrent;

void systemClockEnds() {
    // Clock::system() only ever makes a SystemClock, which makes this downcast hold.
    static_cast<SystemClock&>(*Clock::system()).applicationEnds();
}

// Run by every application object as it is made; Qt forgets its end's
// routines once it has run them.
void systemClockMade() {
    qAddPostRoutine(systemClockEnds);
}
// Runs systemClockMade as each QCoreApplication is constructed, so the post routine is added again
// for every application object.
Q_COREAPP_STARTUP_FUNCTION(systemClockMade)

}  // namespace

std::shared_ptr<Clock> Clock::system() {
    // One instance per process, made on first use and shared by every caller.
    static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

std::shared_ptr<Clock> Clock::current() {
    std::lock_guard lock(gClockMutex);
    // With nothing installed, or a null installed, the system clock is used.
    return gCurrent ? gCurrent : system();
}

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(gClockMutex);
    gCurrent = std::move(clock);
}

// ---------------------------------------------------------------- ManualClock

struct ManualClock::State {
    struct Entry {
        double due;
        uint64_t id;  // increasing: also the order of scheduling
        std::function<void()> fn;
    };
    mutable std::mutex mutex;
    double now = 0;
    double wallOffset = 0;  // wall = now + wallOffset
    uint64_t nextId = 0;
    std::vector<Entry> entries;
};

ManualClock::ManualClock(double start, double wallStart) : state_(std::make_shared<State>()) {
    state_->now = start;
    state_->wallOffset = wallStart - start;
}

double ManualClock::now() const {
    std::lock_guard lock(state_->mutex);
    return state_->now;
}

double ManualClock::wallNow() const {
    std::lock_guard lock(state_->mutex);
    return state_->now + state_->wallOffset;
}

void ManualClock::pass(double seconds) {
    std::lock_guard lock(state_->mutex);
    // Moves time forward without running anything that falls due; only advance() fires entries.
    // Negative amounts are ignored.
    state_->now += std::max(0.0, seconds);
}

void ManualClock::setWall(double wallSeconds) {
    std::lock_guard lock(state_->mutex);
    // Only the offset moves, so wall time may jump either way while now() never does.
    state_->wallOffset = wallSeconds - state_->now;
}

uint64_t ManualClock::schedule(double delaySeconds, std::function<void()> fn) {
    std::lock_guard lock(state_->mutex);
    uint64_t id = ++state_->nextId;
    // The due time is fixed from now() at scheduling; a negative delay counts as zero.
    state_->entries.push_back({state_->now + std::max(0.0, delaySeconds), id, std::move(fn)});
    return id;
}

void ManualClock::cancel(uint64_t id) {
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->entries, [id](const State::Entry& e) { return e.id == id; });
}

size_t ManualClock::pendingCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries.size();
}

void ManualClock::advance(double seconds) {
    double target;
    {
        std::lock_guard lock(state_->mutex);
        // The target is fixed once, from the time before any callback runs.
        target = state_->now + std::max(0.0, seconds);
    }
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(state_->mutex);
            auto& es = state_->entries;
            // Earliest due first, ties broken by id, so entries due together fire in scheduling
            // order.
            auto it = std::min_element(es.begin(), es.end(), [](const auto& a, const auto& b) {
                return a.due < b.due || (a.due == b.due && a.id < b.id);
            });
            // An entry a callback schedules at or before the target fires in this same call: from
            // now 0 with entries at 1 and 3, advance(2) runs the first at now 1; if it schedules
            // 0.5 s more, that runs at 1.5, and now ends at 2 with the entry at 3 still pending.
            if (it == es.end() || it->due > target) break;
            // An entry already overdue, as after pass(), runs without moving time back.
            state_->now = std::max(state_->now, it->due);
            fn = std::move(it->fn);
            es.erase(it);
        }
        fn();  // outside the lock: it may schedule or cancel
    }
    std::lock_guard lock(state_->mutex);
    state_->now = std::max(state_->now, target);
}

ManualClockScope::ManualClockScope(double start, double wallStart)
    : clock_(std::make_shared<ManualClock>(start, wallStart)), previous_() {
    {
        std::lock_guard lock(gClockMutex);
        // Reads gCurrent rather than current(), so exactly what was installed, possibly null, is
        // restored.
        previous_ = gCurrent;
    }
    Clock::setCurrent(clock_);
}

ManualClockScope::~ManualClockScope() {
    Clock::setCurrent(previous_);
}

// ---------------------------------------------------------------- Timer

struct Timer::State : std::enable_shared_from_this<Timer::State> {
    std::mutex mutex;
    std::shared_ptr<Clock> clock;
    double interval = 0;
    bool repeats = false;
    bool valid = true;
    uint64_t id = 0;
    std::function<void()> fn;

    void arm() {  // with mutex held
        // The clock holds only a weak reference, so a pending callback does not keep the state
        // alive and does nothing once the state is gone.
        std::weak_ptr<State> weak = shared_from_this();
        id = clock->schedule(interval, [weak] {
            if (auto self = weak.lock()) self->fire();
        });
    }
    void fire() {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex);
            if (!valid) return;
            if (repeats)
                arm();  // before the call, so the callback may invalidate
            else
                valid = false;
            // Copied so the callback runs outside the mutex and can call invalidate() or isValid()
            // without deadlocking.
            call = fn;
        }
        // Keep the state alive while the callback runs: it may drop its handle.
        auto keep = shared_from_this();
        call();
    }
};

Timer Timer::make(double seconds, bool repeats, std::function<void()> fn) {
    auto s = std::make_shared<Timer::State>();
    s->clock = Clock::current();
    // A repeating interval is at least 1 ms: at zero each firing would rearm at the same due time,
    // and ManualClock::advance would never get past it.
    s->interval = repeats ? std::max(seconds, 0.001) : std::max(seconds, 0.0);
    s->repeats = repeats;
    s->fn = std::move(fn);
    // arm() expects the mutex held.
    std::lock_guard lock(s->mutex);
    s->arm();
    return Timer(s);
}

Timer Timer::once(double seconds, std::function<void()> fn) {
    return make(seconds, false, std::move(fn));
}

Timer Timer::repeating(double seconds, std::function<void()> fn) {
    return make(seconds, true, std::move(fn));
}

void Timer::invalidate() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    // Already invalidated, or a one-shot that has fired: nothing to cancel.
    if (!state_->valid) return;
    state_->valid = false;
    // Cancels the latest armed id; a callback already handed to the main loop still reaches
    // fire(), which returns early on valid being false.
    state_->clock->cancel(state_->id);
}

bool Timer::isValid() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->valid;
}

double Timer::interval() const {
    return state_ ? state_->interval : 0;
}

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        // The replaced timer stops first; the moved-from Timer keeps no state, so its destructor
        // does nothing.
        invalidate();
        state_ = std::move(other.state_);
    }
    return *this;
}

Timer::~Timer() {
    // A Timer going out of scope stops its callback, so the handle must be kept for as long as it
    // should fire.
    invalidate();
}

void dispatchMainAfter(double seconds, std::function<void()> fn) {
    // The id is dropped, so such a call cannot be cancelled.
    Clock::current()->schedule(seconds, std::move(fn));
}

double monotonicNow() {
    return Clock::current()->now();
}
double wallNow() {
    return Clock::current()->wallNow();
}

}  // namespace kit
