// Loaded into kadrix by a test (LD_PRELOAD), this plays a folder whose files
// cannot be given their names as usual. KADRIX_TEST_NAMING holds words:
//   nolinks      link() is refused as on vfat (EPERM);
//   noexclusive  so is a rename that replaces nothing (EINVAL, as where the
//                file system lacks it: some network and FUSE folders);
//   hold         giving a hidden ".new-" file its name (the link, else the
//                rename) never returns: the process ends there, as when
//                the folder hangs or the power goes at that moment;
//   refuse       giving it its name is refused (EACCES);
//   slow         giving it its name waits three seconds first, as on a slow
//                network folder;
//   steal        the lock of the first hidden ".new-" file a writer makes
//                is taken (through a descriptor of its own) before the
//                writer locks it, as another process looking at the folder
//                would; when the writer then gives that file its name, the
//                taker first names it itself, as such a process would;
//   holdmainnaming  the main thread's waits for events never return from
//                when a hidden file is being named (which goes on a second
//                later): a file named while the main thread is held;
//   holdmain     the main thread's next wait for events never returns once
//                a naming is held (or, with an arming file, once it is
//                there): the main thread held, as a busy machine or a call
//                that hangs holds it.
//   killopen     the process is killed (SIGKILL) as soon as the exclusive
//                open that makes a hidden ".new-" file has returned: a save
//                cut before it could say which file it made. The report
//                first gets "killed at NAME after fsyncs: record R folder F",
//                R and F counting the flushes of the save records and of
//                their folder ("saves" in Kadrix's data folder) before it.
//   cutbeforenaming, cutafternaming
//                the power goes just before a hidden ".new-" file is given
//                its name (the link, else the rename), or just after: what
//                was written and not flushed since (fsync, fdatasync) to a
//                file in the folders KADRIX_TEST_NAMING_VOLATILE lists
//                (colon-separated) is lost, the file left empty as ext4
//                leaves a new file whose data never reached the disk, and
//                the process ends as a kill ends it. The report first gets
//                "power cut at NAME".
// KADRIX_TEST_NAMING_ARM names a file: until it exists, the words do nothing.
// KADRIX_TEST_NAMING_REPORT names a file that gets "held NAME" for each hold,
// and "main held" when the main thread is.
// Programs kadrix starts do not inherit it.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

bool noLinks, noExclusive, hold, refuse, slow, holdMain, steal, holdMainNaming, killOpen, cutBefore, cutAfter;
// The flushes of the save records and of their folder so far.
std::atomic<int> recordSyncs{0}, folderSyncs{0};
const char* armFile;
std::atomic<bool> namingHeld{false};
std::atomic<bool> mainToHold{false};
// The hidden file whose lock was taken, and the taker's descriptor.
char stolen[4096];
std::atomic<int> stolenFd{-1};

bool has(const char* words, const char* word) {
    for (const char* at = words ? strstr(words, word) : NULL; at; at = strstr(at + 1, word)) {
        const char end = at[strlen(word)];
        if ((at == words || at[-1] == ' ') && (end == '\0' || end == ' ')) return true;
    }
    return false;
}

__attribute__((constructor)) void start() {
    const char* words = getenv("KADRIX_TEST_NAMING");
    noLinks = has(words, "nolinks");
    noExclusive = has(words, "noexclusive");
    hold = has(words, "hold");
    refuse = has(words, "refuse");
    slow = has(words, "slow");
    holdMain = has(words, "holdmain");
    steal = has(words, "steal");
    holdMainNaming = has(words, "holdmainnaming");
    killOpen = has(words, "killopen");
    cutBefore = has(words, "cutbeforenaming");
    cutAfter = has(words, "cutafternaming");
    armFile = getenv("KADRIX_TEST_NAMING_ARM");
    unsetenv("LD_PRELOAD");
}

bool armed() {
    struct stat st;
    return !armFile || stat(armFile, &st) == 0;
}

void report(const char* line) {
    const char* to = getenv("KADRIX_TEST_NAMING_REPORT");
    if (!to) return;
    int fd = open(to, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    dprintf(fd, "%s\n", line);
    close(fd);
}

bool isNewFile(const char* path) {
    const char* name = strrchr(path, '/');
    name = name ? name + 1 : path;
    return name[0] == '.' && strstr(name, ".new-") != NULL;
}

[[noreturn]] void holdForever(const char* path) {
    char line[4200];
    snprintf(line, sizeof line, "held %s", strrchr(path, '/') ? strrchr(path, '/') + 1 : path);
    report(line);
    namingHeld = true;
    for (;;) pause();
}

template <class F>
F real(const char* name);
void pathOf(int fd, char* path, size_t size);

// The taker of a stolen lock names the file before its writer does.
void takerNames(const char* path) {
    if (stolenFd.load() < 0 || strcmp(path, stolen) != 0) return;
    char target[4096];
    const char* slash = strrchr(path, '/');
    const size_t folder = slash ? size_t(slash - path + 1) : 0;
    const char* name = path + folder + 1;
    const char* mark = strstr(name, ".new-");
    snprintf(target, sizeof target, "%.*s%.*s", int(folder), path, int(mark - name), name);
    if (real<int (*)(const char*, const char*)>("link")(path, target) == 0) unlink(path);
    report("taker named it");
}

// The files in the volatile folders written since their last flush, by
// device and inode (a file renamed since is still the same one).
struct Unflushed {
    dev_t device;
    ino_t inode;
};
std::mutex unflushedLock;
Unflushed unflushed[512];  // under unflushedLock
int unflushedCount = 0;    // under unflushedLock

// Whether `path` is in one of the volatile folders (directly).
bool volatileFile(const char* path) {
    const char* folders = getenv("KADRIX_TEST_NAMING_VOLATILE");
    const char* slash = strrchr(path, '/');
    if (!folders || !slash) return false;
    const size_t folder = size_t(slash - path);
    for (const char* at = folders; *at;) {
        const char* end = strchr(at, ':');
        const size_t n = end ? size_t(end - at) : strlen(at);
        if (n == folder && strncmp(at, path, n) == 0) return true;
        if (!end) break;
        at = end + 1;
    }
    return false;
}

// A write to `fd` (a flush with `flushed`): its file's data is at risk
// until the next flush.
void noteWrite(int fd, bool flushed) {
    if (!cutBefore && !cutAfter) return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::lock_guard lock(unflushedLock);
    int at = 0;
    while (at < unflushedCount && (unflushed[at].device != st.st_dev || unflushed[at].inode != st.st_ino))
        ++at;
    if (flushed) {
        if (at < unflushedCount) unflushed[at] = unflushed[--unflushedCount];
        return;
    }
    char path[4096];
    pathOf(fd, path, sizeof path);
    if (at == unflushedCount && unflushedCount < 512 && volatileFile(path))
        unflushed[unflushedCount++] = {st.st_dev, st.st_ino};
}

// The power goes now: every file of the volatile folders written since its
// last flush is left empty, and the process ends.
[[noreturn]] void powerCut(const char* path) {
    std::lock_guard lock(unflushedLock);
    const char* folders = getenv("KADRIX_TEST_NAMING_VOLATILE");
    char folder[4096];
    for (const char* at = folders ? folders : ""; *at;) {
        const char* end = strchr(at, ':');
        snprintf(folder, sizeof folder, "%.*s", int(end ? end - at : int(strlen(at))), at);
        if (DIR* dir = opendir(folder)) {
            while (const dirent* entry = readdir(dir)) {
                char file[8200];
                snprintf(file, sizeof file, "%s/%s", folder, entry->d_name);
                struct stat st;
                if (lstat(file, &st) != 0 || !S_ISREG(st.st_mode)) continue;
                for (int i = 0; i < unflushedCount; ++i)
                    if (unflushed[i].device == st.st_dev && unflushed[i].inode == st.st_ino &&
                        truncate(file, 0) != 0)
                        report("the power cut could not empty a file");
            }
            closedir(dir);
        }
        if (!end) break;
        at = end + 1;
    }
    char line[4300];
    snprintf(line, sizeof line, "power cut at %s", strrchr(path, '/') ? strrchr(path, '/') + 1 : path);
    report(line);
    kill(getpid(), SIGKILL);
    for (;;) pause();
}

// The power goes just before or just after `from` is given its name.
void cutAt(const char* from, bool named) {
    if ((named ? cutAfter : cutBefore) && isNewFile(from) && armed()) powerCut(from);
}

// Whether naming `path` is refused (errno set) or held; false when it goes on.
bool stopped(const char* path) {
    if (!isNewFile(path) || !armed()) return false;
    cutAt(path, false);
    takerNames(path);
    if (holdMainNaming && !mainToHold) {
        mainToHold = true;
        sleep(1);  // the main thread comes to its wait meanwhile
    }
    if (refuse) {
        errno = EACCES;
        return true;
    }
    if (hold) holdForever(path);
    if (slow) sleep(3);
    return false;
}

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The main thread's wait for events, once it is to be held: never returns.
void holdMainWait() {
    if (mainToHold && getpid() == gettid()) {
        report("main held");
        for (;;) pause();
    }
    if (!holdMain || getpid() != gettid()) return;
    if (armFile ? !armed() : !namingHeld.load()) return;
    report("main held");
    for (;;) pause();
}

// The path a descriptor is open on; empty when it cannot be told.
void pathOf(int fd, char* path, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, size - 1);
    path[n > 0 ? n : 0] = '\0';
}

bool endsWith(const char* text, const char* end) {
    const size_t t = strlen(text), e = strlen(end);
    return t >= e && strcmp(text + t - e, end) == 0;
}

// A save record, or its folder, about to be flushed: counted.
void countSync(int fd) {
    if (!killOpen) return;
    char path[4096];
    pathOf(fd, path, sizeof path);
    const char* name = strrchr(path, '/');
    if (!name) return;
    if (endsWith(path, "/saves"))
        ++folderSyncs;
    else if (strstr(path, "/saves/") && (endsWith(name, ".save") || strstr(name, ".save.tmp-")))
        ++recordSyncs;
}

// The hidden file just made: reported, and the process ends as a kill ends it.
void killAfterMaking(const char* path, int flags, int fd) {
    if (!killOpen || fd < 0 || !(flags & O_CREAT) || !(flags & O_EXCL) || !isNewFile(path) || !armed())
        return;
    char line[4300];
    snprintf(line, sizeof line, "killed at %s after fsyncs: record %d folder %d",
             strrchr(path, '/') ? strrchr(path, '/') + 1 : path, recordSyncs.load(), folderSyncs.load());
    report(line);
    kill(getpid(), SIGKILL);
    for (;;) pause();
}

// The real open of that name, then the kill when this open made the file.
int openedBy(const char* name, const char* path, int flags, mode_t mode) {
    const int fd = real<int (*)(const char*, int, ...)>(name)(path, flags, mode);
    killAfterMaking(path, flags, fd);
    return fd;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return openedBy("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return openedBy("open64", path, flags, mode);
}

int fsync(int fd) {
    countSync(fd);
    const int r = real<int (*)(int)>("fsync")(fd);
    if (r == 0) noteWrite(fd, true);
    return r;
}

int fdatasync(int fd) {
    countSync(fd);
    const int r = real<int (*)(int)>("fdatasync")(fd);
    if (r == 0) noteWrite(fd, true);
    return r;
}

ssize_t write(int fd, const void* bytes, size_t n) {
    noteWrite(fd, false);
    return real<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, n);
}

ssize_t pwrite64(int fd, const void* bytes, size_t n, off_t at) {
    noteWrite(fd, false);
    return real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, bytes, n, at);
}

ssize_t writev(int fd, const struct iovec* parts, int n) {
    noteWrite(fd, false);
    return real<ssize_t (*)(int, const struct iovec*, int)>("writev")(fd, parts, n);
}

int link(const char* from, const char* to) noexcept {
    if (noLinks) {
        errno = EPERM;
        return -1;
    }
    if (stopped(from)) return -1;
    const int r = real<int (*)(const char*, const char*)>("link")(from, to);
    if (r == 0) cutAt(from, true);
    return r;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) noexcept {
    if (noExclusive && (flags & RENAME_NOREPLACE)) {
        errno = EINVAL;
        return -1;
    }
    if (stopped(from)) return -1;
    const int r = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromDir, from,
                                                                                           toDir, to, flags);
    if (r == 0) cutAt(from, true);
    return r;
}

int rename(const char* from, const char* to) noexcept {
    if (stopped(from)) return -1;
    const int r = real<int (*)(const char*, const char*)>("rename")(from, to);
    if (r == 0) cutAt(from, true);
    return r;
}

int poll(struct pollfd* fds, nfds_t n, int timeout) {
    holdMainWait();
    const int r = real<int (*)(struct pollfd*, nfds_t, int)>("poll")(fds, n, timeout);
    holdMainWait();
    return r;
}

int ppoll(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* mask) {
    holdMainWait();
    const int r = real<int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*)>("ppoll")(
        fds, n, timeout, mask);
    holdMainWait();
    return r;
}

// A writer's lock of the first hidden file it makes: taken first.
int flock(int fd, int operation) noexcept {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = steal && stolenFd.load() < 0 && armed() && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY
                          ? readlink(link, path, sizeof path - 1)
                          : -1;
    if (n > 0) {
        path[n] = '\0';
        if (isNewFile(path)) {
            const int taker = open(path, O_RDONLY | O_CLOEXEC);
            if (taker >= 0 && real<int (*)(int, int)>("flock")(taker, LOCK_EX | LOCK_NB) == 0) {
                snprintf(stolen, sizeof stolen, "%s", path);
                stolenFd = taker;
                char line[4200];
                snprintf(line, sizeof line, "stole %s", strrchr(path, '/') + 1);
                report(line);
            }
        }
    }
    return real<int (*)(int, int)>("flock")(fd, operation);
}

}  // extern "C"
