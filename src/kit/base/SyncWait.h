#pragma once
// The waits the program makes in the frame that asked for them: a modal
// alert, prompt or panel, the print panel, the selection program. The event
// loop turns inside them (windows paint, links that leave the screenshot
// alone are answered), but no request that itself waits may start there:
// it would run on top of the modal wait, and the modal's own request could
// go on only once the later one had returned. Such a request is held with
// `afterSynchronousWaits` and runs once the outermost of them has returned,
// in the order asked. Main thread only.
#include <functional>

namespace kit {

// Held for as long as a synchronous wait lasts.
class SynchronousWait {
public:
    SynchronousWait();
    ~SynchronousWait();
    SynchronousWait(const SynchronousWait&) = delete;
    SynchronousWait& operator=(const SynchronousWait&) = delete;
};

bool insideSynchronousWait();
// Runs `request` now when no synchronous wait is under way; otherwise once
// the last of them has returned, after the requests held before it, on a
// later turn of the loop. Dropped when the way out begins first.
void afterSynchronousWaits(std::function<void()> request);

}  // namespace kit
