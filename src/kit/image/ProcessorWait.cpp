#include "kit/image/ProcessorWait.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    : pid_(pid), started_(started) {}

namespace {

// Reads `name` beside the thread's folder `tid` of `tasks` into `text`.
bool readTaskFile(int tasks, long tid, const char* name, char (&text)[256]) {
    char path[48];
    std::snprintf(path, sizeof path, "%ld/%s", tid, name);
    const Descriptor file(::openat(tasks, path, O_RDONLY | O_CLOEXEC));
    std::memset(text, 0, sizeof text);
    return file.valid() && ::read(file.get(), text, sizeof text - 1) > 0;
}

}  // namespace

std::chrono::nanoseconds ProcessorWait::read() {
    const auto now = std::chrono::steady_clock::now();
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/task", int(pid_));
    const std::unique_ptr<DIR, int (*)(DIR*)> tasks(::opendir(path), ::closedir);
    // The process's threads now, each one's two files read once: a few,
    // however many threads a process may start. One seen ready at two
    // readings that has not run between them has waited since the first,
    // which the kernel counts only once it runs.
    long long waiting = 0;
    for (dirent* entry = tasks ? ::readdir(tasks.get()) : nullptr; entry; entry = ::readdir(tasks.get())) {
        char* end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        if (tid <= 0 || !end || *end) continue;
        char text[256];
        Figures read{};
        if (!readTaskFile(::dirfd(tasks.get()), tid, "schedstat", text) ||
            std::sscanf(text, "%lld %lld %lld", &read.ran, &read.queued, &read.turns) != 3)
            continue;
        // Its state follows its name, which may hold anything.
        const char* named =
            readTaskFile(::dirfd(tasks.get()), tid, "stat", text) ? std::strrchr(text, ')') : nullptr;
        read.ready = named && named[1] == ' ' && named[2] == 'R';
        Figures& was = threads_[pid_t(tid)];
        const bool stillWaiting = was.ready && read.ready && read.turns == was.turns && read.ran == was.ran;
        read.idleSince = stillWaiting ? was.idleSince : now;
        waiting += std::chrono::nanoseconds(now - read.idleSince).count();
        was = read;
    }
    // The ended ones too, as they were last read.
    long long ran = 0, queued = waiting;
    for (const auto& [tid, figures] : threads_) {
        ran += figures.ran;
        queued += figures.queued;
    }
    // Never earlier than it was: a wait the kernel counts at its end is
    // counted here as it goes.
    heldUp_ = std::max(
        heldUp_, heldUp(now - started_, std::chrono::nanoseconds(ran), std::chrono::nanoseconds(queued)));
    return heldUp_;
}

}  // namespace kit::ImageIO::detail
