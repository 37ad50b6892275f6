#pragma once
// How long a process was held up waiting for a processor that other work
// held, from the kernel's scheduler statistics of each of its threads (kit
// internal). The decoder's bound counts what is stuck (its processor time,
// its time blocked) and is moved later by this wait.
//
// Threads ready side by side wait the same wall time: four threads each
// queued for the same ten seconds held their process up ten seconds, not
// forty. So over its life so far the threads' queue counts divided by how
// many of them were ready on average (one at least), and never for more
// than that time less their processor time. Over any span (heldUp):
//  - a process with one thread is held up by its queue, as the kernel counts it;
//  - no moment at which any of its threads ran counts;
//  - the span less what counts is at most the threads' processor time in it
//    and the time all of them slept (blocked, or idle): a process that
//    others' work keeps from every processor is never out of time for it.
// The kernel adds a wait to a thread's queue when the wait ends: a thread
// seen ready at two readings that has not run between them counts as
// waiting since the first. Where the kernel keeps no statistics nothing
// counts.
#include <sys/types.h>

#include <chrono>
#include <map>

namespace kit::ImageIO::detail {

// The time a process was held up over a span of `wall`, in which its threads
// ran `ran` and were ready but queued `queued`, each summed over them.
std::chrono::nanoseconds heldUp(std::chrono::nanoseconds wall, std::chrono::nanoseconds ran,
                                std::chrono::nanoseconds queued);

// The time one process was held up since it was started, from readings of
// its threads. Not thread-safe: its owner serializes the readings.
class ProcessorWait {
public:
    // For the process `pid` started at `started` (its threads' figures were
    // zero then).
    ProcessorWait(pid_t pid, std::chrono::steady_clock::time_point started);
    // Reads its threads again: the time held up since it started.
    std::chrono::nanoseconds read();

private:
    struct Figures {
        long long ran = 0, queued = 0, turns = 0;         // the kernel's, since the thread started
        bool ready = false;                               // running or waiting to, when read
        std::chrono::steady_clock::time_point idleSince;  // ready and not run since then
    };
    pid_t pid_;
    std::chrono::steady_clock::time_point started_;
    std::map<pid_t, Figures> threads_;  // every one seen, the ended ones too
    std::chrono::nanoseconds heldUp_{0};
};

}  // namespace kit::ImageIO::detail
