// The kadrix:// command table against recording actions, its consent gates,
// and a seeded pass of random and mutated URLs.
#include <gtest/gtest.h>

#include <random>

#include "core/UrlCommands.h"
#include "services/Settings.h"

using core::AppLogic;
using core::handleURLCommand;

namespace {

// Stands in for the app: each action it is asked for is recorded as a short tag in `calls`, in
// call order, so a test compares the whole sequence at once, while consent is counted and answered
// from `yes`.
class Recorder : public core::UrlActions {
public:
    std::vector<std::string> calls;
    // The "then" list passed with the latest grab, scrolling or delayed capture; it stays empty
    // when the command passed none, as `grab/window/active` without a query shows.
    std::optional<AfterGrab> lastThen;
    // -1 until a delayed capture is asked for, so a test can tell it was never reached.
    double lastDelay = -1;
    // `running` is what `captureRunning` reports, `uploadsOpen` what `gotoUploads` returns, and
    // `yes` every consent answer.
    bool running = false, uploadsOpen = true, yes = true;
    int consents = 0;

    bool captureRunning() const override { return running; }
    void yieldFocus() override { calls.push_back("show"); }
    void grab(const std::string& mode, const std::optional<AfterGrab>& then,
              const std::optional<Warning>& warning) override {
        // The deferred warning goes into the capture's own entry rather than an entry of its own,
        // so tests can tell a warning shown after the picture from one shown at once.
        calls.push_back("grab:" + mode + warnedAfter(warning));
        lastThen = then;
    }
    void startScrollingCapture(int direction, const std::optional<AfterGrab>& then) override {
        calls.push_back("scroll:" + std::to_string(direction));
        lastThen = then;
    }
    void grabDelayed(double seconds, const std::optional<AfterGrab>& then,
                     const std::optional<Warning>& warning) override {
        calls.push_back("delayed" + warnedAfter(warning));
        lastDelay = seconds;
        lastThen = then;
    }
    void addCaptureToScreenshot() override { calls.push_back("append"); }
    void instantOCR() override { calls.push_back("ocr"); }
    void loadFromClipboard() override { calls.push_back("clipboard"); }
    void openImageDialogSoon() override { calls.push_back("file"); }
    bool gotoUploads() override {
        calls.push_back("uploads");
        return uploadsOpen;
    }
    void openPreferences() override { calls.push_back("settings"); }
    void showLibraryPopover() override { calls.push_back("popover"); }
    bool searchLibrary(const std::string& text) override {
        calls.push_back("search:" + text);
        return true;
    }
    void setupLibraryStatusItem() override { calls.push_back("libitem"); }
    void buildMenu() override { calls.push_back("menu"); }
    void rescanLibraryView() override { calls.push_back("rescan"); }
    void handlePlimCommand(const std::string& command, const std::optional<std::string>&) override {
        calls.push_back("plim:" + command);
    }
    // Title and message are ignored; only the count and the answer matter to the tests.
    bool consent(const std::string&, const std::string&) override {
        ++consents;
        return yes;
    }
    void notify(const std::string& title, const std::string&) override { calls.push_back("notify:" + title); }
    void warning(const std::string& title, const std::string& message) override {
        calls.push_back("warning:" + title);
        lastWarning = message;
    }
    // The message of the latest warning, whether it was shown at once or handed over with a
    // capture.
    std::string lastWarning;

private:
    // A warning the capture shows once it has its picture.
    std::string warnedAfter(const std::optional<Warning>& warning) {
        // No warning: the entry is the bare capture tag.
        if (!warning) return "";
        lastWarning = warning->message;
        return ", then warning:" + warning->title;
    }
};

class UrlCommands : public ::testing::Test {
protected:
    // `Settings::shared()` outlives each test, so every test starts with links allowed, no token
    // and the library off, whatever the test before it changed.
    void SetUp() override {
        services::Settings::shared().setAllowDeeplinks(true);
        services::Settings::shared().setToken("");
        services::Settings::shared().setLibEnabled(false);
    }
    void run(const std::string& command, std::optional<std::string> payload = std::nullopt,
             std::map<std::string, std::string> query = {}, const std::string& host = "grab") {
        // The host defaults to "grab"; only the companion tests pass "plim".
        handleURLCommand(host, command, payload, query, actions);
    }
    Recorder actions;
};

}  // namespace

TEST_F(UrlCommands, CapturesAndTheirThenList) {
    // The area command becomes the interactive grab, and the list turns on copy and save while
    // leaving edit off.
    run("grab/area", "copy,save", {{"then", "Copy,Save"}});
    ASSERT_EQ(actions.calls, std::vector<std::string>{"grab:interactive"});
    ASSERT_TRUE(actions.lastThen);
    EXPECT_TRUE(actions.lastThen->copy && actions.lastThen->save && !actions.lastThen->edit);

    actions.calls.clear();
    run("grab/fullscreen", std::nullopt, {{"then", "copy, save"}});  // the blank keeps " save" apart
    EXPECT_TRUE(actions.lastThen->copy);
    EXPECT_FALSE(actions.lastThen->save);

    actions.calls.clear();
    // An empty list is unknown: the warning rides with the capture, and the list is still passed,
    // with every option off, rather than left out.
    run("grab/fullscreen", std::nullopt, {{"then", ""}});
    EXPECT_EQ(actions.calls,
              (std::vector<std::string>{"grab:fullscreen, then warning:Unrecognized \"then\" parameter"}));
    EXPECT_EQ(actions.lastWarning,
              "Available options: \"copy\", \"save\", \"edit\", \"pin\", or a comma-separated combination");
    ASSERT_TRUE(actions.lastThen);
    EXPECT_EQ(*actions.lastThen, AppLogic::AfterGrab{});

    actions.calls.clear();
    // With no "then" query the capture gets no list at all.
    run("grab/window/active");
    EXPECT_FALSE(actions.lastThen);
    run("grab/window", std::nullopt, {{"then", "thumbnail"}});
    EXPECT_TRUE(actions.lastThen->thumbnail);
    // Repeat and window map to interactive grabs; scrolling runs in direction -1, and its reverse
    // in direction 1.
    run("grab/repeat");
    run("grab/scrolling");
    run("grab/scrolling/reverse");
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"grab:window", "grab:interactive-window",
                                                       "grab:interactive-repeat", "scroll:-1", "scroll:1"}));
}

// A capture the core takes shows an unknown "then" word's warning once it
// has its picture: shown first, the screen cleared for the capture would
// take it off. A scrolling capture, a capture dropped because another runs,
// and a command that captures nothing show it at once.
TEST_F(UrlCommands, AnUnknownThenWordIsToldOnceTheCaptureHasItsPicture) {
    const std::string warning = "warning:Unrecognized \"then\" parameter";
    for (const auto& [command, call] : {std::pair<std::string, std::string>{"grab/area", "grab:interactive"},
                                        {"grab/repeat", "grab:interactive-repeat"},
                                        {"grab/window", "grab:interactive-window"},
                                        {"grab/window/active", "grab:window"},
                                        {"grab/delayed", "delayed"}}) {
        // Each capture the core takes yields exactly one entry: its tag followed by the deferred
        // warning.
        actions.calls.clear();
        run(command, std::nullopt, {{"then", "nonsense"}});
        EXPECT_EQ(actions.calls, std::vector<std::string>{call + ", then " + warning}) << command;
    }
    actions.calls.clear();
    // Scrolling shows the warning before it starts; then, with a capture running, fullscreen is
    // dropped but its warning is still shown, and append warns and then appends.
    run("grab/scrolling", std::nullopt, {{"then", "nonsense"}});
    actions.running = true;
    run("grab/fullscreen", std::nullopt, {{"then", "nonsense"}});
    run("grab/append", std::nullopt, {{"then", "nonsense"}});
    EXPECT_EQ(actions.calls, (std::vector<std::string>{warning, "scroll:-1", warning, warning, "append"}));
}

// Any payload that is missing, not a number, followed by other text, negative, above 3600,
// infinite or NaN falls back to 3 seconds; 0.5 and the bound 3600 are kept as given.
TEST_F(UrlCommands, DelayedCaptureTakesOnlyAWholeFiniteNumber) {
    EXPECT_EQ(core::delayFromPayload(std::nullopt), 3.0);
    EXPECT_EQ(core::delayFromPayload("0.5"), 0.5);
    EXPECT_EQ(core::delayFromPayload("abc"), 3.0);
    EXPECT_EQ(core::delayFromPayload("5?then=copy"), 3.0);
    EXPECT_EQ(core::delayFromPayload("3600"), 3600.0);
    EXPECT_EQ(core::delayFromPayload("3601"), 3.0);
    EXPECT_EQ(core::delayFromPayload("-1"), 3.0);
    EXPECT_EQ(core::delayFromPayload("inf"), 3.0);
    EXPECT_EQ(core::delayFromPayload("nan"), 3.0);
    // The "?then=copy" stuck in the payload spoils the delay, giving 3 seconds, while the separate
    // query still sets copy.
    run("grab/delayed", "5?then=copy", {{"then", "copy"}});
    EXPECT_EQ(actions.lastDelay, 3.0);
    EXPECT_TRUE(actions.lastThen->copy);
}

TEST_F(UrlCommands, EditorLibraryAndUnknownCommands) {
    // A bad list on "show" is reported before the window is shown, and an empty command also shows
    // it.
    run("show", std::nullopt, {{"then", "nope"}});
    run("");
    EXPECT_EQ(actions.calls,
              (std::vector<std::string>{"warning:Unrecognized \"then\" parameter", "show", "show"}));

    actions.calls.clear();
    // Every library command opens the popover first; the search text comes from the "search" query
    // or else the payload, and plain "lib" only opens the popover.
    run("lib/search", std::nullopt, {{"search", "invoice"}});
    run("lib/search", "car");
    run("lib");
    EXPECT_EQ(actions.calls,
              (std::vector<std::string>{"popover", "search:invoice", "popover", "search:car", "popover"}));

    actions.calls.clear();
    // When the uploads view cannot open, the failure follows as a warning.
    actions.uploadsOpen = false;
    run("uploads");
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"uploads", "warning:Can't open past uploads "}));

    actions.calls.clear();
    // An overlong command with a control byte gets the generic warning; the echoed message is cut
    // below 300 characters and the control byte removed.
    run(std::string(5000, 'x') + "\x01");
    EXPECT_EQ(actions.calls, std::vector<std::string>{"warning:Kadrix: command is not recognized"});
    EXPECT_LT(actions.lastWarning.size(), 300u);
    EXPECT_EQ(actions.lastWarning.find('\x01'), std::string::npos);
}

TEST_F(UrlCommands, SwitchedOffOnlyTheCompanionGetsThrough) {
    // With links off, every "grab" command is refused with one warning, while the "plim" host
    // still reaches the companion with its command.
    services::Settings::shared().setAllowDeeplinks(false);
    run("show");
    run("ready", "x", {}, "plim");
    EXPECT_EQ(actions.calls,
              (std::vector<std::string>{"warning:Kadrix: URL Scheme (deeplinks) is disabled", "plim:ready"}));
}

TEST_F(UrlCommands, ACaptureWhileAnotherRunsIsDropped) {
    // While a capture runs, fullscreen and delayed are dropped without any entry; append still
    // runs.
    actions.running = true;
    run("grab/fullscreen");
    run("grab/delayed");
    run("grab/append");  // adds to the open screenshot: not a capture of its own
    EXPECT_EQ(actions.calls, std::vector<std::string>{"append"});
}

TEST_F(UrlCommands, TokenLengthsNoneAndConsent) {
    // Too short, or holding a dash, is refused; 36 characters are stored, 37 leave the stored
    // token as it was, and only lowercase "none" clears it.
    run("settings/token", "abc-def");
    EXPECT_EQ(actions.calls.back(), "warning:Kadrix: no valid token provided");
    run("settings/token", std::string(36, 'a'));
    EXPECT_EQ(services::Settings::shared().token(), std::string(36, 'a'));
    run("settings/token", std::string(37, 'b'));
    EXPECT_EQ(services::Settings::shared().token(), std::string(36, 'a'));
    run("settings/token", "NONE");
    EXPECT_EQ(services::Settings::shared().token(), std::string(36, 'a'));
    run("settings/token", "none");
    EXPECT_EQ(services::Settings::shared().token(), "");

    // With consent refused, the new token is not stored, so the token stays empty and the last
    // entry is still the removal notice.
    actions.yes = false;  // the user says no: nothing changes
    run("settings/token", "abcdefghijk1");
    EXPECT_EQ(services::Settings::shared().token(), "");
    EXPECT_EQ(actions.calls.back(), "notify:Token Was Removed");
}

TEST_F(UrlCommands, LibrarySettingsAskFirstAndIgnoreBadLimits) {
    int64_t limit = services::Settings::shared().libLimit();
    // Bad limits are refused before anyone is asked, so `consents` stays 0 and the limit is
    // unchanged.
    for (const char* bad : {"-5", "0", "abc", "12x"}) run("settings/library/limit", bad);
    EXPECT_EQ(actions.consents, 0);
    EXPECT_EQ(services::Settings::shared().libLimit(), limit);

    // Refused consent leaves both the library switch and the limit as they were.
    actions.yes = false;
    run("settings/library/enable");
    run("settings/library/limit", "500");
    EXPECT_FALSE(services::Settings::shared().libEnabled());
    EXPECT_EQ(services::Settings::shared().libLimit(), limit);

    // With consent, enable, a limit of 500 and disable together record libitem, rescan and menu,
    // in that order.
    actions.yes = true;
    actions.calls.clear();
    run("settings/library/enable");
    run("settings/library/limit", "500");
    EXPECT_TRUE(services::Settings::shared().libEnabled());
    EXPECT_EQ(services::Settings::shared().libLimit(), 500);
    run("settings/library/disable");
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"libitem", "rescan", "menu"}));
    EXPECT_FALSE(services::Settings::shared().libEnabled());
}

// Ten thousand commands, each built from a known command, are run with every consent refused; any
// stored setting that changes means a path skipped the question.
TEST_F(UrlCommands, RandomAndMutatedUrlsNeverChangeSettingsWithoutConsent) {
    const std::vector<std::string> seeds{"grab/area",
                                         "grab/delayed",
                                         "settings/token",
                                         "settings/library/enable",
                                         "settings/library/limit",
                                         "lib/search",
                                         "uploads",
                                         "show",
                                         "plim/connect"};
    // A fixed seed makes every run replay the same inputs, so a failure can be reproduced.
    std::mt19937 rng(20261207);
    actions.yes = false;
    // A known token, set up front, shows whether any command cleared or replaced it.
    services::Settings::shared().setToken("keep");
    for (int i = 0; i < 10000; ++i) {
        std::string command = seeds[rng() % seeds.size()];
        // Zero to three edits per command: a byte replaced, deleted or inserted, each byte
        // anywhere in 0–255; the loop stops once the command is empty.
        int edits = int(rng() % 4);
        for (int e = 0; e < edits && !command.empty(); ++e) {
            size_t at = rng() % command.size();
            switch (rng() % 3) {
                case 0:
                    command[at] = char(rng() % 256);
                    break;
                case 1:
                    command.erase(at, 1);
                    break;
                default:
                    command.insert(at, 1, char(rng() % 256));
                    break;
            }
        }
        std::optional<std::string> payload;
        // Half the time there is a payload: up to 63 copies of one character between '0' and 'z'.
        if (rng() % 2) payload = std::string(rng() % 64, char('0' + rng() % 75));
        std::map<std::string, std::string> query;
        // A third of the time a "then" list of up to 11 copies of one lowercase letter.
        if (rng() % 3 == 0) query["then"] = std::string(rng() % 12, char('a' + rng() % 26));
        // One command in ten goes to the "plim" host, which gets through even with links off.
        handleURLCommand(rng() % 10 == 0 ? "plim" : "grab", command, payload, query, actions);
    }
    EXPECT_EQ(services::Settings::shared().token(), "keep");
    EXPECT_FALSE(services::Settings::shared().libEnabled());
}
