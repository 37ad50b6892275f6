// The time a decoder was held up waiting for a processor, from its threads'
// queues: threads queued side by side wait the wall time once, and however
// the readings fall, what counts is time no thread of it ran, and what does
// not count is its own work or sleep.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kit/image/ProcessorWait.h"
#include "support/BusyProcessor.h"

namespace {

using kit::ImageIO::detail::heldUp;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// One span of a simulated schedule, in milliseconds: what the kernel counts
// of the threads, and what happened in it.
struct Span {
    long long wall = 0, ran = 0, queued = 0;  // ran and queued summed over the threads
    long long noneRan = 0;                    // moments no thread ran
    long long allSlept = 0;                   // moments no thread ran or was ready
};

// `threads` threads on `processors` processors that other work shares with
// them, each ready or asleep by turns; the moments at which any is ready
// and none runs are the other work's. Cut into spans of random length.
std::vector<Span> schedule(std::mt19937& random, int threads, int processors, bool sleeps) {
    std::vector<bool> ready(size_t(threads), true);
    std::vector<Span> spans;
    std::uniform_int_distribution<int> spanLength(1, 400), percent(0, 99);
    for (int s = 0; s < 40; ++s) {
        Span span;
        span.wall = spanLength(random);
        for (long long t = 0; t < span.wall; ++t) {
            for (int i = 0; i < threads; ++i)
                if (sleeps && percent(random) < 3) ready[size_t(i)] = !ready[size_t(i)];
            // Each moment the other work holds some of the processors.
            int free = std::uniform_int_distribution<int>(0, processors)(random);
            int running = 0, waiting = 0;
            for (int i = 0; i < threads; ++i) {
                if (!ready[size_t(i)]) continue;
                if (free > 0 && percent(random) < 70) {
                    --free;
                    ++running;
                } else {
                    ++waiting;
                }
            }
            span.ran += running;
            span.queued += waiting;
            span.noneRan += running == 0;
            span.allSlept += running + waiting == 0;
        }
        spans.push_back(span);
    }
    return spans;
}

}  // namespace

// Four threads each queued for the same ten seconds held their process up
// ten seconds, not forty; a thread alone is held up by its queue, as before.
TEST(ProcessorWait, ThreadsQueuedSideBySideWaitTheWallTimeOnce) {
    EXPECT_EQ(heldUp(seconds(10), seconds(0), seconds(40)), seconds(10));
    // Each of four ready the whole span and given a quarter of a processor.
    EXPECT_EQ(heldUp(seconds(10), seconds(1), seconds(39)), seconds(9));
    EXPECT_EQ(heldUp(seconds(10), seconds(1), seconds(7)), seconds(7));
    EXPECT_EQ(heldUp(seconds(10), seconds(3), seconds(7)), seconds(7));
    // Its own work, its sleep, and nothing to read: nothing held it up.
    EXPECT_EQ(heldUp(seconds(10), seconds(10), seconds(0)), seconds(0));
    EXPECT_EQ(heldUp(seconds(10), seconds(0), seconds(0)), seconds(0));
    EXPECT_EQ(heldUp(seconds(0), seconds(0), seconds(5)), seconds(0));
}

// Over simulated schedules of one to five threads on one to four
// processors, cut into spans anywhere: a moment at which any thread ran
// never counts, and what is left uncounted is at most the threads'
// processor time and their sleep, so a bound of those is never out of time
// for others' work. On one processor with threads always ready, what counts
// is exactly the time none ran.
TEST(ProcessorWait, OnlyTimeNoThreadRanCountsAndAllOfIt) {
    std::mt19937 random(127);
    for (int threads = 1; threads <= 5; ++threads)
        for (int processors = 1; processors <= 4; ++processors)
            for (const bool sleeps : {false, true}) {
                SCOPED_TRACE(testing::Message() << threads << " threads, " << processors << " processors"
                                                << (sleeps ? ", sleeping by turns" : ""));
                for (const Span& s : schedule(random, threads, processors, sleeps)) {
                    const long long counted =
                        std::chrono::duration_cast<milliseconds>(
                            heldUp(milliseconds(s.wall), milliseconds(s.ran), milliseconds(s.queued)))
                            .count();
                    ASSERT_GE(counted, 0);
                    ASSERT_LE(counted, s.noneRan) << s.wall << " ms, " << s.ran << " ran, " << s.queued;
                    ASSERT_LE(s.wall - counted, s.ran + s.allSlept)
                        << s.wall << " ms, " << s.ran << " ran, " << s.queued;
                    if (threads == 1) {
                        ASSERT_EQ(counted, s.queued);
                    }
                    if (processors == 1 && !sleeps) {
                        ASSERT_EQ(counted, s.noneRan);
                    }
                }
            }
}

// A process that is not there (or whose statistics the kernel does not
// keep) counts nothing: the bound is then the one the decoder's own time gives.
TEST(ProcessorWait, NothingCountsWithoutTheKernelsFigures) {
    kit::ImageIO::detail::ProcessorWait gone(-1, std::chrono::steady_clock::now());
    EXPECT_EQ(gone.read(), nanoseconds(0));
}

namespace {

// What the kernel has counted of a thread: its processor time and turns, and
// whether it is ready (running, or waiting to).
struct Seen {
    long long ran = 0, turns = 0;
    bool ready = false;
};

Seen look(pid_t pid) {
    Seen seen;
    const std::string at = "/proc/" + std::to_string(pid);
    long long queued = 0;
    if (FILE* stats = std::fopen((at + "/schedstat").c_str(), "r")) {
        if (std::fscanf(stats, "%lld %lld %lld", &seen.ran, &queued, &seen.turns) != 3) seen = {};
        std::fclose(stats);
    }
    if (FILE* stat = std::fopen((at + "/stat").c_str(), "r")) {
        char text[512] = {};
        const size_t got = std::fread(text, 1, sizeof text - 1, stat);
        std::fclose(stat);
        const char* named = got ? std::strrchr(text, ')') : nullptr;
        seen.ready = named && named[1] == ' ' && named[2] == 'R';
    }
    return seen;
}

}  // namespace

// The kernel adds a wait for a processor to a thread's count only once the
// thread runs again: a decoder waiting its turn right now is held up all
// the same. Each time it was seen ready and not run for a while, what counts
// has grown by that while.
TEST(ProcessorWait, AWaitUnderWayCounts) {
    if (look(::getpid()).turns == 0)
        GTEST_SKIP() << "the kernel keeps no count of time waiting for a processor";
    const int processor = testsupport::lastProcessor();
    // A loop of ours, counted from before it starts, as a decoder is, then
    // enough others beside it that its turns come seldom.
    const auto started = std::chrono::steady_clock::now();
    testsupport::BusyProcessor ours(processor, 1);
    const pid_t pid = ours.pids().front();
    kit::ImageIO::detail::ProcessorWait wait(pid, started);
    testsupport::BusyProcessor others(processor, 60);
    struct Reading {
        std::chrono::steady_clock::time_point at;
        Seen seen;
        nanoseconds held;
    };
    std::vector<Reading> readings;
    const auto until = std::chrono::steady_clock::now() + seconds(3);
    int judged = 0;
    while (std::chrono::steady_clock::now() < until && judged < 3) {
        std::this_thread::sleep_for(milliseconds(10));
        // Seen before and after the reading, unchanged: it waited throughout.
        const Seen before = look(pid);
        const auto at = std::chrono::steady_clock::now();
        const nanoseconds held = wait.read();
        const Seen after = look(pid);
        if (!before.ready || before.turns != after.turns || before.ran != after.ran) {
            readings.clear();
            continue;
        }
        readings.push_back({at, after, held});
        // Waiting since the first reading of this run of them.
        const Reading& first = readings.front();
        if (first.seen.turns != after.turns || first.seen.ran != after.ran) {
            readings = {readings.back()};
            continue;
        }
        if (at - first.at < milliseconds(120)) continue;
        EXPECT_GE(held - first.held,
                  std::chrono::duration_cast<nanoseconds>(at - first.at) - milliseconds(30))
            << "held up " << (held - first.held).count() / 1e6 << " ms of "
            << std::chrono::duration<double, std::milli>(at - first.at).count() << " ms waiting";
        ++judged;
        readings.clear();
    }
    if (judged == 0) GTEST_SKIP() << "the loop was never seen waiting long enough to judge";
}
