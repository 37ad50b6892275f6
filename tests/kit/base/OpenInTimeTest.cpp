#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kit/base/Dispatch.h"
#include "kit/base/Files.h"
#include "kit/base/OpenInTime.h"
#include "kit/base/WayOut.h"
#include "support/DeadMount.h"
#include "support/HeldOpens.h"
#include "support/Slowdown.h"
#include "support/ThreadLimit.h"

using namespace kit;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace intime {

// A fresh folder holding `name` with `content`; the folder's path.
std::string folderWith(const std::string& folder, const std::string& name, const std::string& content) {
    const std::string dir = files::tempDir() + "/" + folder;
    files::remove(dir);
    files::makeDirs(dir);
    files::writeAtomic(dir + "/" + name, content);
    return dir;
}

// Descriptors of this process open on `path`.
int descriptorsOn(const std::string& path) {
    int n = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec))
        if (std::filesystem::read_symlink(fd.path(), ec) == path) ++n;
    return n;
}

bool noOpensHeld() {
    return runMainLoopUntil([] { return files::opensHeld() == 0; }, 5);
}

}  // namespace intime

using namespace intime;

TEST(OpenInTime, OpensAndLooksOnAThreadOfItsOwnAndRefusesWhatOpenRegularRefuses) {
    const std::string dir = folderWith("in-time", "picture.png", "picture");
    ASSERT_EQ(::mkfifo((dir + "/fifo.png").c_str(), 0600), 0);
    const auto caller = std::this_thread::get_id();
    files::OpenInTime opened = files::openInTime(
        dir + "/picture.png", 1024, Clock::now() + milliseconds(5000), [caller](int fd, long long size) {
            char head[4] = {};
            if (::pread(fd, head, 3, 0) != 3) return std::string("unread");
            const bool elsewhere = std::this_thread::get_id() != caller;
            return std::string(head) + " " + std::to_string(size) + (elsewhere ? " elsewhere" : " here");
        });
    EXPECT_EQ(opened.outcome, files::OpenOutcome::opened);
    EXPECT_TRUE(opened.fd.valid());
    EXPECT_EQ(opened.size, 7);
    EXPECT_EQ(opened.looked, "pic 7 elsewhere");
    // A FIFO (its open would wait for a writer), a name that is missing, a file too large.
    for (const auto& [name, why] : {std::pair<std::string, std::string>{"fifo.png", files::kNotRegularFile},
                                    {"missing.png", std::strerror(ENOENT)},
                                    {"picture.png", files::kTooLarge}}) {
        const auto refused = files::openInTime(dir + "/" + name, 6, Clock::now() + milliseconds(5000));
        EXPECT_EQ(refused.outcome, files::OpenOutcome::refused) << name;
        EXPECT_FALSE(refused.fd.valid()) << name;
        EXPECT_EQ(refused.why, why) << name;
    }
    // A deadline already past starts nothing.
    EXPECT_EQ(files::openInTime(dir + "/picture.png", 1024, Clock::now()).outcome,
              files::OpenOutcome::timeUp);
    EXPECT_TRUE(noOpensHeld());
    files::remove(dir);
}

// The open is given up at its deadline with the loop turning meanwhile, or
// when its caller stops it; the thread left in it closes what it opens once
// the folder answers, and looks at nothing; then the same file opens.
TEST(OpenInTime, AFolderThatDoesNotAnswerIsGivenUpAndItsLateDescriptorClosed) {
    if (::getuid() != 0) GTEST_SKIP() << "holding opens needs root";
    const std::string dir = folderWith("in-time-held", "held.png", "picture");
    const std::string file = dir + "/held.png";
    testsupport::HeldOpens hold(dir, "held");
    if (!hold.watching()) GTEST_SKIP() << "the kernel holds no opens here (fanotify)";
    bool turned = false;
    dispatchMain([&] { turned = true; });
    auto looks = std::make_shared<std::atomic<int>>(0);
    const auto start = Clock::now();
    const files::OpenInTime late =
        files::openInTime(file, 1024, start + milliseconds(300), [looks](int, long long) {
            ++*looks;
            return std::string();
        });
    const auto waited = Clock::now() - start;
    EXPECT_EQ(late.outcome, files::OpenOutcome::timeUp);
    EXPECT_EQ(late.why, files::kFolderTooSlow);
    EXPECT_GE(waited, milliseconds(290));
    EXPECT_LT(waited, milliseconds(2000));
    EXPECT_TRUE(turned) << "the event loop stood still during the wait";
    EXPECT_EQ(hold.held(), 1);
    EXPECT_EQ(files::opensHeld(), 1);

    // Stopped by its caller from another thread, the wait ends then; a stop
    // that came before the open begins nothing.
    files::OpenStop stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(milliseconds(200));
        stop.stop();
    });
    const auto stoppedAt = Clock::now();
    const files::OpenInTime stopped =
        files::openInTime(file, 1024, stoppedAt + milliseconds(20000), {}, &stop);
    EXPECT_LT(Clock::now() - stoppedAt, milliseconds(1500));
    stopper.join();
    EXPECT_EQ(stopped.outcome, files::OpenOutcome::stopped);
    EXPECT_EQ(stopped.why, files::kOpenStopped);
    EXPECT_EQ(files::opensHeld(), 2);
    EXPECT_EQ(files::openInTime(file, 1024, Clock::now() + milliseconds(20000), {}, &stop).outcome,
              files::OpenOutcome::stopped);
    EXPECT_EQ(files::opensHeld(), 2);

    hold.release();
    EXPECT_TRUE(noOpensHeld());
    EXPECT_EQ(descriptorsOn(file), 0) << "the late descriptor was left open";
    EXPECT_EQ(looks->load(), 0);
    EXPECT_EQ(files::openInTime(file, 1024, Clock::now() + milliseconds(5000)).outcome,
              files::OpenOutcome::opened);
    files::remove(dir);
}

// A file system of the test's own (a tmpfs on a folder of its own, in a
// mount namespace of this process only, gone with the process); false when
// the kernel will not make one.
bool mountedOwnFileSystem(const std::string& folder) {
    files::makeDirs(folder);
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("kadrix-test", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
}

std::string deviceOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "unstated";
    return std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
}

// The file system of a name is that of the mount it lies on, as stat finds
// it, for names that exist and names that do not, relative ones, mount
// points the table of mounts writes escaped, and a mount another hides.
TEST(OpenInTime, TheFileSystemOfANameIsTheMountItLiesOn) {
    if (::getuid() != 0) GTEST_SKIP() << "mounting needs root";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = folderWith("in-time-mounts", "picture.png", "picture");
    auto child = [&] {
        const std::string own = dir + "/own\\ space";
        if (!mountedOwnFileSystem(own)) std::_Exit(2);
        files::writeAtomic(own + "/inside.png", "picture");
        std::string wrong;
        auto check = [&](const std::string& name, const std::string& statted) {
            if (files::fileSystemOf(name) != deviceOf(statted))
                wrong += name + " " + files::fileSystemOf(name) + " not " + deviceOf(statted) + "; ";
        };
        check(dir + "/picture.png", dir);
        check(own + "/inside.png", own);
        check(own + "/not there/at all.png", own);
        check(own, own);
        check(own + "/../picture.png", dir);
        check("/proc/self/status", "/proc/self");
        check("/", "/");
        // A mount hidden by a later one over a folder above it: the kernel
        // reaches the later one there.
        const std::string covered = own + "/covered";
        files::makeDirs(covered + "/hidden");
        if (::mount("kadrix-test", (covered + "/hidden").c_str(), "tmpfs", 0, "size=1m") != 0 ||
            ::mount("kadrix-test", covered.c_str(), "tmpfs", 0, "size=1m") != 0)
            std::_Exit(4);
        check(covered + "/hidden/picture.png", covered);
        if (::chdir(own.c_str()) != 0) std::_Exit(3);
        check("inside.png", own);
        if (files::fileSystemOf("inside.png") == files::fileSystemOf(dir))
            wrong += "one file system for both";
        std::fprintf(stderr, "%s\n", wrong.empty() ? "all on their own" : wrong.c_str());
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "all on their own\n$");
    files::remove(dir);
}

// Four opens held past their deadlines on one file system refuse a fifth
// there at once, even in a folder that answers; a file on another file
// system opens meanwhile.
TEST(OpenInTime, BeyondTheMostOpensHeldOnOneFileSystemOnlyItRefuses) {
    if (::getuid() != 0) GTEST_SKIP() << "holding opens needs root";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = folderWith("in-time-many", "held.png", "picture");
    if (!testsupport::HeldOpens(dir, "held").watching())
        GTEST_SKIP() << "the kernel holds no opens here (fanotify)";
    auto child = [&] {
        // Both file systems of their own, reached through names that answer.
        const std::string share = dir + "/share", other = dir + "/other";
        files::makeDirs(other);
        if (!mountedOwnFileSystem(share) || ::mount("kadrix-test", other.c_str(), "tmpfs", 0, "size=1m") != 0)
            std::_Exit(2);
        files::writeAtomic(share + "/held.png", "picture");
        files::writeAtomic(share + "/free.png", "picture");
        files::writeAtomic(other + "/elsewhere.png", "picture");
        const std::string sameFileSystem = share + "/free.png";
        testsupport::HeldOpens hold(share, "held");
        std::string wrong;
        auto expect = [&](bool ok, const std::string& what) {
            if (!ok) wrong += what + "; ";
        };
        // The bounds on this machine: an open that waited its whole deadline
        // takes five times what the refusal may.
        const auto held = testsupport::onThisMachine(milliseconds(100));
        const auto deadline = testsupport::onThisMachine(milliseconds(5000));
        for (int i = 0; i < files::kMostOpensHeld; ++i)
            expect(files::openInTime(share + "/held.png", 1024, Clock::now() + held).outcome ==
                       files::OpenOutcome::timeUp,
                   "a held open did not time out");
        expect(files::opensHeld(share + "/held.png") == files::kMostOpensHeld, "held opens not counted");
        expect(files::opensHeld(other + "/elsewhere.png") == 0, "held opens counted on the other");
        // Refused without a wait, even a file whose folder answers.
        auto start = Clock::now();
        const files::OpenInTime refused = files::openInTime(sameFileSystem, 1024, start + deadline);
        expect(Clock::now() - start < deadline / 5, "the refusal waited");
        expect(refused.outcome == files::OpenOutcome::tooManyHeld && refused.why == files::kTooManyOpensHeld,
               "the same file system was not refused");
        start = Clock::now();
        const files::OpenInTime opened = files::openInTime(other + "/elsewhere.png", 1024, start + deadline);
        expect(opened.outcome == files::OpenOutcome::opened && opened.size == 7,
               "the other file system was refused: " + opened.why);
        expect(hold.held() == files::kMostOpensHeld, "opens held by another count");
        hold.release();
        expect(runMainLoopUntil([] { return files::opensHeld() == 0; }, testsupport::secondsOnThisMachine(5)),
               "the held opens never ended");
        expect(descriptorsOn(share + "/held.png") == 0, "a late descriptor was left open");
        expect(files::openInTime(sameFileSystem, 1024, Clock::now() + deadline).outcome ==
                   files::OpenOutcome::opened,
               "the folder answers again, yet its file system refuses");
        std::fprintf(stderr, "%s\n", wrong.empty() ? "only the held one refused" : wrong.c_str());
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "only the held one refused\n$");
    files::remove(dir);
}

// Opens on threads of their own whose look waits until let go, as a slow
// folder's reads do: each counts, while it looks, as an open asking its
// file system. All are let go and joined at the end, even of a failed test.
// The looks share what they record, not the object: the look of an open
// its caller stopped may still be returning after the test is over.
class SlowLooks {
public:
    ~SlowLooks() { join(); }
    void open(int which, const std::string& path, Clock::time_point until, files::OpenStop* stop,
              files::OpenOutcome* outcome = nullptr) {
        threads_.emplace_back([=, look = look(which)] {
            const auto r = files::openInTime(path, 1024, until, look, stop);
            if (outcome) *outcome = r.outcome;
        });
    }
    void letGoOf(int which) {
        std::lock_guard hold(state_->lock);
        state_->letGo.insert(which);
        state_->changed.notify_all();
    }
    void join() {
        letGoOf(kAll);
        for (auto& t : threads_) t.join();
        threads_.clear();
    }
    // Which opens began their look, in order.
    std::vector<int> began() {
        std::lock_guard hold(state_->lock);
        return state_->began;
    }
    int mostLooking() {
        std::lock_guard hold(state_->lock);
        return state_->mostLooking;
    }

private:
    static constexpr int kAll = -1;
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<int> began;
        std::set<int> letGo;
        int looking = 0, mostLooking = 0;
    };
    files::LookAtOpenFile look(int which) {
        return [state = state_, which](int, long long) {
            std::unique_lock hold(state->lock);
            state->began.push_back(which);
            state->mostLooking = std::max(state->mostLooking, ++state->looking);
            // Bounded, so that a fault fails the test instead of hanging it.
            state->changed.wait_for(hold, std::chrono::seconds(60), [&] {
                return state->letGo.count(which) > 0 || state->letGo.count(kAll) > 0;
            });
            --state->looking;
            return std::string();
        };
    }
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<std::thread> threads_;
};

// Twenty files named at once on one file system, each open on a thread of
// its own: four ask it at a time, the others wait and none is refused, and
// as each slot frees the earliest asked of those waiting takes it, whatever
// order their threads came in.
TEST(OpenInTime, ABurstOpensFourAtATimeInTheOrderAskedAndRefusesNone) {
    constexpr int kBurst = 20;
    const std::string dir = folderWith("in-time-burst", "0.png", "picture");
    for (int i = 1; i < kBurst; ++i) files::writeAtomic(dir + "/" + std::to_string(i) + ".png", "picture");
    std::vector<std::unique_ptr<files::OpenStop>> asked;  // made in the order the files are named
    for (int i = 0; i < kBurst; ++i) asked.push_back(std::make_unique<files::OpenStop>());
    std::vector<files::OpenOutcome> outcomes(kBurst, files::OpenOutcome::refused);
    SlowLooks looks;
    for (int i = kBurst - 1; i >= 0; --i)  // the threads come last first
        looks.open(i, dir + "/" + std::to_string(i) + ".png", Clock::now() + milliseconds(60000),
                   asked[size_t(i)].get(), &outcomes[size_t(i)]);
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            return looks.began().size() == size_t(files::kMostOpensHeld) &&
                   files::opensHeld() == files::kMostOpensHeld &&
                   files::opensWaiting() == kBurst - files::kMostOpensHeld;
        },
        10))
        << files::opensHeld() << " opens asking, " << files::opensWaiting() << " waiting";
    std::vector<int> waiting;
    const std::vector<int> first = looks.began();
    for (int i = 0; i < kBurst; ++i)
        if (std::find(first.begin(), first.end(), i) == first.end()) waiting.push_back(i);
    // One slot freed at a time: the next look to begin is the earliest asked.
    for (size_t next = 0; next < waiting.size(); ++next) {
        const size_t before = size_t(files::kMostOpensHeld) + next;
        looks.letGoOf(looks.began()[next]);
        ASSERT_TRUE(runMainLoopUntil([&] { return looks.began().size() > before; }, 10))
            << "no open took the slot";
        EXPECT_EQ(looks.began()[before], waiting[next]) << "out of turn";
    }
    looks.join();
    for (int i = 0; i < kBurst; ++i) EXPECT_EQ(outcomes[size_t(i)], files::OpenOutcome::opened) << i;
    EXPECT_EQ(looks.mostLooking(), files::kMostOpensHeld);
    EXPECT_TRUE(noOpensHeld());
    EXPECT_EQ(files::opensWaiting(), 0);
    files::remove(dir);
}

// Behind four opens whose callers still wait, an open waits its turn: its
// own deadline ends it as a folder too slow, not refused. Once those four
// are past their deadlines (their folder does not answer), one waiting
// behind them is refused then, with the reason, long before its own.
TEST(OpenInTime, AnOpenIsRefusedOnlyWhenTheOpensAheadArePastTheirDeadlines) {
    const std::string dir = folderWith("in-time-turn", "picture.png", "picture");
    const std::string file = dir + "/picture.png";
    const auto aheadUntil = Clock::now() + milliseconds(3000);
    SlowLooks looks;
    for (int i = 0; i < files::kMostOpensHeld; ++i) looks.open(i, file, aheadUntil, nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return looks.began().size() == size_t(files::kMostOpensHeld); }, 10));
    auto start = Clock::now();
    const files::OpenInTime waited = files::openInTime(file, 1024, start + milliseconds(100));
    EXPECT_EQ(waited.outcome, files::OpenOutcome::timeUp) << waited.why;
    EXPECT_EQ(waited.why, files::kFolderTooSlow);
    EXPECT_GE(Clock::now() - start, milliseconds(90));
    EXPECT_LT(Clock::now(), aheadUntil) << "the machine was too slow for the opens ahead to be awaited still";
    start = Clock::now();
    const files::OpenInTime refused = files::openInTime(file, 1024, start + milliseconds(30000));
    EXPECT_EQ(refused.outcome, files::OpenOutcome::tooManyHeld) << refused.why;
    EXPECT_EQ(refused.why, files::kTooManyOpensHeld);
    EXPECT_GE(Clock::now(), aheadUntil) << "refused while the opens ahead were still awaited";
    EXPECT_LT(Clock::now() - aheadUntil, milliseconds(5000)) << "refused late";
    looks.join();
    EXPECT_TRUE(noOpensHeld());
    EXPECT_EQ(files::openInTime(file, 1024, Clock::now() + milliseconds(5000)).outcome,
              files::OpenOutcome::opened);
    files::remove(dir);
}

// A ".." after the root of a mount that does not answer leaves it without a
// question, as the kernel does: four opens of "dead/../x.png" open, and so
// does a file beside them, and one named through a link to that root; an
// open in the mount itself is held there, counted on its file system.
TEST(OpenInTime, DotDotAfterTheRootOfAMountThatDoesNotAnswerCountsOnTheParent) {
    if (::getuid() != 0) GTEST_SKIP() << "mounting needs root";
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no FUSE here to make a mount that does not answer";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = folderWith("in-time-dotdot", "x.png", "picture");
    files::makeDirs(dir + "/local");
    files::writeAtomic(dir + "/local/x.png", "picture");
    files::makeDirs(dir + "/pics");
    auto child = [&] {
        const std::string dead = dir + "/dead";
        files::makeDirs(dead);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            std::_Exit(2);
        testsupport::DeadMount share(dead);
        if (!share.mounted()) std::_Exit(4);
        if (::symlink(dead.c_str(), (dir + "/pics/share").c_str()) != 0 || ::chdir(dir.c_str()) != 0)
            std::_Exit(3);
        std::string wrong;
        auto expect = [&](bool ok, const std::string& what) {
            if (!ok) wrong += what + "; ";
        };
        for (int i = 0; i < files::kMostOpensHeld; ++i) {
            const auto r = files::openInTime(dead + "/../x.png", 1024, Clock::now() + milliseconds(300));
            expect(r.outcome == files::OpenOutcome::opened, "dead/../x.png not opened: " + r.why);
        }
        const auto local = files::openInTime(dir + "/local/x.png", 1024, Clock::now() + milliseconds(2000));
        expect(local.outcome == files::OpenOutcome::opened, "the local file not opened: " + local.why);
        const auto start = Clock::now();
        const auto linked = files::openInTime("pics/share/../local/x.png", 1024, start + milliseconds(2000));
        expect(linked.outcome == files::OpenOutcome::opened,
               "pics/share/../local/x.png not opened: " + linked.why);
        expect(Clock::now() - start < milliseconds(1000), "pics/share/../local/x.png waited");
        const auto held = files::openInTime(dead + "/x.png", 1024, Clock::now() + milliseconds(300));
        expect(held.outcome == files::OpenOutcome::timeUp, "an open in the mount was not held: " + held.why);
        expect(files::opensHeld(dead + "/x.png") == 1, "the held open not counted on the mount");
        expect(files::opensHeld() == 1, "the held open counted elsewhere too");
        share.release();
        expect(runMainLoopUntil([] { return files::opensHeld() == 0; }, 5), "the held open never ended");
        std::fprintf(stderr, "%s\n", wrong.empty() ? "the mount left behind" : wrong.c_str());
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "the mount left behind\n$");
    files::remove(dir);
}

// An open counts on the file system its name reaches: four held through
// links into a share (absolute, relative, with ".." after the link) leave a
// file beside the links free to open, and a fifth on the share, by its own
// name or through a link, is refused without a wait.
TEST(OpenInTime, AnOpenThroughALinkCountsOnTheFileSystemItReaches) {
    if (::getuid() != 0) GTEST_SKIP() << "holding opens needs root";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = folderWith("in-time-link", "free.png", "picture");
    if (!testsupport::HeldOpens(dir, "held").watching())
        GTEST_SKIP() << "the kernel holds no opens here (fanotify)";
    auto child = [&] {
        const std::string share = dir + "/share", pics = dir + "/pics";
        if (!mountedOwnFileSystem(share)) std::_Exit(2);
        files::writeAtomic(share + "/held.png", "picture");
        files::makeDirs(pics + "/deeper");
        if (::symlink(share.c_str(), (pics + "/share").c_str()) != 0 ||
            ::symlink("../../share", (pics + "/deeper/share").c_str()) != 0 ||
            ::symlink("deeper/share", (pics + "/chain").c_str()) != 0 || ::chdir(dir.c_str()) != 0)
            std::_Exit(3);
        testsupport::HeldOpens hold(share, "held");
        std::string wrong;
        auto expect = [&](bool ok, const std::string& what) {
            if (!ok) wrong += what + "; ";
        };
        for (const std::string& name :
             {pics + "/share/held.png", pics + "/deeper/share/held.png", std::string("pics/chain/held.png"),
              pics + "/share/../share/held.png"})
            expect(files::openInTime(name, 1024, Clock::now() + milliseconds(300)).outcome ==
                       files::OpenOutcome::timeUp,
                   name + " was not held");
        expect(hold.held() == files::kMostOpensHeld, "not all four opens reached the share");
        expect(files::opensHeld(share) == files::kMostOpensHeld, "the share's opens not counted on it");
        expect(files::opensHeld(dir + "/free.png") == 0, "the share's opens counted beside the links");
        const files::OpenInTime opened =
            files::openInTime(dir + "/free.png", 1024, Clock::now() + milliseconds(5000));
        expect(opened.outcome == files::OpenOutcome::opened,
               "the file beside the links was refused: " + opened.why);
        for (const std::string& name : {share + "/held.png", pics + "/share/held.png"}) {
            const auto start = Clock::now();
            const files::OpenInTime refused = files::openInTime(name, 1024, start + milliseconds(5000));
            expect(
                refused.outcome == files::OpenOutcome::tooManyHeld && refused.why == files::kTooManyOpensHeld,
                "a fifth open of the share by " + name + " was not refused: " + refused.why);
            expect(Clock::now() - start < milliseconds(1000), "the refusal of " + name + " waited");
        }
        expect(hold.held() == files::kMostOpensHeld, "a fifth open reached the share");
        hold.release();
        expect(runMainLoopUntil([] { return files::opensHeld() == 0; }, 5), "the held opens never ended");
        expect(files::openInTime(pics + "/share/held.png", 1024, Clock::now() + milliseconds(5000)).outcome ==
                   files::OpenOutcome::opened,
               "the share answers again, yet the link's open is refused");
        std::fprintf(stderr, "%s\n", wrong.empty() ? "counted where the names lead" : wrong.c_str());
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "counted where the names lead\n$");
    files::remove(dir);
}

// With no thread to be had the open is not tried on the caller's thread
// (where a folder that does not answer would hold it), and says why.
TEST(OpenInTime, NoThreadNoOpen) {
    if (::getuid() != 0) GTEST_SKIP() << "making a user of its own needs root";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string file = folderWith("in-time-starved", "picture.png", "picture") + "/picture.png";
    auto starved = [&] {
        if (!testsupport::refuseThreadStarts()) std::_Exit(2);
        const auto r = files::openInTime(file, 1024, Clock::now() + milliseconds(5000));
        std::fprintf(stderr, "%s: %s, %d held\n",
                     r.outcome == files::OpenOutcome::noThread ? "no thread" : "other", r.why.c_str(),
                     files::opensHeld());
        std::_Exit(0);
    };
    EXPECT_EXIT(starved(), ::testing::ExitedWithCode(0),
                "no thread: no thread could be had to open it, 0 held\n$");
}

// Asked to end, the wait ends at once, whatever the deadline.
TEST(OpenInTime, TheWayOutEndsTheWait) {
    if (::getuid() != 0) GTEST_SKIP() << "holding opens needs root";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = folderWith("in-time-ending", "held.png", "picture");
    if (!testsupport::HeldOpens(dir, "held").watching())
        GTEST_SKIP() << "the kernel holds no opens here (fanotify)";
    auto ending = [&] {
        testsupport::HeldOpens hold(dir, "held");
        std::thread([] {
            std::this_thread::sleep_for(milliseconds(200));
            dispatchMain(beginWayOut);
        }).detach();
        const auto start = Clock::now();
        const auto r = files::openInTime(dir + "/held.png", 1024, start + milliseconds(20000));
        const bool soon = Clock::now() - start < milliseconds(2000);
        std::fprintf(stderr, "%s, %s\n", r.outcome == files::OpenOutcome::cancelled ? "cancelled" : "other",
                     soon ? "at once" : "late");
        std::_Exit(0);
    };
    EXPECT_EXIT(ending(), ::testing::ExitedWithCode(0), "cancelled, at once\n$");
}

// A name that goes on past one that is missing, or is no folder, is refused
// with the error the kernel's own open gives it, however a ".." after it
// would fold the name; one that goes on past a folder, or a link to one,
// opens.
TEST(OpenInTime, ANameThroughAMissingNameOrAFileIsRefusedAsTheKernelRefusesIt) {
    const std::string dir = folderWith("in-time-kernel-names", "x.png", "picture");
    files::writeAtomic(dir + "/file.png", "picture");
    files::makeDirs(dir + "/sub");
    ASSERT_EQ(::symlink("nothing-here", (dir + "/dangling").c_str()), 0);
    ASSERT_EQ(::symlink("file.png", (dir + "/filelink").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (dir + "/sublink").c_str()), 0);
    for (const std::string name : {"missing/../x.png", "missing/./x.png", "file.png/../x.png", "file.png/.",
                                   "dangling/../x.png", "filelink/../x.png", "sub/missing/../../x.png"}) {
        const int kernels = ::open((dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        const int kernelError = errno;
        ASSERT_LT(kernels, 0) << name << " opens in the kernel";
        const auto refused = files::openInTime(dir + "/" + name, 1024,
                                               Clock::now() + testsupport::onThisMachine(milliseconds(5000)));
        EXPECT_EQ(refused.outcome, files::OpenOutcome::refused) << name;
        EXPECT_FALSE(refused.fd.valid()) << name;
        EXPECT_EQ(refused.why, std::strerror(kernelError)) << name;
    }
    for (const std::string name : {"sub/../x.png", "sublink/../x.png", "sub/./../file.png"}) {
        const auto opened = files::openInTime(dir + "/" + name, 1024,
                                              Clock::now() + testsupport::onThisMachine(milliseconds(5000)));
        EXPECT_EQ(opened.outcome, files::OpenOutcome::opened) << name << ": " << opened.why;
    }
    EXPECT_TRUE(noOpensHeld());
    files::remove(dir);
}

// Four opens on a folder that answers slowly, each stopped by its caller
// soon after it began: a fifth there waits for a slot and opens as the
// folder answers one of them. Stopped opens that are still running once
// their callers' deadlines have passed are stuck as any others: a fifth is
// refused then, not before.
TEST(OpenInTime, StoppedOpensCountAsStuckOnlyOnceTheirCallersDeadlinesHavePassed) {
    const std::string dir = folderWith("in-time-stopped", "picture.png", "picture");
    const std::string file = dir + "/picture.png";
    const auto onThisMachine = [](int ms) { return testsupport::onThisMachine(milliseconds(ms)); };
    // Four opens stopped as they look; their callers' deadlines at `until`.
    const auto stopFour = [&](SlowLooks& looks, std::vector<std::unique_ptr<files::OpenStop>>& stops,
                              Clock::time_point until) {
        for (int i = 0; i < files::kMostOpensHeld; ++i) {
            stops.push_back(std::make_unique<files::OpenStop>());
            looks.open(i, file, until, stops.back().get());
        }
        if (!runMainLoopUntil([&] { return looks.began().size() == size_t(files::kMostOpensHeld); },
                              testsupport::secondsOnThisMachine(10)))
            return false;
        for (auto& stop : stops) stop->stop();
        return true;
    };
    // The looks of stopped opens go on after their callers have returned:
    // each block lets them end before `looks` goes.
    const auto looksEnded = [] {
        return runMainLoopUntil([] { return files::opensHeld() == 0; },
                                testsupport::secondsOnThisMachine(10));
    };
    {
        std::vector<std::unique_ptr<files::OpenStop>> stops;
        SlowLooks looks;
        ASSERT_TRUE(stopFour(looks, stops, Clock::now() + onThisMachine(60000)));
        // The folder answers one of them once the fifth waits behind them.
        std::atomic<bool> sawItWait{false};
        std::thread answer([&] {
            const auto giveUpAt = Clock::now() + onThisMachine(10000);
            while (Clock::now() < giveUpAt && !(sawItWait = files::opensWaiting() == 1))
                std::this_thread::sleep_for(milliseconds(5));
            looks.letGoOf(0);
        });
        const files::OpenInTime fifth = files::openInTime(file, 1024, Clock::now() + onThisMachine(30000));
        answer.join();
        EXPECT_EQ(fifth.outcome, files::OpenOutcome::opened) << fifth.why;
        EXPECT_TRUE(sawItWait) << "the fifth open never waited for a slot";
        looks.join();
        ASSERT_TRUE(looksEnded());
    }
    {
        std::vector<std::unique_ptr<files::OpenStop>> stops;
        SlowLooks looks;
        const auto aheadUntil = Clock::now() + onThisMachine(1500);
        ASSERT_TRUE(stopFour(looks, stops, aheadUntil));
        EXPECT_LT(Clock::now(), aheadUntil) << "the machine was too slow for the four to be stopped in time";
        const auto start = Clock::now();
        const files::OpenInTime refused = files::openInTime(file, 1024, start + onThisMachine(30000));
        EXPECT_EQ(refused.outcome, files::OpenOutcome::tooManyHeld) << refused.why;
        EXPECT_GE(Clock::now(), aheadUntil)
            << "refused while the stopped opens' callers would still have waited";
        EXPECT_LT(Clock::now() - aheadUntil, onThisMachine(5000)) << "refused late";
        looks.join();
        ASSERT_TRUE(looksEnded());
    }
    EXPECT_EQ(files::openInTime(file, 1024, Clock::now() + onThisMachine(5000)).outcome,
              files::OpenOutcome::opened);
    files::remove(dir);
}
