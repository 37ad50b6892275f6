// The turns of the requests on the screenshot, apart from the core: pictures
// that arrive out of order end as the requests run in the order made.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/ScreenshotTurns.h"
#include "kit/base/Dispatch.h"
#include "kit/base/SyncWait.h"
#include "kit/base/WayOut.h"

namespace {

using core::ScreenshotTurns;
using Log = std::vector<std::string>;

// Two drops made while a file opens wait for its picture; a file opened
// after them lands first. In order the drops would have gone onto the first
// file, which the later one replaced: neither lands on the later one's shot.
// A drop made after the later file landed goes onto it at once: the first
// file's picture can only be dropped now.
TEST(ScreenshotTurns, AdditionsOvertakenWhileParkedAreDroppedAndLaterOnesRun) {
    ScreenshotTurns turns;
    Log ran;
    auto opening = std::make_shared<ScreenshotTurns::Replacement>(turns, "Open");
    auto a = std::make_shared<ScreenshotTurns::Addition>(turns, "Paste");
    auto b = std::make_shared<ScreenshotTurns::Addition>(turns, "Paste");
    turns.whenInTurn(a, [&] { ran.push_back("A"); });
    turns.whenInTurn(b, [&] { ran.push_back("B"); });
    EXPECT_TRUE(ran.empty()) << "the drops wait for the file being opened";

    auto later = std::make_shared<ScreenshotTurns::Replacement>(turns, "Open");
    turns.whenInTurn(later, [&] {
        later->landed();
        ran.push_back("C");
    });
    EXPECT_EQ(ran, Log{"C"}) << "an open holds no other open back";
    EXPECT_TRUE(a->dropped() && b->dropped());
    later.reset();  // its request has ended
    turns.whenInTurn(std::make_shared<ScreenshotTurns::Addition>(turns, "Paste"),
                     [&] { ran.push_back("D"); });
    EXPECT_EQ(ran, (Log{"C", "D"})) << "an overtaken open holds nothing back";
    EXPECT_TRUE(opening->overtaken());
}

// A command (a save, a copy) asked while a paste waits for its picture acts
// once the paste has landed, so what it stores holds the paste; a new
// screenshot asked after the command lands only once it has acted, and a
// command asked after a paste that is given up acts then.
TEST(ScreenshotTurns, CommandsActAfterTheRequestsAskedBeforeThem) {
    ScreenshotTurns turns;
    Log ran;
    EXPECT_FALSE(turns.commandWaits());
    turns.command([&] { ran.push_back("copy at once"); });
    EXPECT_EQ(ran, Log{"copy at once"}) << "nothing asked before it: it acts at once";

    auto paste = std::make_shared<ScreenshotTurns::Addition>(turns, "Paste");
    EXPECT_TRUE(turns.commandWaits());
    turns.command([&] { ran.push_back("save"); });
    auto opened = std::make_shared<ScreenshotTurns::Replacement>(turns, "Open");
    turns.whenInTurn(opened, [&] {
        opened->landed();
        ran.push_back("open");
    });
    turns.command([&] { ran.push_back("copy"); });
    EXPECT_EQ(ran.size(), 1u) << "all wait for the paste";

    turns.whenInTurn(paste, [&] { ran.push_back("paste"); });
    paste.reset();
    EXPECT_EQ(ran, (Log{"copy at once", "paste", "save", "open", "copy"}));
    opened.reset();
    EXPECT_FALSE(turns.commandWaits());

    // Given up (another program took the clipboard): the command acts then.
    auto givenUp = std::make_shared<ScreenshotTurns::Addition>(turns, "Paste");
    turns.command([&] { ran.push_back("print"); });
    EXPECT_EQ(ran.back(), "copy");
    givenUp.reset();
    EXPECT_EQ(ran.back(), "print");
}

// A capture holds the commands asked after it until its picture is in, and
// its after-capture actions, run as it lands, act at once. An open whose
// picture has not come holds no command: the command acts on the screenshot
// shown, and the open lands after it as the newer one; a paste asked after
// the open still waits for it and lands on it.
TEST(ScreenshotTurns, ACaptureHoldsCommandsAndAnOpenOnlyWhatIsAddedToIt) {
    ScreenshotTurns turns;
    Log ran;
    auto capture = std::make_shared<ScreenshotTurns::Replacement>(turns, "Capture", true);
    turns.command([&] { ran.push_back("save"); });
    EXPECT_TRUE(ran.empty());
    turns.whenInTurn(capture, [&] {
        capture->landed();
        ran.push_back("capture");
        turns.command([&] { ran.push_back("its copy"); });
    });
    EXPECT_EQ(ran, (Log{"capture", "its copy", "save"}));
    capture.reset();

    ran.clear();
    auto opening = std::make_shared<ScreenshotTurns::Replacement>(turns, "Open");
    EXPECT_FALSE(turns.commandWaits());
    turns.command([&] { ran.push_back("copy"); });
    auto paste = std::make_shared<ScreenshotTurns::Addition>(turns, "Paste");
    turns.whenInTurn(paste, [&] { ran.push_back("paste"); });
    turns.command([&] { ran.push_back("save"); });
    EXPECT_EQ(ran, Log{"copy"}) << "the paste waits for the open, the save for the paste";
    turns.whenInTurn(opening, [&] {
        opening->landed();
        ran.push_back("open");
    });
    paste.reset();
    EXPECT_EQ(ran, (Log{"copy", "open", "paste", "save"}));
}

// A turn that ends while a synchronous wait (a modal alert, the selection
// program) is under way leaves the commands behind it parked: they are
// looked at again once the outermost wait has returned, and every later
// request goes on after them.
TEST(ScreenshotTurns, ATurnEndedInsideASynchronousWaitReleasesItsCommandsAfterIt) {
    ScreenshotTurns turns;
    Log ran;
    auto paste = std::make_shared<ScreenshotTurns::Addition>(turns, "Paste");
    turns.command([&] { ran.push_back("copy"); });
    {
        kit::SynchronousWait outer;
        {
            kit::SynchronousWait modal;
            paste.reset();  // the clipboard's owner gave up while the selection was up
            EXPECT_TRUE(ran.empty()) << "nothing acts inside the wait";
        }
        EXPECT_TRUE(ran.empty()) << "nor inside the outer one";
    }
    ASSERT_TRUE(kit::runMainLoopUntil([&] { return !ran.empty(); }, 30));
    EXPECT_EQ(ran, Log{"copy"});
    EXPECT_FALSE(turns.commandWaits()) << "a later request is not held";
    turns.command([&] { ran.push_back("save"); });
    EXPECT_EQ(ran, (Log{"copy", "save"}));
}

// Each request dropped because a later screenshot replaced it says so once.
TEST(ScreenshotTurns, DroppedRequestsAreToldOnce) {
    Log told;
    ScreenshotTurns turns([&](const std::string& line) { told.push_back(line); });
    auto first = std::make_shared<ScreenshotTurns::Replacement>(turns, "Open a.png");
    auto onFirst = std::make_shared<ScreenshotTurns::Addition>(turns, "Drop b.png");
    turns.whenInTurn(onFirst, [] { FAIL() << "a drop onto a replaced screenshot"; });
    auto later = std::make_shared<ScreenshotTurns::Replacement>(turns, "Open c.png");
    turns.whenInTurn(later, [&] { later->landed(); });
    turns.whenInTurn(first, [] { FAIL() << "a replaced picture landed"; });
    auto paste = std::make_shared<ScreenshotTurns::Addition>(turns, "Paste");
    auto third = std::make_shared<ScreenshotTurns::Replacement>(turns, "Load from clipboard");
    turns.whenInTurn(third, [&] { third->landed(); });
    turns.whenInTurn(paste, [] { FAIL() << "a paste onto a replaced screenshot"; });
    turns.whenInTurn(paste, [] {});
    EXPECT_EQ(told, (Log{"Drop b.png: dropped, a later screenshot replaced the one it was for",
                         "Open a.png: dropped, a later screenshot replaced it",
                         "Paste: dropped, a later screenshot replaced the one it was for"}));
}

// Opens still waiting for their pictures are given up once a later one has
// landed, each once; a later one that fails leaves them waiting, and one
// that lands earlier than they were asked for gives up none.
TEST(ScreenshotTurns, WaitingOpensAreGivenUpWhenALaterPictureLands) {
    ScreenshotTurns turns;
    Log givenUp;
    auto first = std::make_shared<ScreenshotTurns::Replacement>(turns, "Open");
    first->whenOvertaken([&] { givenUp.push_back("first"); });
    auto second = std::make_shared<ScreenshotTurns::Replacement>(turns, "Open");
    second->whenOvertaken([&] { givenUp.push_back("second"); });

    auto failing = std::make_shared<ScreenshotTurns::Replacement>(turns, "Open");
    failing.reset();  // its picture did not come: it ends without landing
    EXPECT_TRUE(givenUp.empty()) << "a later request that failed gives up none";

    auto later = std::make_shared<ScreenshotTurns::Replacement>(turns, "Open");
    later->whenOvertaken([&] { givenUp.push_back("later"); });
    auto landing = std::make_shared<ScreenshotTurns::Replacement>(turns, "Open");
    turns.whenInTurn(later, [&] { later->landed(); });
    EXPECT_EQ(givenUp, (Log{"first", "second"})) << "the later one itself, and one after it, go on";
    landing->landed();
    EXPECT_EQ(givenUp, (Log{"first", "second", "later"})) << "each given up once";

    // One made after a landing is not given up by it; asked to be given up
    // once already overtaken, it is at once.
    auto after = std::make_shared<ScreenshotTurns::Replacement>(turns, "Open");
    after->whenOvertaken([&] { givenUp.push_back("after"); });
    EXPECT_EQ(givenUp.size(), 3u);
    second->whenOvertaken([&] { givenUp.push_back("second again"); });
    EXPECT_EQ(givenUp.back(), "second again");
    // Ended without being given up, it is forgotten.
    after.reset();
    auto last = std::make_shared<ScreenshotTurns::Replacement>(turns, "Open");
    last->landed();
    EXPECT_EQ(givenUp.size(), 4u);
}

// A quit asked while a save waits behind a paste acts after the save, and
// ends Kadrix as it acts: the way out drops the command asked after it, and
// says so, but not the quit itself.
TEST(ScreenshotTurns, TheCommandThatEndsKadrixIsNotToldAsDropped) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto ending = [] {
        Log told, ran;
        ScreenshotTurns turns([&](const std::string& line) { told.push_back(line); });
        auto paste = std::make_shared<ScreenshotTurns::Addition>(turns, "Paste");
        turns.command([&] { ran.push_back("save"); }, "Save");
        turns.command(
            [&] {
                ran.push_back("quit");
                kit::beginWayOut();
            },
            "Quit");
        turns.command([&] { ran.push_back("copy"); }, "Copy");
        turns.whenInTurn(paste, [&] { ran.push_back("paste"); });
        paste.reset();
        std::string out;
        for (const auto& line : ran) out += line + ", ";
        for (const auto& line : told) out += line + "; ";
        std::fprintf(stderr, "%s\n", out.c_str());
        std::_Exit(0);
    };
    EXPECT_EXIT(ending(), ::testing::ExitedWithCode(0),
                "paste, save, quit, Copy: dropped, Kadrix is ending; \n$");
}
}  // namespace
