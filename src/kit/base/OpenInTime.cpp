#include "kit/base/OpenInTime.h"

#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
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

// An open's place in line for a file system's slots, and its caller's
// deadline. Shared by the open's thread and its caller. One its caller gave
// up (stopped, or the way out) leaves the line at once, but running it
// counts as stuck only from its caller's deadline on: until then its folder
// may simply be slow, and its slot comes free as it answers.
struct Turn {
    uint64_t place = 0;
    Clock::time_point until;  // under held()'s lock, as is givenUp
    bool givenUp = false;
};

// Whether `turn` still waits for a slot.
bool inLine(const Turn& turn, Clock::time_point now) {
    return !turn.givenUp && turn.until > now;
}

// Opens asking a file system something now, and opens waiting for a slot
// there. A folder that does not answer holds the slots of its own file
// system only.
struct OnFileSystem {
    std::vector<Turn*> running;  // at most kMostOpensHeld
    std::vector<Turn*> waiting;
};

struct Held {
    std::mutex lock;
    std::condition_variable changed;         // a slot freed, a turn joined or left, a caller gave up
    std::map<std::string, OnFileSystem> on;  // under the lock; no entry for none
};

Held& held() {
    static Held* h = new Held;  // threads left in an open may outlive the statics
    return *h;
}

std::atomic<uint64_t> nextPlace{1};

enum class Slot { taken, givenUp, full };

// Whether the next free slot on `fs` is `turn`'s: no one earlier in line
// still waits there.
bool firstInLine(const OnFileSystem& fs, const Turn& turn, Clock::time_point now) {
    return std::none_of(fs.waiting.begin(), fs.waiting.end(),
                        [&](const Turn* t) { return t->place < turn.place && inLine(*t, now); });
}

// A slot on `fileSystem` for `turn`, taken in its place in line. Full: the
// opens running there are all past their callers' deadlines, so a slot may
// never come. Given up: the caller's deadline came first.
Slot takeSlot(Turn& turn, const std::string& fileSystem) {
    Held& h = held();
    std::unique_lock lock(h.lock);
    OnFileSystem& fs = h.on[fileSystem];
    fs.waiting.push_back(&turn);
    Slot got = Slot::givenUp;
    for (;;) {
        const auto now = Clock::now();
        if (!inLine(turn, now)) break;
        if (int(fs.running.size()) < kMostOpensHeld && firstInLine(fs, turn, now)) {
            fs.running.push_back(&turn);
            got = Slot::taken;
            break;
        }
        const bool allLate =
            std::all_of(fs.running.begin(), fs.running.end(), [&](const Turn* t) { return t->until <= now; });
        if (int(fs.running.size()) >= kMostOpensHeld && allLate) {
            got = Slot::full;
            break;
        }
        // Woken by any change, or when the next deadline passes: this
        // open's own, or that of one running there.
        Clock::time_point wake = turn.until;
        for (const Turn* t : fs.running)
            if (t->until > now) wake = std::min(wake, t->until);
        if (wake == Clock::time_point::max())
            h.changed.wait(lock);
        else
            h.changed.wait_until(lock, wake);
    }
    std::erase(fs.waiting, &turn);
    if (fs.running.empty() && fs.waiting.empty()) h.on.erase(fileSystem);
    // The next in line may now go, or learn that it is refused.
    h.changed.notify_all();
    return got;
}

void freeSlot(Turn& turn, const std::string& fileSystem) {
    Held& h = held();
    {
        std::lock_guard lock(h.lock);
        auto it = h.on.find(fileSystem);
        if (it == h.on.end()) return;
        std::erase(it->second.running, &turn);
        if (it->second.running.empty() && it->second.waiting.empty()) h.on.erase(it);
    }
    h.changed.notify_all();
}

// The caller no longer waits: its open leaves the line if it is still in
// it; running, it keeps its caller's deadline.
void giveUpTurn(Turn& turn) {
    Held& h = held();
    {
        std::lock_guard lock(h.lock);
        turn.givenUp = true;
    }
    h.changed.notify_all();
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

// Where an absolute, normal name (no "." or "..") lies: the file system
// ("major:minor") and whether the table shows the name itself as a mount
// point, its mount's root. Walked from the root down as the kernel walks
// it: at each step the mount on that point whose parent is the mount
// reached so far, and the topmost of those stacked there. A mount hidden by
// a later one over a folder above it has the hidden parent, so the walk
// never reaches it. Empty when the table has no root.
struct Lies {
    std::string fileSystem;
    bool mountPoint = false;
};

Lies whereLies(const std::vector<Mount>& mounts, const std::string& name) {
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
    bool mountPoint = true;
    std::string prefix;
    for (size_t from = 1; from < name.size();) {
        size_t end = name.find('/', from);
        if (end == std::string::npos) end = name.size();
        if (end > from) {
            prefix += "/" + name.substr(from, end - from);
            const Mount* above = topAt(at, prefix);
            mountPoint = above != at;
            at = above;
        }
        from = end + 1;
    }
    return {at->device, mountPoint};
}

// The slot an open holds while it asks a file system something: on the
// file system of the name it asks about, moved before each such name, and
// freed at its end.
class HeldSlot {
public:
    explicit HeldSlot(Turn& turn) : turn_(turn) {}
    ~HeldSlot() { free(); }
    HeldSlot(const HeldSlot&) = delete;
    HeldSlot& operator=(const HeldSlot&) = delete;

    Slot moveTo(const std::string& fileSystem) {
        if (holding_ && fileSystem == on_) return Slot::taken;
        free();
        const Slot got = takeSlot(turn_, fileSystem);
        holding_ = got == Slot::taken;
        on_ = fileSystem;
        return got;
    }
    void free() {
        if (holding_) freeSlot(turn_, on_);
        holding_ = false;
    }

private:
    Turn& turn_;
    bool holding_ = false;
    std::string on_;
};

enum class Walked { reached, tooManyHeld, givenUp, failed };

// One open, shared by its caller and its thread. A caller that gave up has
// left: what the thread opens then it closes itself.
struct Opening {
    Descriptor wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::atomic<bool> done{false};
    std::atomic<bool> stopped{false};  // by the caller's OpenStop
    Turn turn;
    std::mutex lock;
    bool givenUp = false;  // under the lock, as are the results
    Descriptor fd;
    long long size = 0;
    std::string why, looked;
    Walked walked = Walked::failed;
};

void wakeUp(Opening& o) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(o.wake.get(), &one, sizeof one);
}

// The most links one name may pass through, as the kernel counts them.
constexpr int kMostLinks = 40;

Walked walkedFor(Slot got) {
    return got == Slot::taken ? Walked::reached : got == Slot::full ? Walked::tooManyHeld : Walked::givenUp;
}

// The name `path` reaches, its links followed one name at a time, into
// `real`, and the slot for its open taken where it lies. Before a name is
// looked at, `slot` moves to the file system that name lies on: a link into
// a folder that does not answer holds that folder's slot, not the one of
// the folder the link lies in. A mount point is not looked at (its root is
// a folder, never a link, and asking it would ask its own file system,
// which a ".." after it never reaches). As in the kernel's walk, a name
// that cannot be looked at, or that is no folder, with names after it ends
// the walk with the kernel's error: "missing/../x.png" is not "x.png". The
// last name is left to the open, which says why it fails.
Walked walkTo(const std::string& path, HeldSlot& slot, std::string& real, std::string& why) {
    const std::vector<Mount> mounts = mountTable();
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
    for (int links = 0; !left.empty();) {
        const std::string step = std::move(left.back());
        left.pop_back();
        if (step == ".") continue;
        if (step == "..") {
            real.erase(std::min(real.size(), real.rfind('/')));
            continue;
        }
        const std::string name = real + "/" + step;
        const Lies lies = whereLies(mounts, name);
        if (lies.mountPoint) {
            real = name;
            continue;
        }
        if (const Walked w = walkedFor(slot.moveTo(lies.fileSystem)); w != Walked::reached) return w;
        struct stat st {};
        const bool looked = ::lstat(name.c_str(), &st) == 0;
        const int lookError = errno;
        if (!left.empty() && (!looked || (!S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode)))) {
            why = std::strerror(looked ? ENOTDIR : lookError);
            return Walked::failed;
        }
        if (!looked || !S_ISLNK(st.st_mode)) {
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
    }
    if (real.empty()) real = "/";
    return walkedFor(slot.moveTo(whereLies(mounts, real).fileSystem));
}

void openOnItsThread(Opening& o, const std::string& path, size_t maxBytes, const LookAtOpenFile& look) {
    std::string why, real;
    HeldSlot slot(o.turn);
    const Walked walked = walkTo(path, slot, real, why);
    if (walked == Walked::tooManyHeld) why = kTooManyOpensHeld;
    if (walked == Walked::givenUp) why = kFolderTooSlow;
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
    slot.free();
    {
        std::lock_guard lock(o.lock);
        if (o.givenUp) return;  // `fd` closes here, on this thread
        o.fd = std::move(fd);
        o.size = size;
        o.why = std::move(why);
        o.looked = std::move(looked);
        o.walked = walked;
        o.done = true;
    }
    wakeUp(o);
}

// The opens on all file systems in one of their lists.
int openCount(std::vector<Turn*> OnFileSystem::*list) {
    Held& h = held();
    std::lock_guard lock(h.lock);
    int n = 0;
    for (const auto& [fileSystem, opens] : h.on) n += int((opens.*list).size());
    return n;
}

OpenInTime failed(OpenOutcome outcome, std::string why) {
    OpenInTime out;
    out.outcome = outcome;
    out.why = std::move(why);
    return out;
}

}  // namespace

OpenStop::OpenStop() : place_(nextPlace++) {}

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
    return whereLies(mountTable(), p.lexically_normal().string()).fileSystem;
}

int opensHeld() {
    return openCount(&OnFileSystem::running);
}

int opensHeld(const std::string& path) {
    const std::string fileSystem = fileSystemOf(path);
    Held& h = held();
    std::lock_guard lock(h.lock);
    auto it = h.on.find(fileSystem);
    return it == h.on.end() ? 0 : int(it->second.running.size());
}

int opensWaiting() {
    return openCount(&OnFileSystem::waiting);
}

OpenInTime openInTime(const std::string& path, size_t maxBytes, Clock::time_point until, LookAtOpenFile look,
                      OpenStop* stop) {
    if (wayOutBegun()) return failed(OpenOutcome::cancelled, kOpenGivenUp);
    if (Clock::now() >= until) return failed(OpenOutcome::timeUp, kFolderTooSlow);
    auto opening = std::make_shared<Opening>();
    if (!opening->wake.valid()) return failed(OpenOutcome::refused, std::strerror(errno));
    opening->turn.place = stop ? stop->place() : nextPlace++;
    opening->turn.until = until;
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
    const bool started = tryDetachedThread([opening, path, maxBytes, look = std::move(look)] {
        openOnItsThread(*opening, path, maxBytes, look);
    });
    if (!started) return failed(OpenOutcome::noThread, kNoThreadToOpen);
    const InputWait waited = awaitInput(opening->wake.get(), until,
                                        [&] { return opening->done.load() || opening->stopped.load(); });
    std::unique_lock lock(opening->lock);
    // An answer that came as the wait ran out is taken all the same; one
    // nobody wants any more is not.
    if (opening->stopped || !opening->done || waited == InputWait::cancelled) {
        opening->givenUp = true;
        lock.unlock();
        // Its slot, or its place in line, now counts as past its deadline.
        giveUpTurn(opening->turn);
        if (opening->stopped) return failed(OpenOutcome::stopped, kOpenStopped);
        return waited == InputWait::cancelled ? failed(OpenOutcome::cancelled, kOpenGivenUp)
                                              : failed(OpenOutcome::timeUp, kFolderTooSlow);
    }
    OpenInTime out;
    out.outcome = opening->fd.valid()                      ? OpenOutcome::opened
                  : opening->walked == Walked::tooManyHeld ? OpenOutcome::tooManyHeld
                  : opening->walked == Walked::givenUp     ? OpenOutcome::timeUp
                                                           : OpenOutcome::refused;
    out.fd = std::move(opening->fd);
    out.size = opening->size;
    out.why = std::move(opening->why);
    out.looked = std::move(opening->looked);
    return out;
}

}  // namespace kit::files
