#include "kit/image/ProcessorWait.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "kit/base/Descriptor.h"

namespace kit::ImageIO::detail {

std::chrono::nanoseconds heldUp(std::chrono::nanoseconds wall, std::chrono::nanoseconds ran,
                                std::chrono::nanoseconds queued) {
    using std::chrono::nanoseconds;
    if (wall <= nanoseconds(0) || queued <= nanoseconds(0)) return nanoseconds(0);
    const nanoseconds most = std::max(nanoseconds(0), wall - ran);
    // At most one thread ready at a time on average: its queue is its wait.
    const __int128 ready = __int128(ran.count()) + queued.count();
    if (ready <= wall.count()) return std::min(queued, most);
    // The queue shared among the threads ready on average (ready / wall).
    const auto spread = nanoseconds((long long)(__int128(queued.count()) * wall.count() / ready));
    return std::min(spread, most);
}

ProcessorWait::ProcessorWait(pid_t pid, std::chrono::steady_clock::time_point started)
    : pid_(pid), seen_(started) {}

std::chrono::nanoseconds ProcessorWait::read() {
    const auto now = std::chrono::steady_clock::now();
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/task", int(pid_));
    long long ran = 0, queued = 0;
    const std::unique_ptr<DIR, int (*)(DIR*)> tasks(::opendir(path), ::closedir);
    // The process's threads now, each file read once: a few, however many
    // threads a process may start.
    for (dirent* entry = tasks ? ::readdir(tasks.get()) : nullptr; entry; entry = ::readdir(tasks.get())) {
        char* end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        if (tid <= 0 || !end || *end) continue;
        std::snprintf(path, sizeof path, "%ld/schedstat", tid);
        const Descriptor stats(::openat(::dirfd(tasks.get()), path, O_RDONLY | O_CLOEXEC));
        char text[96] = {};
        if (!stats.valid() || ::read(stats.get(), text, sizeof text - 1) <= 0) continue;
        Figures read{};
        if (std::sscanf(text, "%lld %lld", &read.ran, &read.queued) != 2) continue;
        // A thread not seen before started since: from zero. One whose
        // figures went back is another thread of the same number.
        Figures& was = threads_[pid_t(tid)];
        ran += std::max(0LL, read.ran - was.ran);
        queued += std::max(0LL, read.queued - was.queued);
        was = read;
    }
    heldUp_ += heldUp(now - seen_, std::chrono::nanoseconds(ran), std::chrono::nanoseconds(queued));
    seen_ = now;
    return heldUp_;
}

}  // namespace kit::ImageIO::detail
