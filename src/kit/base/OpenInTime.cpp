#include "kit/base/OpenInTime.h"

#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "kit/base/Dispatch.h"
#include "kit/base/Files.h"
#include "kit/base/InputWait.h"
#include "kit/base/WayOut.h"

namespace kit::files {

namespace {

using Clock = std::chrono::steady_clock;

// Opens running on threads of their own, by file system: a folder that
// does not answer holds the slots of its own file system only.
struct Held {
    std::mutex lock;
    std::map<std::string, int> on;  // under the lock; no entry for none
};

Held& held() {
    static Held* h = new Held;  // threads left in an open may outlive the statics
    return *h;
}

bool takeSlot(const std::string& fileSystem) {
    Held& h = held();
    std::lock_guard lock(h.lock);
    int& n = h.on[fileSystem];
    if (n >= kMostOpensHeld) return false;
    ++n;
    return true;
}

void freeSlot(const std::string& fileSystem) {
    Held& h = held();
    std::lock_guard lock(h.lock);
    if (auto it = h.on.find(fileSystem); it != h.on.end() && --it->second <= 0) h.on.erase(it);
}

// The kernel's table of mounts writes a space, tab, line break or backslash
// in a mount point as a backslash and three octal digits.
std::string unescapedMountPoint(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        const bool escaped =
            field[i] == '\\' && i + 3 < field.size() && field.find_first_not_of("01234567", i + 1) >= i + 4;
        if (escaped) {
            out += char(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

struct Mount {
    std::string id, parent, device, point;
};

std::vector<Mount> mountTable() {
    std::vector<Mount> mounts;
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        Mount m;
        std::string root;
        if (!(fields >> m.id >> m.parent >> m.device >> root >> m.point)) continue;
        m.point = unescapedMountPoint(m.point);
        mounts.push_back(std::move(m));
    }
    return mounts;
}

// The file system an absolute, normal name (no "." or "..") lies on, walked
// from the root down as the kernel walks it: at each step the mount on that
// point whose parent is the mount reached so far, and the topmost of those
// stacked there. A mount hidden by a later one over a folder above it has
// the hidden parent, so the walk never reaches it.
std::string fileSystemOfAbsolute(const std::string& name) {
    const std::vector<Mount> mounts = mountTable();
    const auto topAt = [&](const Mount* under, const std::string& point) {
        for (bool climbed = true; climbed;) {
            climbed = false;
            // The last listed of several on one point is the one on top.
            for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
                if (it->point == point && it->parent == under->id && &*it != under) {
                    under = &*it;
                    climbed = true;
                    break;
                }
        }
        return under;
    };
    // The root: the mount on "/" whose parent lies outside the table (its
    // parent is the namespace's, or itself).
    const Mount* at = nullptr;
    for (const Mount& m : mounts) {
        if (m.point != "/") continue;
        const bool parentListed = std::any_of(mounts.begin(), mounts.end(), [&](const Mount& other) {
            return other.id == m.parent && &other != &m;
        });
        if (!parentListed) {
            at = &m;
            break;
        }
    }
    if (!at) return {};
    at = topAt(at, "/");
    std::string prefix;
    for (size_t from = 1; from < name.size();) {
        size_t end = name.find('/', from);
        if (end == std::string::npos) end = name.size();
        if (end > from) {
            prefix += "/" + name.substr(from, end - from);
            at = topAt(at, prefix);
        }
        from = end + 1;
    }
    return at->device;
}

// One open, shared by its caller and its thread. A caller that gave up has
// left: what the thread opens then it closes itself.
struct Opening {
    Descriptor wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::atomic<bool> done{false};
    std::atomic<bool> stopped{false};  // by the caller's OpenStop
    std::mutex lock;
    bool givenUp = false;  // under the lock, as are the results
    Descriptor fd;
    long long size = 0;
    std::string why, looked;
    bool tooManyHeld = false;  // the walk met a file system holding its most
};

void wakeUp(Opening& o) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(o.wake.get(), &one, sizeof one);
}

// The most links one name may pass through, as the kernel counts them.
constexpr int kMostLinks = 40;

// Moves an open's slot from the file system `on` to `to`: false, the slot
// left where it is, when `to` holds its most already.
bool moveSlot(std::string& on, const std::string& to) {
    if (to == on) return true;
    if (!takeSlot(to)) return false;
    freeSlot(on);
    on = to;
    return true;
}

enum class Walked { reached, tooManyHeld, failed };

// The name `path` reaches, its links followed one name at a time, into
// `real`. The slot `on` was taken on the file system the name itself lies
// on; each link read moves it, before a name past the link is looked at, to
// the one the name now leads to: a link into a folder that does not answer
// holds that folder's slot, not the one of the folder the link lies in. A
// name that is missing ends the walk's looking: the open says why.
Walked followLinks(const std::string& path, std::string& on, std::string& real, std::string& why) {
    std::filesystem::path absolute(path);
    std::error_code ec;
    if (absolute.is_relative()) absolute = std::filesystem::current_path(ec) / absolute;
    // The names still to walk, the next one last.
    std::vector<std::string> left;
    const auto push = [&left](const std::string& names) {
        std::vector<std::string> split;
        for (size_t from = 0; from <= names.size();) {
            size_t end = names.find('/', from);
            if (end == std::string::npos) end = names.size();
            if (end > from) split.push_back(names.substr(from, end - from));
            from = end + 1;
        }
        left.insert(left.end(), split.rbegin(), split.rend());
    };
    push(absolute.string());
    real.clear();  // empty for the root
    bool looking = true;
    for (int links = 0; !left.empty();) {
        const std::string step = std::move(left.back());
        left.pop_back();
        if (step == ".") continue;
        if (step == "..") {
            real.erase(std::min(real.size(), real.rfind('/')));
            continue;
        }
        const std::string name = real + "/" + step;
        struct stat st {};
        looking = looking && ::lstat(name.c_str(), &st) == 0;
        if (!looking || !S_ISLNK(st.st_mode)) {
            real = name;
            continue;
        }
        if (++links > kMostLinks) {
            why = std::strerror(ELOOP);
            return Walked::failed;
        }
        std::string target(size_t(st.st_size > 0 ? st.st_size : 0) + 1, '\0');
        const ssize_t n = ::readlink(name.c_str(), target.data(), target.size());
        if (n <= 0 || size_t(n) >= target.size()) {  // changed meanwhile: the open follows it
            real = name;
            continue;
        }
        target.resize(size_t(n));
        if (target.front() == '/') real.clear();
        push(target);
        // What the name leads to now lies where the rest of it ends, as the
        // name alone tells (a link further on moves it again).
        std::string rest = real;
        for (auto it = left.rbegin(); it != left.rend(); ++it) rest += "/" + *it;
        const std::string reached =
            std::filesystem::path(rest.empty() ? "/" : rest).lexically_normal().string();
        if (!moveSlot(on, fileSystemOfAbsolute(reached))) return Walked::tooManyHeld;
    }
    if (real.empty()) real = "/";
    return Walked::reached;
}

// `on`: the file system whose slot the caller took for this open; freed
// here, wherever the walk moved it.
void openOnItsThread(Opening& o, const std::string& path, size_t maxBytes, const LookAtOpenFile& look,
                     std::string on) {
    std::string why, real;
    const Walked walked = followLinks(path, on, real, why);
    if (walked == Walked::tooManyHeld) why = kTooManyOpensHeld;
    Descriptor fd(walked == Walked::reached ? openRegular(real, &why, maxBytes) : -1);
    long long size = 0;
    std::string looked;
    if (fd.valid()) {
        struct stat st {};
        if (::fstat(fd.get(), &st) == 0) size = st.st_size;
        bool givenUp = false;
        {
            std::lock_guard lock(o.lock);
            givenUp = o.givenUp;
        }
        // Late: no one wants what a look would find.
        if (!givenUp && look) looked = look(fd.get(), size);
    }
    freeSlot(on);
    {
        std::lock_guard lock(o.lock);
        if (o.givenUp) return;  // `fd` closes here, on this thread
        o.fd = std::move(fd);
        o.size = size;
        o.why = std::move(why);
        o.looked = std::move(looked);
        o.tooManyHeld = walked == Walked::tooManyHeld;
        o.done = true;
    }
    wakeUp(o);
}

OpenInTime failed(OpenOutcome outcome, std::string why) {
    OpenInTime out;
    out.outcome = outcome;
    out.why = std::move(why);
    return out;
}

}  // namespace

void OpenStop::stop() {
    std::function<void()> wake;
    {
        std::lock_guard lock(lock_);
        stopped_ = true;
        wake = std::move(wake_);
    }
    if (wake) wake();
}

bool OpenStop::attach(std::function<void()> wake) {
    std::lock_guard lock(lock_);
    if (stopped_) return false;
    wake_ = std::move(wake);
    return true;
}

void OpenStop::detach() {
    std::lock_guard lock(lock_);
    wake_ = nullptr;
}

std::string fileSystemOf(const std::string& path) {
    std::filesystem::path p(path);
    std::error_code ec;
    if (p.is_relative()) p = std::filesystem::current_path(ec) / p;
    return fileSystemOfAbsolute(p.lexically_normal().string());
}

int opensHeld() {
    Held& h = held();
    std::lock_guard lock(h.lock);
    int n = 0;
    for (const auto& [fileSystem, count] : h.on) n += count;
    return n;
}

int opensHeld(const std::string& path) {
    const std::string fileSystem = fileSystemOf(path);
    Held& h = held();
    std::lock_guard lock(h.lock);
    auto it = h.on.find(fileSystem);
    return it == h.on.end() ? 0 : it->second;
}

OpenInTime openInTime(const std::string& path, size_t maxBytes, Clock::time_point until, LookAtOpenFile look,
                      OpenStop* stop) {
    if (wayOutBegun()) return failed(OpenOutcome::cancelled, kOpenGivenUp);
    if (Clock::now() >= until) return failed(OpenOutcome::timeUp, kFolderTooSlow);
    auto opening = std::make_shared<Opening>();
    if (!opening->wake.valid()) return failed(OpenOutcome::refused, std::strerror(errno));
    // Stopped before it began, it begins nothing.
    if (stop && !stop->attach([opening] {
            opening->stopped = true;
            wakeUp(*opening);
        }))
        return failed(OpenOutcome::stopped, kOpenStopped);
    struct Detach {
        OpenStop* stop;
        ~Detach() {
            if (stop) stop->detach();
        }
    } const detach{stop};
    const std::string fileSystem = fileSystemOf(path);
    if (!takeSlot(fileSystem)) return failed(OpenOutcome::tooManyHeld, kTooManyOpensHeld);
    const bool started = tryDetachedThread([opening, path, maxBytes, look = std::move(look), fileSystem] {
        openOnItsThread(*opening, path, maxBytes, look, fileSystem);
    });
    if (!started) {
        freeSlot(fileSystem);
        return failed(OpenOutcome::noThread, kNoThreadToOpen);
    }
    const InputWait waited = awaitInput(opening->wake.get(), until,
                                        [&] { return opening->done.load() || opening->stopped.load(); });
    std::lock_guard lock(opening->lock);
    // An answer that came as the wait ran out is taken all the same; one
    // nobody wants any more is not.
    if (opening->stopped || !opening->done || waited == InputWait::cancelled) {
        opening->givenUp = true;
        if (opening->stopped) return failed(OpenOutcome::stopped, kOpenStopped);
        return waited == InputWait::cancelled ? failed(OpenOutcome::cancelled, kOpenGivenUp)
                                              : failed(OpenOutcome::timeUp, kFolderTooSlow);
    }
    OpenInTime out;
    out.outcome = opening->fd.valid()    ? OpenOutcome::opened
                  : opening->tooManyHeld ? OpenOutcome::tooManyHeld
                                         : OpenOutcome::refused;
    out.fd = std::move(opening->fd);
    out.size = opening->size;
    out.why = std::move(opening->why);
    out.looked = std::move(opening->looked);
    return out;
}

}  // namespace kit::files
