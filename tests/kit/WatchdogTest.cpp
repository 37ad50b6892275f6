// The shared test main stops a test that hangs, and a program that does not
// end after its tests: run this binary again with only a probe that never
// ends (or whose program never does) and a one-second limit.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "kit/base/Files.h"
#include "support/ScratchFolder.h"
#include "support/Slowdown.h"

namespace {

TEST(Watchdog, HangProbe) {
    if (!std::getenv("KADRIX_WATCHDOG_PROBE")) GTEST_SKIP() << "only run by Watchdog.StopsATestThatHangs";
    std::this_thread::sleep_for(std::chrono::hours(1));
}

// Passes, and leaves its program unable to end: the last thing the program
// does never returns.
TEST(Watchdog, EndHangProbe) {
    if (!std::getenv("KADRIX_WATCHDOG_PROBE")) GTEST_SKIP() << "only run by Watchdog.WatchesTheProgramsEnd";
    std::at_quick_exit([] { std::this_thread::sleep_for(std::chrono::hours(1)); });
}

struct Stopped {
    bool ended = false;
    int exitCode = -1;
    double took = 0;
    std::string said;
};

// The case `probe` run with a one-second limit for a case (and for the
// program's end, when `endLimit`), the machine's speed as `speedFile` says
// (none: a quiet machine).
Stopped runProbe(const std::string& probe, const std::string& speedFile, bool endLimit = false) {
    QProcess self;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KADRIX_WATCHDOG_PROBE", "1");
    env.insert("KADRIX_TEST_TIMEOUT", "1");
    if (endLimit) env.insert("KADRIX_TEST_END_TIMEOUT", "1");
    env.remove("KADRIX_TEST_TIME_LIMIT");
    env.remove("KADRIX_TIME_SCALE");
    env.remove("KADRIX_SPEED_FILE");
    if (!speedFile.empty()) env.insert("KADRIX_SPEED_FILE", QString::fromStdString(speedFile));
    self.setProcessEnvironment(env);
    const auto start = std::chrono::steady_clock::now();
    self.start("/proc/self/exe", {QString::fromStdString("--gtest_filter=" + probe)});
    Stopped out;
    // A hang's ceiling: gdb's reading of the stacks is in it too.
    out.ended = self.waitForFinished(int(testsupport::onThisMachine(std::chrono::seconds(100)).count()));
    out.took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.exitCode = self.exitCode();
    out.said = self.readAllStandardError().toStdString();
    return out;
}

// How long this program takes to start, run a case that passes at once and
// end, on this machine now: what a probe takes beyond its limits.
double quickRun() {
    const Stopped run = runProbe("Watchdog.NoSuchCase", "");
    EXPECT_TRUE(run.ended && run.exitCode == 0) << run.said;
    return run.took;
}

TEST(Watchdog, StopsATestThatHangs) {
    const double alone = quickRun();
    const Stopped run = runProbe("Watchdog.HangProbe", "");
    ASSERT_TRUE(run.ended) << "the hanging test was not stopped";
    EXPECT_EQ(run.exitCode, 124);
    // The one second of a quiet machine, and the program's own start and end
    // (twice, for the machine's noise between two runs).
    EXPECT_LT(run.took, 1 + 2 * alone + 1) << alone << " s for a run of nothing";
    EXPECT_NE(run.said.find("TIMEOUT: Watchdog.HangProbe"), std::string::npos) << run.said;
    EXPECT_EQ(run.said.find("slower than the tests can judge"), std::string::npos) << run.said;
}

// On a machine the run measured as slower than the cap (the figure a watch
// beside the tests keeps in KADRIX_SPEED_FILE), a quiet machine's second
// lasts the cap's five here, and the line after the stop names the machine.
TEST(Watchdog, GivesASlowMachineMoreTimeUpToTheCap) {
    testsupport::ScratchFolder scratch;
    const std::string speed = scratch.file("speed");
    ASSERT_TRUE(kit::files::writeAtomic(speed, "20.0 9000\n"));
    const double alone = quickRun();
    // The cap's five seconds are told from the figure's twenty only where
    // the program's start and end take well under the difference.
    if (2 * alone + 1 >= 20 - testsupport::kMostSlowdown)
        GTEST_SKIP() << "the machine was slower than the tests can judge: " << alone
                     << " s for a run of nothing";
    const Stopped run = runProbe("Watchdog.HangProbe", speed);
    ASSERT_TRUE(run.ended) << "the hanging test was not stopped";
    EXPECT_EQ(run.exitCode, 124);
    EXPECT_GE(run.took, testsupport::kMostSlowdown);
    EXPECT_LT(run.took, testsupport::kMostSlowdown + 2 * alone + 1) << alone << " s for a run of nothing";
    EXPECT_NE(run.said.find("TIMEOUT: Watchdog.HangProbe"), std::string::npos) << run.said;
    EXPECT_NE(run.said.find("the machine was slower than the tests can judge"), std::string::npos)
        << run.said;
}

// A program whose tests passed and which then does not end is ended too,
// with a status of its own, and shows where each of its threads is: the
// one that never returns among them.
TEST(Watchdog, WatchesTheProgramsEnd) {
    const Stopped run = runProbe("Watchdog.EndHangProbe", "", true);
    ASSERT_TRUE(run.ended) << "the program that did not end was not stopped";
    EXPECT_EQ(run.exitCode, 123) << run.said;
    EXPECT_NE(run.said.find("NOT ENDED: test_kit did not end after its tests"), std::string::npos)
        << run.said;
    if (!QStandardPaths::findExecutable("gdb").isEmpty()) {
        // The frame that never returns, in a thread's stack: named by its
        // test where the build keeps the lambda's name, by its line of this
        // file where it keeps lines (a sanitizer's build has only those).
        bool shown = false;
        for (size_t at = 0; !shown && at < run.said.size();) {
            size_t end = run.said.find('\n', at);
            if (end == std::string::npos) end = run.said.size();
            const std::string_view line(run.said.data() + at, end - at);
            shown = line.starts_with("NOT ENDED:   #") &&
                    (line.find("EndHangProbe") != line.npos || line.find("WatchdogTest.cpp") != line.npos);
            at = end + 1;
        }
        EXPECT_TRUE(shown) << "the hung thread's stack is not shown: " << run.said;
    }
    EXPECT_EQ(run.said.find("TIMEOUT:"), std::string::npos) << run.said;
}

}  // namespace
