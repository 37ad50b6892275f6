#include "kit/base/SyncWait.h"

#include <deque>
#include <utility>

#include "kit/base/Dispatch.h"
#include "kit/base/WayOut.h"

namespace kit {

namespace {

int g_depth = 0;
std::deque<std::function<void()>> g_held;
bool g_releasing = false;

// Runs the held requests one per turn of the loop: one that opens a modal
// wait of its own holds the rest again.
void releaseNext() {
    if (g_depth > 0 || g_held.empty()) {
        g_releasing = false;
        return;
    }
    auto next = std::move(g_held.front());
    g_held.pop_front();
    if (!wayOutBegun()) next();
    dispatchMain(releaseNext);
}

}  // namespace

SynchronousWait::SynchronousWait() {
    ++g_depth;
}

SynchronousWait::~SynchronousWait() {
    if (--g_depth > 0 || g_held.empty() || g_releasing) return;
    g_releasing = true;
    dispatchMain(releaseNext);
}

bool insideSynchronousWait() {
    return g_depth > 0;
}

void afterSynchronousWaits(std::function<void()> request) {
    // Behind those already held, even when the waits have just returned.
    if (g_depth == 0 && g_held.empty()) return request();
    g_held.push_back(std::move(request));
    if (g_depth == 0 && !g_releasing) {
        g_releasing = true;
        dispatchMain(releaseNext);
    }
}

}  // namespace kit
