// The tray menu: its entries and the commands they give, the shortcut keys
// they show, the report links and the success icon's timing.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "ShellFixture.h"
#include "autostart/LaunchAtLogin.h"
#include "kit/base/Dispatch.h"
#include "kit/base/SyncWait.h"
#include "kit/base/Timer.h"
#include "kit/desktop/KeyLayout.h"
#include "kit/ui/Menu.h"
#include "kit/ui/StatusItem.h"
#include "services/Settings.h"
#include "shell/MenuShortcuts.h"
#include "shell/ShortcutStore.h"
#include "shell/StatusMenu.h"
#include "shortcuts/Name.h"
#include "shortcuts/Names.h"

using namespace shell;

namespace {

// Flattens only the top level of a menu into titles, writing "-" for each separator so an expected
// list shows where the separators fall; submenu entries are not listed, only the item that holds
// them.
std::vector<std::string> titles(const kit::Menu& menu) {
    std::vector<std::string> out;
    for (auto& i : menu.items()) out.push_back(i->isSeparator() ? "-" : i->title());
    return out;
}

// Searches the top level and then one level of submenus, returning the first item whose title
// matches; deeper nesting is never searched, and a missing title throws, so the test fails instead
// of using a dangling reference.
kit::MenuItem& itemTitled(const kit::Menu& menu, const std::string& title) {
    for (auto& i : menu.items()) {
        if (i->title() == title) return *i;
        if (auto sub = i->submenu())
            for (auto& j : sub->items())
                if (j->title() == title) return *j;
    }
    throw std::runtime_error("no item " + title);
}

// A shortcut store whose shortcuts the test changes, counting live subscriptions.
struct FakeShortcuts : ShortcutSource {
    // A name absent from this map makes menuKeys return nullopt, which is how a test models a
    // shortcut with no keys.
    std::map<std::string, MenuKeys> keys;
    // Keyed by subscription id so each one can be erased on its own; the map's size is what the
    // tests count as live subscriptions.
    std::map<int, std::function<void(const std::string&)>> listeners;
    // Ids start at 1 and are never reused, so erasing an old subscription cannot remove a newer
    // one.
    int next = 0;
    std::optional<MenuKeys> menuKeys(const std::string& name) const override {
        auto it = keys.find(name);
        return it == keys.end() ? std::nullopt : std::optional(it->second);
    }
    // The handle owns a null pointer whose deleter erases the listener, so the subscription lasts
    // exactly as long as the last copy of the handle; the deleter captures this, so the store must
    // outlive every handle.
    std::shared_ptr<void> subscribe(std::function<void(const std::string&)> changed) override {
        int id = ++next;
        listeners[id] = std::move(changed);
        return std::shared_ptr<void>(nullptr, [this, id](void*) { listeners.erase(id); });
    }
    // Every listener is called with the changed name, whatever name it is bound to; each listener
    // must ignore names that are not its own (checked at the "fullscreen" change below).
    void change(const std::string& name, std::optional<MenuKeys> k) {
        if (k)
            keys[name] = *k;
        else
            keys.erase(name);
        // Listeners are called from a copy because a listener may drop its handle while being
        // called, and erasing from the map being iterated would invalidate the loop.
        auto copy = listeners;
        for (auto& [id, fn] : copy) fn(name);
    }
};

class StatusMenuTest : public shelltest::ShellFixture {
protected:
    // Runs before the members are destroyed, so the shared shortcut source stops pointing at this
    // fixture's store first; the two settings some tests change are put back for the tests after.
    void TearDown() override {
        setShortcutSource(nullptr);
        services::Settings::shared().storeBool("scrollingManualEnabled", false);
        services::Settings::shared().storeString("token", "");
        ShellFixture::TearDown();
    }
    // Declared before status so it is destroyed after it: the menus' subscription handles release
    // into a store that still exists.
    FakeShortcuts store;  // outlives the menus bound to it
    StatusMenu status;
};

}  // namespace

// The first build sees the default settings; then manual scrolling and a token are turned on and
// the menu is rebuilt, giving 17 entries with "Manual Scrolling Capture" at index 6, right after
// "Scrolling Capture" at 5.
TEST_F(StatusMenuTest, ClassicMenuHasEveryEntryInOrder) {
    status.buildMenu();
    ASSERT_TRUE(status.menu());
    EXPECT_EQ(titles(*status.menu()),
              (std::vector<std::string>{"Update the app", "Reopen Kadrix", "-", "Capture Screen",
                                        "Capture Area", "Scrolling Capture", "Recognize Text/QR", "more", "-",
                                        "Manage Uploads", "Kadrix on Twitter", "Report a Bug", "-",
                                        "Launch at Startup", "Settings", "Quit"}));
    EXPECT_EQ(titles(*itemTitled(*status.menu(), "more").submenu()),
              (std::vector<std::string>{"Repeat Area Capture", "Capture Active Window", "Capture Any Window",
                                        "Delayed Screenshot (3s)", "Scrolling (Up)", "-", "Open File",
                                        "Load From Clipboard"}));
    EXPECT_TRUE(itemTitled(*status.menu(), "Update the app").isHidden()) << "no update known";
    EXPECT_TRUE(itemTitled(*status.menu(), "Manage Uploads").isHidden()) << "no token";
    EXPECT_EQ(itemTitled(*status.menu(), "Settings").keyEquivalentText(), "Ctrl+,");
    // The tray icon holds the very menu object built, not a copy.
    EXPECT_EQ(status.statusBarIcon->menu(), status.menu()) << "a click opens the menu";

    services::Settings::shared().storeBool("scrollingManualEnabled", true);
    services::Settings::shared().storeString("token", "abc");
    status.buildMenu();
    ASSERT_EQ(status.menu()->items().size(), 17u);
    EXPECT_EQ(status.menu()->items()[6]->title(), "Manual Scrolling Capture");
    EXPECT_FALSE(itemTitled(*status.menu(), "Manage Uploads").isHidden());
}

// The compact menu is returned to the caller instead of being installed, so no tray icon is made.
TEST_F(StatusMenuTest, CompactMenu) {
    auto compact = status.buildCompactMenu();
    EXPECT_EQ(titles(*compact),
              (std::vector<std::string>{"Update the app", "Capture Active Window", "Delayed Capture",
                                        "Open File", "-", "Manage Uploads", "Kadrix on Twitter",
                                        "Report a Bug", "-", "Launch at Startup", "Settings", "Quit"}));
    EXPECT_TRUE(itemTitled(*compact, "Manage Uploads").isHidden());
    EXPECT_FALSE(status.statusBarIcon) << "built without touching the tray";
}

// A capture chosen from the tray while a selection or an alert is up (the
// tray's menu still opens) would start its own selection inside that one's
// wait: it starts once the wait has returned, in the order chosen, and so
// does a Delayed Screenshot whose three seconds end during one.
TEST_F(StatusMenuTest, CapturesChosenDuringASynchronousWaitStartAfterIt) {
    // Time moves only through clock.advance, so the three-second delay is controlled by the test.
    kit::ManualClockScope clock;
    status.buildMenu();
    {
        const kit::SynchronousWait selection;
        itemTitled(*status.menu(), "Capture Area").performAction();
        itemTitled(*status.menu(), "Delayed Screenshot (3s)").performAction();
        itemTitled(*status.menu(), "Recognize Text/QR").performAction();
        itemTitled(*status.menu(), "Capture Screen").performAction();
        clock.advance(3.1);
        kit::processMainEvents();
        // While the wait object is alive, even events the main loop processes start no capture.
        EXPECT_TRUE(core.calls.empty());
    }
    // Chosen order was area, delayed, recognize, screen; the delayed capture comes last because
    // its 3 s ran out after the other three were already queued.
    const std::vector<std::string> inOrder{"grab interactive menu -", "ocr menu", "grab fullscreen menu -",
                                           "delayed menu -"};
    // Waits up to 5 for all four calls, since they start only once the main loop runs after the
    // wait has ended.
    EXPECT_TRUE(kit::runMainLoopUntil([&] { return core.calls.size() >= inOrder.size(); }, 5));
    EXPECT_EQ(core.calls, inOrder);
}

TEST_F(StatusMenuTest, ItemsGiveTheirCommandsWithTheMenuMethod) {
    kit::ManualClockScope clock;
    status.buildMenu();
    // Each row pairs an entry with the single call the fake core records for it; "menu" in a call
    // is the method passed along.
    const std::pair<const char*, const char*> table[] = {
        {"Reopen Kadrix", "yieldFocus"},
        {"Capture Screen", "grab fullscreen menu -"},
        {"Capture Area", "grab interactive menu -"},
        {"Repeat Area Capture", "grab interactive-repeat menu -"},
        {"Capture Active Window", "grab window menu -"},
        {"Capture Any Window", "grab interactive-window menu -"},
        {"Scrolling Capture", "scrolling -1 menu -"},
        {"Scrolling (Up)", "scrolling 1 menu -"},
        {"Recognize Text/QR", "ocr menu"},
        {"Load From Clipboard", "clipboard menu"},
        {"Manage Uploads", "uploads menu"},
    };
    for (auto& [title, call] : table) {
        // Cleared for each row so every entry must give exactly one call.
        core.calls.clear();
        itemTitled(*status.menu(), title).performAction();
        EXPECT_EQ(core.calls, std::vector<std::string>{call}) << title;
    }

    core.calls.clear();
    itemTitled(*status.menu(), "Delayed Screenshot (3s)").performAction();
    // 2.9 s then 0.2 s more brackets the 3 s delay: nothing at 2.9, the capture by 3.1.
    clock.advance(2.9);
    EXPECT_TRUE(core.calls.empty()) << "not before 3 s";
    clock.advance(0.2);
    EXPECT_EQ(core.calls, std::vector<std::string>{"delayed menu -"});

    core.calls.clear();
    // Open File yields focus at once and opens the dialog only after a short timer; 0.1 s is
    // enough for it here.
    itemTitled(*status.menu(), "Open File").performAction();
    EXPECT_EQ(core.calls, std::vector<std::string>{"yieldFocus"});
    clock.advance(0.1);
    EXPECT_EQ(core.calls, (std::vector<std::string>{"yieldFocus", "openImageDialog"}));

    bool quit = false;
    status.onQuit = [&] { quit = true; };
    itemTitled(*status.menu(), "Quit").performAction();
    EXPECT_TRUE(quit);
}

TEST_F(StatusMenuTest, BoundItemsShowAndFollowTheirShortcuts) {
    // The built-in defaults, in Linux words.
    status.buildMenu();
    // With no shortcut source, the built-in defaults show, with Command written as Ctrl.
    EXPECT_EQ(itemTitled(*status.menu(), "Capture Screen").keyEquivalentText(), "Ctrl+Shift+1");
    EXPECT_EQ(itemTitled(*status.menu(), "Capture Area").keyEquivalentText(), "Ctrl+Shift+2");
    EXPECT_EQ(itemTitled(*status.menu(), "Scrolling Capture").keyEquivalentText(), "");
    EXPECT_EQ(itemTitled(*status.menu(), "Repeat Area Capture").keyEquivalentText(), "") << "not bound";

    // The keys are in the store before it becomes the source, so the first build reads them.
    store.keys["area"] = {"2", kit::ModifierFlag::Command | kit::ModifierFlag::Shift};
    setShortcutSource(&store);
    status.buildMenu();
    size_t perMenu = store.listeners.size();
    // One subscription per bound entry of a single menu; the later counts compare against this
    // figure.
    EXPECT_EQ(perMenu, 7u) << "reopen, fullscreen, area, scrolling, ocr, window and anyWindow, one each";

    // Option shows as Alt and the key "a" as "A", and the item changes through its subscription
    // alone.
    store.change("area", MenuKeys{"a", kit::ModifierFlag::Command | kit::ModifierFlag::Option});
    EXPECT_EQ(itemTitled(*status.menu(), "Capture Area").keyEquivalentText(), "Ctrl+Alt+A")
        << "follows a re-record without a rebuild";
    store.change("fullscreen", MenuKeys{"9", kit::ModifierFlag::Command});
    EXPECT_EQ(itemTitled(*status.menu(), "Capture Area").keyEquivalentText(), "Ctrl+Alt+A") << "another name";
    EXPECT_EQ(itemTitled(*status.menu(), "Capture Screen").keyEquivalentText(), "Ctrl+9");
    store.change("area", std::nullopt);
    EXPECT_EQ(itemTitled(*status.menu(), "Capture Area").keyEquivalentText(), "") << "removed";

    // Rebuilding leaves no subscription of the old menu behind.
    status.buildMenu();
    // Two rebuilds in a row leave the count at one menu's worth, so each old menu's handles were
    // released.
    status.buildMenu();
    EXPECT_EQ(store.listeners.size(), perMenu);

    // Rebinding and unbinding cancel the old subscription.
    auto item = kit::MenuItem::make("x");
    // A second binding replaces the first, so the count rises by one, not two.
    setShortcut(item, std::string("area"));
    setShortcut(item, std::string("ocr"));
    EXPECT_EQ(store.listeners.size(), perMenu + 1);
    EXPECT_EQ(boundShortcut(*item), "ocr");
    store.change("area", MenuKeys{"5", kit::ModifierFlag::Command});
    EXPECT_EQ(item->keyEquivalentText(), "") << "the old name no longer reaches it";
    // Unbinding drops the item's handle, bringing the count back to one menu's worth.
    setShortcut(item, std::nullopt);
    EXPECT_EQ(store.listeners.size(), perMenu);
    // After the item is gone, a change to its former name must reach nothing that refers to it.
    item.reset();
    store.change("ocr", MenuKeys{"o", kit::ModifierFlag::Command});  // must not touch the gone item
}

TEST_F(StatusMenuTest, ReportLinkEndsWithVersionAndBase36Counter) {
    // 71 in base 36 is 1×36 + 35, which writes as "1z"; it follows the version and a dash at the
    // very end of the address.
    std::string address = StatusMenu::reportAddress("/bugreport.html?utm_source=App&v=", 1020300, 71);
    EXPECT_NE(address.find("/bugreport.html?utm_source=App&v=1020300-1z"), std::string::npos) << address;
    EXPECT_EQ(address.substr(address.size() - 3), "-1z");
}

// First flash at 0; the second at 1.0 restarts the 1.5 s, so at 2.4 (1.4 after it) the ok icon
// still shows, though the first flash alone would have ended at 1.5, and at 2.6 the normal icon is
// back.
TEST_F(StatusMenuTest, SuccessIconRevertsOneAndAHalfSecondsAfterTheLastSuccess) {
    kit::ManualClockScope clock;
    status.buildMenu();
    kit::Image normal = statusImage("kadrix-22"), ok = statusImage("kadrix-22-ok");
    ASSERT_FALSE(normal == ok);
    status.flashSuccessIcon();
    clock.advance(1.0);
    EXPECT_TRUE(status.statusBarIcon->image() == ok);
    status.flashSuccessIcon();
    clock.advance(1.4);
    EXPECT_TRUE(status.statusBarIcon->image() == ok) << "the second success restarted the time";
    clock.advance(0.2);
    EXPECT_TRUE(status.statusBarIcon->image() == normal);
}

TEST_F(StatusMenuTest, LaunchAtStartupTogglesTheEntryAndTheCheckMark) {
    // Start disabled so the first click is known to turn it on.
    autostart::LaunchAtLogin::setEnabled(false);
    status.buildMenu();
    auto& item = itemTitled(*status.menu(), "Launch at Startup");
    EXPECT_EQ(item.state(), kit::ControlState::Off);
    item.performAction();
    EXPECT_TRUE(autostart::LaunchAtLogin::isEnabled());
    EXPECT_EQ(item.state(), kit::ControlState::On);
    // The click also sends an event saying it came from the app menu and what the setting became.
    auto sent = events("setting-autostart");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().value("method", ""), "appmenu");
    EXPECT_EQ(sent.back().value("setting", false), true);
    item.performAction();
    EXPECT_FALSE(autostart::LaunchAtLogin::isEnabled());
    EXPECT_EQ(item.state(), kit::ControlState::Off);
}

TEST_F(StatusMenuTest, TheShortcutStoreReachesTheMenu) {
    // A fixed US layout makes the key names shown predictable; the empty name at the end returns
    // to the normal layouts.
    ASSERT_TRUE(kit::KeyLayout::useLayoutsForTesting("us"));
    ShortcutStore shortcutStore;
    setShortcutSource(&shortcutStore);
    status.buildMenu();
    EXPECT_EQ(itemTitled(*status.menu(), "Capture Screen").keyEquivalentText(), "Ctrl+Shift+1")
        << "the default";
    shortcuts::setShortcut(shortcuts::Shortcut(shortcuts::Key{kit::KeyCode::Four},
                                               kit::ModifierFlag::Command | kit::ModifierFlag::Option),
                           shortcuts::names::area());
    EXPECT_EQ(itemTitled(*status.menu(), "Capture Area").keyEquivalentText(), "Ctrl+Alt+4")
        << "a re-recorded shortcut shows at once";
    shortcuts::setShortcut(std::nullopt, shortcuts::names::area());
    EXPECT_EQ(itemTitled(*status.menu(), "Capture Area").keyEquivalentText(), "");
    // Puts the area shortcut back to its default for the tests that follow.
    shortcuts::reset({shortcuts::names::area()});
    kit::KeyLayout::useLayoutsForTesting("");
}
