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
const char* const kReadTooSlow = "The image takes too long to read; reading it was given up.";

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
    // returns) is answered by the bound; the thread's late answer is dropped.
    answer->bound = Timer::once(std::chrono::duration<double>(bound).count(),
                                [weak = std::weak_ptr<Answer>(answer), handle] {
                                    handle->abandon();
                                    if (auto held = weak.lock()) held->give({}, kReadTooSlow);
                                });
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
    begin([path, scale](std::string& why) { return readOwn(path, scale, &why); },
          std::make_shared<ReadHandle>(), std::move(done), decodeTimeLimit());
}

}  // namespace kit::ImageIO
