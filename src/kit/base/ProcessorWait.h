#pragma once
// How long work of ours was ready to run but waited for a processor that
// other work held: the kernel's count (its scheduler statistics). A bound
// counts what is stuck, not a busy machine's other work, so bounds move
// later by this time. Any thread.
#include <chrono>
#include <functional>

namespace kit {

// Of task `task`: a process (its first thread), or one thread by its id.
// Zero where the kernel keeps none, or the task is gone.
std::chrono::nanoseconds queuedTime(int task);

// `until`, later by the time queued, by three times `bound` at most.
std::chrono::steady_clock::time_point laterBy(std::chrono::steady_clock::time_point until,
                                              std::chrono::steady_clock::duration bound,
                                              std::chrono::nanoseconds queued);

// A bound begun now, `bound` long on the current clock (kit::Timer's), later
// by the time this program's main thread waits for a processor from now on:
// four bounds at most.
class BusyBound {
public:
    explicit BusyBound(std::chrono::milliseconds bound);
    // How long until it ends, as things stand now: zero once it has.
    std::chrono::milliseconds left() const;
    // `ended` on the main thread once it has ended, looked at again when
    // its first end comes (fire and forget: `ended` sees to what it needs
    // still being there).
    void whenEnded(std::function<void()> ended) const;

private:
    double start_;  // kit::monotonicNow()
    std::chrono::milliseconds bound_;
    std::chrono::nanoseconds queuedBefore_;
};

}  // namespace kit
