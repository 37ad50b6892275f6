// The shared test main stops a test that hangs: run this binary again with
// only a test that never ends and a one-second limit.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "kit/base/Files.h"
#include "support/ScratchFolder.h"

namespace {

TEST(Watchdog, HangProbe) {
    if (!std::getenv("KADRIX_WATCHDOG_PROBE")) GTEST_SKIP() << "only run by Watchdog.StopsATestThatHangs";
    std::this_thread::sleep_for(std::chrono::hours(1));
}

struct Stopped {
    bool ended = false;
    int exitCode = -1;
    double took = 0;
    std::string said;
};

// The probe run with a one-second limit, the machine's speed as `speedFile`
// says (none: a quiet machine).
Stopped runHangProbe(const std::string& speedFile) {
    QProcess self;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KADRIX_WATCHDOG_PROBE", "1");
    env.insert("KADRIX_TEST_TIMEOUT", "1");
    env.remove("KADRIX_TIME_SCALE");
    env.remove("KADRIX_SPEED_FILE");
    if (!speedFile.empty()) env.insert("KADRIX_SPEED_FILE", QString::fromStdString(speedFile));
    self.setProcessEnvironment(env);
    const auto start = std::chrono::steady_clock::now();
    self.start("/proc/self/exe", {"--gtest_filter=Watchdog.HangProbe"});
    Stopped out;
    out.ended = self.waitForFinished(40000);
    out.took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.exitCode = self.exitCode();
    out.said = self.readAllStandardError().toStdString();
    return out;
}

TEST(Watchdog, StopsATestThatHangs) {
    const Stopped run = runHangProbe("");
    ASSERT_TRUE(run.ended) << "the hanging test was not stopped";
    EXPECT_EQ(run.exitCode, 124);
    EXPECT_LT(run.took, 10);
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
    const Stopped run = runHangProbe(speed);
    ASSERT_TRUE(run.ended) << "the hanging test was not stopped";
    EXPECT_EQ(run.exitCode, 124);
    EXPECT_GE(run.took, 5);
    EXPECT_LT(run.took, 15);
    EXPECT_NE(run.said.find("TIMEOUT: Watchdog.HangProbe"), std::string::npos) << run.said;
    EXPECT_NE(run.said.find("the machine was slower than the tests can judge"), std::string::npos)
        << run.said;
}

}  // namespace
