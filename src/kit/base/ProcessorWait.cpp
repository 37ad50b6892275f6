/*
 * Measures how long the main thread was ready to run but waited for a processor, from the kernel's
 * scheduler statistics, and stretches time bounds by that wait. BusyBound records the figure when
 * made and compares it again on each left() call, so only waiting since then counts; whenEnded
 * rechecks left() on the main thread until it reaches zero.
 */
#include "kit/base/ProcessorWait.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "kit/base/Descriptor.h"
#include "kit/base/Timer.h"

namespace kit {

std::chrono::nanoseconds queuedTime(int task) {
    // The second figure of the task's scheduler statistics, in nanoseconds.
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/schedstat", task);
    const Descriptor stats(::open(path, O_RDONLY | O_CLOEXEC));
    char text[128] = {};
    // The buffer starts zeroed and read leaves its last byte alone, so sscanf always sees a
    // terminated string; a missing file or failed read gives zero.
    if (!stats.valid() || ::read(stats.get(), text, sizeof text - 1) <= 0) return {};
    unsigned long long running = 0, queued = 0;
    if (std::sscanf(text, "%llu %llu", &running, &queued) != 2) return {};
    // Capped so a counter beyond the signed nanosecond range cannot turn negative.
    return std::chrono::nanoseconds(std::min<unsigned long long>(queued, INT64_MAX));
}

std::chrono::steady_clock::time_point laterBy(std::chrono::steady_clock::time_point until,
                                              std::chrono::steady_clock::duration bound,
                                              std::chrono::nanoseconds queued) {
    using Clock = std::chrono::steady_clock;
    if (until == Clock::time_point::max() || queued <= std::chrono::nanoseconds(0)) return until;
    const Clock::duration later =
        std::min<Clock::duration>(std::chrono::duration_cast<Clock::duration>(queued), 3 * bound);
    return until > Clock::time_point::max() - later ? Clock::time_point::max() : until + later;
}

namespace {

// The main thread's id is the process's.
std::chrono::nanoseconds mainQueued() {
    return queuedTime(int(::getpid()));
}

}  // namespace

BusyBound::BusyBound(std::chrono::milliseconds bound)
    : start_(monotonicNow()), bound_(bound), queuedBefore_(mainQueued()) {}

std::chrono::milliseconds BusyBound::left() const {
    using namespace std::chrono;
    const auto queued =
        std::clamp(duration_cast<milliseconds>(mainQueued() - queuedBefore_), milliseconds(0), 3 * bound_);
    const auto passed = milliseconds(int64_t((monotonicNow() - start_) * 1000));
    return std::max(milliseconds(0), bound_ + queued - passed);
}

void BusyBound::whenEnded(std::function<void()> ended) const {
    const std::chrono::milliseconds wait = left();
    if (wait.count() == 0) {
        dispatchMainAfter(0, std::move(ended));
        return;
    }
    // Waits out the current estimate, then asks again, since waiting queued meanwhile pushes the
    // end further; the copy carries start_ and queuedBefore_ along.
    dispatchMainAfter(double(wait.count()) / 1000, [self = *this, ended = std::move(ended)]() mutable {
        self.whenEnded(std::move(ended));
    });
}

}  // namespace kit
