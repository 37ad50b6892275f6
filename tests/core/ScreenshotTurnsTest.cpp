// The turns of the requests on the screenshot, apart from the core: pictures
// that arrive out of order end as the requests run in the order made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ScreenshotTurns.h"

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
    auto opening = std::make_shared<ScreenshotTurns::Replacement>(turns);
    auto a = std::make_shared<ScreenshotTurns::Addition>(turns);
    auto b = std::make_shared<ScreenshotTurns::Addition>(turns);
    turns.whenInTurn(a, [&] { ran.push_back("A"); });
    turns.whenInTurn(b, [&] { ran.push_back("B"); });
    EXPECT_TRUE(ran.empty()) << "the drops wait for the file being opened";

    auto later = std::make_shared<ScreenshotTurns::Replacement>(turns);
    turns.whenInTurn(later, [&] {
        later->landed();
        ran.push_back("C");
    });
    EXPECT_EQ(ran, Log{"C"}) << "an open holds no other open back";
    EXPECT_TRUE(a->dropped() && b->dropped());
    later.reset();  // its request has ended
    turns.whenInTurn(std::make_shared<ScreenshotTurns::Addition>(turns), [&] { ran.push_back("D"); });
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

    auto paste = std::make_shared<ScreenshotTurns::Addition>(turns);
    EXPECT_TRUE(turns.commandWaits());
    turns.command([&] { ran.push_back("save"); });
    auto opened = std::make_shared<ScreenshotTurns::Replacement>(turns);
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
    auto givenUp = std::make_shared<ScreenshotTurns::Addition>(turns);
    turns.command([&] { ran.push_back("print"); });
    EXPECT_EQ(ran.back(), "copy");
    givenUp.reset();
    EXPECT_EQ(ran.back(), "print");
}

// A new screenshot still reading its file holds the commands asked after it
// until its picture is in; a capture's after-capture actions, run as it
// lands, act at once.
TEST(ScreenshotTurns, AWaitingPictureHoldsCommandsUntilItLands) {
    ScreenshotTurns turns;
    Log ran;
    auto capture = std::make_shared<ScreenshotTurns::Replacement>(turns, true);
    turns.command([&] { ran.push_back("save"); });
    EXPECT_TRUE(ran.empty());
    turns.whenInTurn(capture, [&] {
        capture->landed();
        ran.push_back("capture");
        turns.command([&] { ran.push_back("its copy"); });
    });
    EXPECT_EQ(ran, (Log{"capture", "its copy", "save"}));
}

// Opens still waiting for their pictures are given up once a later one has
// landed, each once; a later one that fails leaves them waiting, and one
// that lands earlier than they were asked for gives up none.
TEST(ScreenshotTurns, WaitingOpensAreGivenUpWhenALaterPictureLands) {
    ScreenshotTurns turns;
    Log givenUp;
    auto first = std::make_shared<ScreenshotTurns::Replacement>(turns);
    first->whenOvertaken([&] { givenUp.push_back("first"); });
    auto second = std::make_shared<ScreenshotTurns::Replacement>(turns);
    second->whenOvertaken([&] { givenUp.push_back("second"); });

    auto failing = std::make_shared<ScreenshotTurns::Replacement>(turns);
    failing.reset();  // its picture did not come: it ends without landing
    EXPECT_TRUE(givenUp.empty()) << "a later request that failed gives up none";

    auto later = std::make_shared<ScreenshotTurns::Replacement>(turns);
    later->whenOvertaken([&] { givenUp.push_back("later"); });
    auto landing = std::make_shared<ScreenshotTurns::Replacement>(turns);
    turns.whenInTurn(later, [&] { later->landed(); });
    EXPECT_EQ(givenUp, (Log{"first", "second"})) << "the later one itself, and one after it, go on";
    landing->landed();
    EXPECT_EQ(givenUp, (Log{"first", "second", "later"})) << "each given up once";

    // One made after a landing is not given up by it; asked to be given up
    // once already overtaken, it is at once.
    auto after = std::make_shared<ScreenshotTurns::Replacement>(turns);
    after->whenOvertaken([&] { givenUp.push_back("after"); });
    EXPECT_EQ(givenUp.size(), 3u);
    second->whenOvertaken([&] { givenUp.push_back("second again"); });
    EXPECT_EQ(givenUp.back(), "second again");
    // Ended without being given up, it is forgotten.
    after.reset();
    auto last = std::make_shared<ScreenshotTurns::Replacement>(turns);
    last->landed();
    EXPECT_EQ(givenUp.size(), 4u);
}
}  // namespace
