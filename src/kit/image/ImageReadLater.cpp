// Reads whose answer comes back to the event loop. The waiting is done by a
// thread of the read's own, where a wait is a plain one; the main thread
// only begins the read and, later, takes its answer.
#include <mutex>
#include <set>
#include <utility>

#include "kit/base/Dispatch.h"
#include "kit/base/Timer.h"
#include "kit/base/WayOut.h"
#include "kit/image/ImageIO.h"

namespace kit::ImageIO {

namespace {

using Clock = std::chrono::steady_clock;

const char* const kNoThread = "The image could not be read: no thread could be started for it.";

// The reads under way, so that the way out ends their waits at once.
struct UnderWay {
    std::mutex lock;
    std::set<std::shared_ptr<ReadHandle>> handles;
    bool ending = false;
};

UnderWay& underWay() {
    static UnderWay& all = *new UnderWay;
    static std::once_flag watching;
    std::call_once(watching, [] {
        onWayOut([] {
            std::set<std::shared_ptr<ReadHandle>> handles;
            {
                std::lock_guard lock(all.lock);
                all.ending = true;
                handles.swap(all.handles);
            }
            for (const auto& h : handles) h->abandon();
        });
    });
    return all;
}

// One read's answer, taken once, on the main thread: from its thread, or
// from the bound when that comes first. `done` holds what its caller keeps
// alive for the answer, so it is let go on the main thread too.
struct Answer {
    ReadDone done;
    Timer bound;

    void give(const Image& image, const std::string& error) {
        bound.invalidate();
        ReadDone taken = std::exchange(done, nullptr);
        if (taken && !wayOutBegun()) taken(image, error);
    }
};

// Arms the read's bound to come once `armed` of it has passed. When it
// comes, a read whose decoder waited for a processor meanwhile is given that
// time more (boundEnd), and one with none more is given up: its handle ends
// its decoder, and its own thread's late answer is dropped.
void armBound(const std::shared_ptr<Answer>& answer, std::shared_ptr<ReadHandle> handle,
              Clock::duration bound, Clock::duration armed, Clock::duration wait) {
    answer->bound =
        Timer::once(std::chrono::duration<double>(wait).count(),
                    [weak = std::weak_ptr<Answer>(answer), handle, bound, armed] {
                        const auto held = weak.lock();
                        if (!held) return;
                        const Clock::duration allowed =
                            boundEnd(Clock::time_point() + bound, bound, handle.get()) - Clock::time_point();
                        if (allowed - armed >= std::chrono::milliseconds(1)) {
                            armBound(held, handle, bound, allowed, allowed - armed);
                            return;
                        }
                        handle->abandon();
                        held->give({}, handle->whyTooLong());
                    });
}

void begin(std::function<Image(std::string&)> read, std::shared_ptr<ReadHandle> handle, ReadDone done,
           std::chrono::milliseconds bound) {
    auto answer = std::make_shared<Answer>();
    answer->done = std::move(done);
    UnderWay& all = underWay();
    {
        std::lock_guard lock(all.lock);
        if (all.ending) return;  // `done` goes with `answer`, here on the main thread
        all.handles.insert(handle);
    }
    // A read whose own thread is held past its bound (an open that never
    // returns) is answered by the bound.
    armBound(answer, handle, bound, bound, bound);
    const auto finished = [handle] {
        UnderWay& u = underWay();
        std::lock_guard lock(u.lock);
        u.handles.erase(handle);
    };
    const bool started = tryDetachedThread([read = std::move(read), answer, finished]() mutable {
        std::string why;
        Image image = read(why);
        finished();
        dispatchMain([answer = std::move(answer), image = std::move(image), why = std::move(why)] {
            answer->give(image, why);
        });
    });
    if (!started) {
        finished();
        dispatchMain([answer] { answer->give({}, kNoThread); });
    }
}

}  // namespace

void readThen(const std::string& path, double scale, std::shared_ptr<ReadHandle> handle, ReadDone done) {
    if (!handle) handle = std::make_shared<ReadHandle>();
    const auto until = Clock::now() + decodeTimeLimit();
    // The read keeps its own bound; the main thread's is the same moment
    // and a little more, for an answer on its way.
    begin([path, scale, until,
           handle](std::string& why) { return readBy(path, until, scale, &why, handle.get()); },
          handle, std::move(done), decodeTimeLimit() + std::chrono::milliseconds(500));
}

void readOwnThen(const std::string& path, double scale, ReadDone done) {
    const auto handle = std::make_shared<ReadHandle>();
    begin([path, scale, handle](std::string& why) { return readOwn(path, scale, &why, handle.get()); },
          handle, std::move(done), decodeTimeLimit());
}

}  // namespace kit::ImageIO
