// Shared main for every unit-test executable: a headless Qt application (the
// offscreen platform) so kit's windows, timers and painting work without a
// display, a private KADRIX_HOME so no test touches the user's files (HOME
// and the XDG folders point into it too, so Qt's own settings stay there),
// the product site on loopback, and a watchdog that ends a test which hangs,
// and a program that does not end after its tests.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ScopedEnv.h"
#include "Slowdown.h"
#include "kit/base/Dispatch.h"

namespace {

const auto gProgramStart = std::chrono::steady_clock::now();

// This program's name, however it was started (a test's own run of it
// starts /proc/self/exe).
std::string programName() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(program_invocation_short_name) : exe.filename().string();
}

// A program that did not end after its tests ends with this status.
constexpr int kNotEndedStatus = 123;

// Prints the stack of every thread of this process, each line after
// `prefix`, through gdb where it is installed (bounded, as gdb may meet a
// process it cannot read); the threads' names where it is not. gdb stops
// this process while it reads it: it writes to what the shell holds, never
// to a pipe this process would have to drain.
void printEveryThreadsStack(const char* prefix) {
    // Where the kernel lets a process be traced only by its parents.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string pid = std::to_string(::getpid());
    const char* script = R"sh(
        if command -v gdb >/dev/null; then
          out=$(timeout -k 5 60 gdb -p "$1" -batch -nx -ex 'set print thread-events off' \
                -ex 'thread apply all bt' 2>&1)
          stacks=$(printf '%s\n' "$out" | grep -E '^(Thread|#)')
          [ -n "$stacks" ] ||
            stacks="(gdb could not read them: $(printf '%s\n' "$out" | grep -m1 -i -E 'error|denied|not permitted'))"
        else
          stacks="(no gdb to show them) $(cat /proc/"$1"/task/*/comm | tr '\n' ' ')"
        fi
        printf '%s\n' "$stacks" | sed "s/^/$2/" >&2
    )sh";
    // Everything the child needs is made before the fork.
    const char* argv[] = {"sh", "-c", script, "sh", pid.c_str(), prefix, nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv("/bin/sh", const_cast<char**>(argv));
        ::_exit(127);
    }
    if (child > 0)
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
}

// Every test gets this long on a quiet machine (KADRIX_TEST_TIMEOUT seconds
// overrides it), counted on a clock that runs slower as the machine is
// slower; a test still running then fails the whole run at once instead of
// stalling it. After the last test the program's end is watched the same
// way (KADRIX_TEST_END_TIMEOUT seconds, 30 when not set), and always ends
// before the run's own limit for the program (KADRIX_TEST_TIME_LIMIT seconds
// from its start, when set): one that has not ended by then shows where each
// of its threads is, rather than being killed without a word.
class Watchdog : public ::testing::EmptyTestEventListener {
public:
    // The watching thread keeps the state alive on its own: gtest deletes
    // its listeners at exit while the detached thread may still be looking.
    Watchdog(double seconds, double endSeconds, std::optional<double> programLimit)
        : state_(std::make_shared<State>()) {
        state_->limit = seconds;
        state_->endLimit = endSeconds;
        state_->programLimit = programLimit;
        std::thread([state = state_] { watch(*state); }).detach();
    }
    void OnTestStart(const ::testing::TestInfo& info) override {
        std::lock_guard lock(state_->m);
        state_->name = std::string(info.test_suite_name()) + "." + info.name();
        state_->begin();
        state_->running = true;
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard lock(state_->m);
        state_->running = false;
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        std::lock_guard lock(state_->m);
        state_->begin();
        state_->ending = true;
    }

private:
    struct State {
        double limit = 90;
        double endLimit = 30;
        std::optional<double> programLimit;
        std::mutex m;
        std::string name;
        std::chrono::steady_clock::time_point started, last;
        double quiet = 0;    // a quiet machine's seconds the test (or the end) has had
        bool atCap = false;  // the factor stood at its cap meanwhile
        bool running = false;
        bool ending = false;  // the tests are over

        void begin() {
            started = std::chrono::steady_clock::now();
            last = started;
            quiet = 0;
            atCap = false;
        }
    };
    // The room the stacks are given before the program's limit.
    static constexpr double kStacksRoom = 75;

    static void watch(State& s) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const double slowdown = testsupport::machineSlowdown();
            std::lock_guard lock(s.m);
            if (!s.running && !s.ending) continue;
            const auto now = std::chrono::steady_clock::now();
            s.quiet += std::chrono::duration<double>(now - s.last).count() / slowdown;
            s.last = now;
            s.atCap = s.atCap || slowdown >= testsupport::kMostSlowdown;
            const std::chrono::duration<double> ran = now - s.started;
            if (s.ending) {
                const double lived = std::chrono::duration<double>(now - gProgramStart).count();
                const bool atProgramLimit = s.programLimit && lived >= *s.programLimit - kStacksRoom;
                if (s.quiet < s.endLimit && !atProgramLimit) continue;
                std::fprintf(stderr,
                             "\nNOT ENDED: %s did not end after its tests: still running %.0f s after its "
                             "last test (%.0f s of a quiet machine)%s; its threads:\n",
                             programName().c_str(), ran.count(), s.quiet,
                             atProgramLimit ? ", near the run's limit for the program" : "");
                std::fflush(stderr);
                printEveryThreadsStack("NOT ENDED:   ");
                if (s.atCap)
                    std::fprintf(stderr,
                                 "the machine was slower than the tests can judge: factor at its cap while "
                                 "%s ended\n",
                                 programName().c_str());
                std::fflush(stderr);
                std::_Exit(kNotEndedStatus);
            }
            if (s.quiet < s.limit) continue;
            std::fprintf(stderr,
                         "\nTIMEOUT: %s still running after %.0f s of a quiet machine (%.0f s here); "
                         "stopping the run\n",
                         s.name.c_str(), s.limit, ran.count());
            // Past the cap every time is a fixed one again: the run names
            // such a failure apart, as it does a system test's.
            if (s.atCap)
                std::fprintf(stderr,
                             "the machine was slower than the tests can judge: factor at its cap while "
                             "%s ran\n",
                             s.name.c_str());
            std::fflush(stderr);
            std::_Exit(124);
        }
    }
    std::shared_ptr<State> state_;
};

// A case that skips says which and why on a line of its own: gtest's brief
// output, which the run keeps, names none, and a skip because the machine
// was slower than a case can judge is a pass that judged nothing, which the
// run lists apart.
class TellSkips : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo& info) override {
        const ::testing::TestResult* result = info.result();
        if (!result->Skipped()) return;
        std::string why;
        for (int i = 0; i < result->total_part_count(); ++i)
            if (result->GetTestPartResult(i).skipped()) why = result->GetTestPartResult(i).message();
        if (const auto end = why.find('\n'); end != std::string::npos) why.resize(end);
        std::fprintf(stderr, "SKIPPED: %s.%s: %s\n", info.test_suite_name(), info.name(), why.c_str());
        std::fflush(stderr);
    }
};

std::vector<std::function<void()>>& settles() {
    static std::vector<std::function<void()>> all;
    return all;
}

// No test leaves a thread of the program running into the next, where it
// would meet that test's changes to what it reads.
class SettleBetweenTests : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override { testsupport::settleProgramThreads(); }
};

// Points HOME and the XDG folders into the private home, so nothing a
// library writes on its own (Qt's file-dialog state in QtProject.conf, font
// caches) lands in the user's folders.
void keepToPrivateHome(const std::string& home) {
    namespace fs = std::filesystem;
    const std::pair<const char*, const char*> folders[] = {{"HOME", "user"},
                                                           {"XDG_CONFIG_HOME", "user/.config"},
                                                           {"XDG_DATA_HOME", "user/.local/share"},
                                                           {"XDG_CACHE_HOME", "user/.cache"},
                                                           {"XDG_STATE_HOME", "user/.local/state"}};
    for (auto [var, sub] : folders) {
        fs::path p = fs::path(home) / sub;
        std::error_code ec;
        fs::create_directories(p, ec);
        setenv(var, p.c_str(), 1);
    }
    // Without a runtime folder Qt makes one of its own in the shared
    // temporary folder, and leaves it there.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        const fs::path runtime = fs::path(home) / "runtime";
        std::error_code ec;
        if (fs::create_directories(runtime, ec)) {
            fs::permissions(runtime, fs::perms::owner_all, ec);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        }
    }
}

}  // namespace

namespace testsupport {

bool settleBetweenTests(std::function<void()> settle) {
    settles().push_back(std::move(settle));
    return true;
}

void settleProgramThreads() {
    for (const auto& settle : settles()) settle();
}

}  // namespace testsupport

#if defined(__SANITIZE_THREAD__)
// Qt is not built for ThreadSanitizer: all it sees of Qt are the memory
// calls Qt makes (copies, allocations), never the locks around them, so a
// task posted to the main thread's event queue while the main thread posts
// one of its own, or Qt's own scaling threads, read as races. Memory calls
// made from inside Qt and the libraries it runs on (GLib's event loop, the
// PNG decoder) are left out; every access of our own code is checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libpng16.so.16\n";
}
#endif

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string ownHome;
    if (!std::getenv("KADRIX_HOME")) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kadrix-test-XXXXXX").string();
        if (char* dir = mkdtemp(tmpl.data())) {
            setenv("KADRIX_HOME", dir, 1);
            ownHome = dir;
        }
    }
    if (const char* home = std::getenv("KADRIX_HOME"); home && *home) keepToPrivateHome(home);
    // Unit tests never reach the real product site: what they send goes to a
    // closed loopback port unless a test starts a server of its own.
    if (!std::getenv("KADRIX_SITE")) setenv("KADRIX_SITE", "http://127.0.0.1:9", 1);
    // CTest runs an executable in shards through GTEST_TOTAL_SHARDS; a run for
    // named cases (a test's own child process, a developer's one case) runs
    // them all, whatever shard the parent was. A filter that only leaves
    // cases out is a shard's own.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with("--gtest_filter") &&
            !std::string_view(argv[i]).starts_with("--gtest_filter=-")) {
            unsetenv("GTEST_TOTAL_SHARDS");
            unsetenv("GTEST_SHARD_INDEX");
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    double limit = 90, endLimit = 30;
    std::optional<double> programLimit;
    if (const char* t = std::getenv("KADRIX_TEST_TIMEOUT")) limit = std::max(1.0, std::atof(t));
    if (const char* t = std::getenv("KADRIX_TEST_END_TIMEOUT")) endLimit = std::max(1.0, std::atof(t));
    if (const char* t = std::getenv("KADRIX_TEST_TIME_LIMIT")) programLimit = std::atof(t);
    ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(limit, endLimit, programLimit));
    ::testing::UnitTest::GetInstance()->listeners().Append(new SettleBetweenTests);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TellSkips);
    int result = 0;
    {
        // A case that makes the application object itself, and sees it go,
        // runs in a process of its own that has none of the program's.
        std::optional<QApplication> app;
        if (!std::getenv("KADRIX_TEST_NO_APPLICATION")) app.emplace(argc, argv);
        result = RUN_ALL_TESTS();
        // Background work the tests left running ends here, while what it
        // uses (the application, the static objects) is still alive.
        kit::globalQueue().close();
    }
    // A home made for this run goes with it.
    if (!ownHome.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(ownHome, ec);
    }
    // The end the program itself takes: static objects are left alone, for
    // threads that live to the end of the process may still be using them
    // (a text recogniser loading its engine found the engine's shared
    // dictionaries destroyed under it, and freed them a second time).
    std::fflush(nullptr);
    std::quick_exit(result);
}
