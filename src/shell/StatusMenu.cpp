/*
 * Builds and drives the tray icon and its menus, and turns each menu item into a command on the
 * installed core link. makeStatusItem creates the icon and polls until the panel's colour is
 * known, so the glyph can be redrawn to suit it. buildMenu makes the full menu and attaches it to
 * the icon. buildCompactMenu only returns a smaller menu that ends with the same tail of items.
 * Capture items defer through afterSynchronousWaits so they never start inside a modal wait.
 * flashSuccessIcon swaps in the success glyph and plays confetti, then two timers restore the
 * normal icon. statusImage resolves icon pictures and falls back to drawn tray icons.
 */
#include "shell/StatusMenu.h"

#include "autostart/LaunchAtLogin.h"
#include "controls/ImageAssets.h"
#include "kit/base/SyncWait.h"
#include "kit/desktop/Workspace.h"
#include "kit/ui/Application.h"
#include "kit/ui/Menu.h"
#include "kit/ui/Popover.h"
#include "kit/ui/StatusItem.h"
#include "library/LibViewController.h"
#include "services/Console.h"
#include "services/Random.h"
#include "services/Settings.h"
#include "services/Site.h"
#include "services/Telemetry.h"
#include "services/Updater.h"
#include "shell/Confetti.h"
#include "shell/CoreLink.h"
#include "shell/MenuShortcuts.h"

namespace shell {

namespace {

// The method tag sent with every command started from these menus.
constexpr const char* kMenuMethod = "menu";
// The maker's profile page.
constexpr const char* kProfileAddress = "https://twitter.com/kadrixapp";

bool menubarIconVisible() {
    // Any non-zero setting counts as visible.
    return services::Settings::shared().showMenubarIcon() != 0;
}

}  // namespace

StatusMenu& StatusMenu::shared() {
    // Deliberately leaked, so the instance is never destroyed and its timers and icon stay valid
    // until the process ends.
    static StatusMenu& instance = *new StatusMenu;
    return instance;
}

StatusMenu::StatusMenu() : confetti_(std::make_unique<Confetti>()) {
    // The default quit goes to the core link, which quits only after commands already waiting have
    // acted.
    onQuit = [] { coreLink().quit(); };
}

StatusMenu::~StatusMenu() = default;

void StatusMenu::setIcon(const std::string& name) {
    iconName_ = name;
    // The name is kept even without an icon, so later redraws (the panel poll, the confetti
    // revert) can use it.
    if (statusBarIcon) statusBarIcon->setImage(statusImage(name, panelDark()));
}

std::optional<bool> StatusMenu::panelDark() {
    // The first known darkness is cached and not queried again; it stays empty until the tray
    // reports it.
    if (!panelDark_ && statusBarIcon) panelDark_ = statusBarIcon->panelIsDark();
    return panelDark_;
}

void StatusMenu::makeStatusItem() {
    statusBarIcon = std::make_unique<kit::StatusItem>();
    statusBarIcon->setToolTip("Kadrix");
    setIcon("kadrix-22");
    statusBarIcon->setVisible(menubarIconVisible());
    // The glyph must show on the panel's colour, which is known only once the
    // tray has placed the icon: look again until it has (for a while).
    tmrPanel_ = kit::Timer::repeating(1.0, [this] {
        // The optional counts as true once it holds a value; polling stops on that or after 10
        // one-second tries, about 10 s.
        if (panelDark() || ++panelTries_ >= 10) {
            tmrPanel_.invalidate();
            // Redraws the current glyph with the panel-aware picture, but only if the colour was
            // actually learned.
            if (panelDark_) setIcon(iconName_);
        }
    });
    // Without a tray host the icon cannot show; everything else still works
    // (shortcuts, links), and the icon appears if a host starts later.
    if (!kit::StatusItem::isTrayAvailable())
        services::consoleLine("No system tray to show the Kadrix icon in; running without it");
}

std::shared_ptr<kit::MenuItem> StatusMenu::addItem(kit::Menu& menu, const std::string& title,
                                                   void (StatusMenu::*action)(), const std::string& icon,
                                                   const std::string& boundTo) {
    // A pointer-to-member action, so one helper serves every item; the item's callback calls it on
    // this menu.
    auto item = kit::MenuItem::make(title, [this, action](kit::MenuItem&) { (this->*action)(); });
    if (!icon.empty()) {
        kit::Image picture = statusImage("16-menu-" + icon);
        // A missing picture leaves the item without an image rather than blank.
        if (!picture.isNull()) item->setImage(picture);
    }
    // Each item starts with no key equivalent; setShortcut then mirrors the named global shortcut
    // when boundTo is given.
    item->setKeyEquivalent("", 0);
    if (!boundTo.empty()) setShortcut(item, boundTo);
    menu.addItem(item);
    return item;
}

// The items both menus end with: uploads, links, launch at startup, settings, quit.
void StatusMenu::addTail(kit::Menu& menu) {
    itemGoToUploads = addItem(menu, "Manage Uploads", &StatusMenu::gotoUploads, "");
    // Shown only when a token is stored.
    itemGoToUploads->setHidden(services::Settings::shared().token().empty());
    addItem(menu, "Kadrix on Twitter", &StatusMenu::gotoTwitter, "");
    addItem(menu, "Report a Bug", &StatusMenu::gotoBug, "");
    menu.addSeparator();
    itemAutostart = addItem(menu, "Launch at Startup", &StatusMenu::launchAtStartup, "");
    // The tick reflects the system's current launch-at-login state each time a menu is built.
    itemAutostart->setState(autostart::LaunchAtLogin::isEnabled() ? kit::ControlState::On
                                                                  : kit::ControlState::Off);
    auto settings = kit::MenuItem::make(
        "Settings",
        [this](kit::MenuItem&) {
            // The Settings item has "," as its key and goes through the callback, so it does
            // nothing until onShowPreferences is set.
            if (onShowPreferences) onShowPreferences();
        },
        ",");
    menu.addItem(settings);
    addItem(menu, "Quit", &StatusMenu::quit, "");
}

void StatusMenu::buildMenu() {
    auto menu = std::make_shared<kit::Menu>();
    // itemNewVersion and the tail items are reassigned by each build, so they point into whichever
    // menu was built last.
    itemNewVersion = addItem(*menu, "Update the app", &StatusMenu::gotoNewVersion, "update");
    itemNewVersion->setHidden(!services::Updater::shared().hasNewVersion());
    addItem(*menu, "Reopen Kadrix", &StatusMenu::show, "kadrix", "reopen");
    menu->addSeparator();
    addItem(*menu, "Capture Screen", &StatusMenu::grabFullscreen, "screen", "fullscreen");
    addItem(*menu, "Capture Area", &StatusMenu::grabArea, "area", "area");
    addItem(*menu, "Scrolling Capture", &StatusMenu::grabScrolling, "scrolling", "scrolling");
    // The manual item appears only when the setting allows it, and it shows the same "scrolling"
    // shortcut as the ordinary item.
    if (services::Settings::shared().scrollingManualEnabled())
        addItem(*menu, "Manual Scrolling Capture", &StatusMenu::grabScrollingManual, "scrolling",
                "scrolling");
    addItem(*menu, "Recognize Text/QR", &StatusMenu::instantOCR, "ocr", "ocr");

    auto more = std::make_shared<kit::Menu>("more");
    addItem(*more, "Repeat Area Capture", &StatusMenu::grabAreaRepeat, "area");
    addItem(*more, "Capture Active Window", &StatusMenu::grabWindow, "window", "window");
    addItem(*more, "Capture Any Window", &StatusMenu::grabWindowInteractive, "window", "anyWindow");
    addItem(*more, "Delayed Screenshot (3s)", &StatusMenu::grabDelayed, "timer");
    addItem(*more, "Scrolling (Up)", &StatusMenu::grabScrollingUp, "scrolling-up");
    more->addSeparator();
    addItem(*more, "Open File", &StatusMenu::openFile, "file");
    addItem(*more, "Load From Clipboard", &StatusMenu::openFromClipboard, "clipboard");
    // The submenu holder is given no member action.
    auto moreItem = addItem(*menu, "more", nullptr, "more");
    // Clearing the callback keeps a click from calling through the null member pointer.
    moreItem->setAction({});
    moreItem->setSubmenu(more);

    menu->addSeparator();
    addTail(*menu);

    if (!statusBarIcon) makeStatusItem();
    // Keeps the attached menu alive in the status menu.
    menu_ = menu;
    // Attaching the menu also takes back a click action of library mode.
    statusBarIcon->onClick = nullptr;
    statusBarIcon->setMenu(menu);
}

// Builds a menu but does not attach it; the library view's host requests it.
std::shared_ptr<kit::Menu> StatusMenu::buildCompactMenu() {
    auto menu = std::make_shared<kit::Menu>();
    itemNewVersion = addItem(*menu, "Update the app", &StatusMenu::gotoNewVersion, "update");
    itemNewVersion->setHidden(!services::Updater::shared().hasNewVersion());
    addItem(*menu, "Capture Active Window", &StatusMenu::grabWindow, "window", "window");
    addItem(*menu, "Delayed Capture", &StatusMenu::grabDelayed, "timer");
    addItem(*menu, "Open File", &StatusMenu::openFile, "file");
    menu->addSeparator();
    addTail(*menu);
    return menu;
}

// ---- success feedback -------------------------------------------------------

void StatusMenu::flashSuccessIcon() {
    // The success glyph shows for 1.5 s, and the confetti ends before that.
    setIcon("kadrix-22-ok");
    showConfetti();
    tmrStatusRevert = kit::Timer::once(1.5, [this] { setIcon("kadrix-22"); });
}

void StatusMenu::showConfetti() {
    if (!statusBarIcon) return;
    kit::StatusItem* item = statusBarIcon.get();
    // With a compositor, the burst plays in an overlay over the icon's frame; without one, each
    // frame is painted into the tray icon itself.
    if (kit::Application::hasCompositor())
        confetti_->startOverlay(item->buttonFrame(), statusImage("kadrix-22-ok", panelDark()));
    else
        confetti_->start(statusImage("kadrix-22-ok", panelDark()),
                         [item](const kit::Image& frame) { item->setImage(frame); });
    // The burst is over well before the icon turns back.
    killConfetti = kit::Timer::once(Confetti::kDuration, [this] {
        // Stopping the burst leaves the last frame in the icon when frames were painted there.
        confetti_->stop();
        // If the 1.5 s revert has not fired yet, the plain success glyph replaces the confetti
        // frame.
        if (tmrStatusRevert.isValid()) setIcon("kadrix-22-ok");
    });
}

// ---- actions ----------------------------------------------------------------

void StatusMenu::show() {
    coreLink().yieldFocus();
}

void StatusMenu::quit() {
    if (onQuit) onQuit();
}

// The capture items, like the hot keys, start nothing that waits while a
// synchronous wait (a selection, an alert) is under way: they run once it
// has returned, in the order chosen.
void StatusMenu::grabFullscreen() {
    // Each capture item calls the core link with the menu method and no after-capture actions, so
    // the settings decide what follows.
    kit::afterSynchronousWaits([] { coreLink().grabScreenshot("fullscreen", kMenuMethod, std::nullopt); });
}
void StatusMenu::grabArea() {
    kit::afterSynchronousWaits([] { coreLink().grabScreenshot("interactive", kMenuMethod, std::nullopt); });
}
void StatusMenu::grabAreaRepeat() {
    kit::afterSynchronousWaits(
        [] { coreLink().grabScreenshot("interactive-repeat", kMenuMethod, std::nullopt); });
}
void StatusMenu::grabWindow() {
    kit::afterSynchronousWaits([] { coreLink().grabScreenshot("window", kMenuMethod, std::nullopt); });
}
void StatusMenu::grabWindowInteractive() {
    kit::afterSynchronousWaits(
        [] { coreLink().grabScreenshot("interactive-window", kMenuMethod, std::nullopt); });
}
void StatusMenu::grabScrolling() {
    // Direction -1 is the ordinary downward scroll; grabScrollingUp passes 1.
    kit::afterSynchronousWaits([] { coreLink().startScrollingCapture(-1, kMenuMethod, std::nullopt); });
}
void StatusMenu::grabScrollingUp() {
    kit::afterSynchronousWaits([] { coreLink().startScrollingCapture(1, kMenuMethod, std::nullopt); });
}
void StatusMenu::grabScrollingManual() {
    kit::afterSynchronousWaits([] { coreLink().startManualScrollingCapture(kMenuMethod, std::nullopt); });
}

void StatusMenu::grabDelayed() {
    // The library popover would be in the picture.
    if (libPopover) libPopover->close();
    // Waits 3 s, then still defers until any modal wait has ended.
    tmrDelayed_ = kit::Timer::once(
        3.0, [] { kit::afterSynchronousWaits([] { coreLink().grabDelayed(kMenuMethod, std::nullopt); }); });
}

void StatusMenu::instantOCR() {
    kit::afterSynchronousWaits([] { coreLink().instantOCR(kMenuMethod); });
}

void StatusMenu::openFile() {
    show();
    // The editor is shown first; the file dialog follows 0.1 s later.
    tmrOpenFile_ = kit::Timer::once(0.1, [] { coreLink().openImageDialog(); });
}

void StatusMenu::openFromClipboard() {
    // Loading from the clipboard runs at once, without waiting for synchronous waits.
    coreLink().loadFromClipboard(kMenuMethod);
}

void StatusMenu::launchAtStartup() {
    // The state is toggled and then read back, because the system may refuse the change.
    bool enable = !autostart::LaunchAtLogin::isEnabled();
    autostart::LaunchAtLogin::setEnabled(enable);
    bool now = autostart::LaunchAtLogin::isEnabled();
    // Only a failed enable is logged; the tick and the event both show the state actually reached.
    if (enable && !now) services::Telemetry::shared().oops("launchAtStartup()", "Launch At Login failed");
    if (itemAutostart) itemAutostart->setState(now ? kit::ControlState::On : kit::ControlState::Off);
    services::Telemetry::shared().event("setting-autostart", {{"method", "appmenu"}, {"setting", now}});
}

void StatusMenu::gotoNewVersion() {
    services::Updater::shared().suggestAutoupdate(kMenuMethod);
}

void StatusMenu::gotoUploads() {
    services::Telemetry::shared().preset("goto:uploads", {{"method", kMenuMethod}});
    coreLink().gotoUploads(kMenuMethod);
}

void StatusMenu::link(const std::string& event, const std::string& address) {
    services::Telemetry::shared().event(event, {{"method", kMenuMethod}});
    kit::Workspace::openURL(address);
}

// For example, with page "/bugreport.html?utm_source=App&v=", version 123 and counter 71, the
// result is the site address for that page followed by "123-1z", since 71 in base 36 is "1z".
std::string StatusMenu::reportAddress(const std::string& page, int64_t versionCode, int64_t eventCounter) {
    return services::productSiteURL(page) + std::to_string(versionCode) + "-" +
           services::base36(eventCounter);
}

void StatusMenu::reportLink(const std::string& event, const std::string& page) {
    link(event, reportAddress(page, services::Telemetry::shared().vc(),
                              services::Settings::shared().localEventCounter()));
}

void StatusMenu::gotoTwitter() {
    link("goto:twitter", kProfileAddress);
}
void StatusMenu::gotoCoffee() {
    link("goto:coffee", services::productSiteURL("/coffee.php"));
}
void StatusMenu::gotoBug() {
    reportLink("goto:bug", "/bugreport.html?utm_source=App&v=");
}
void StatusMenu::gotoSuggestion() {
    reportLink("goto:suggestion", "/suggestion.html?utm_source=App&v=");
}

// ---- pictures -----------------------------------------------------------------

kit::Image statusImage(const std::string& name, std::optional<bool> panelDark) {
    // With the panel's darkness known, the asset is requested for that darkness at the current
    // look's scale; otherwise the default variant is used.
    kit::Image image = panelDark ? controls::ImageAssets::named(
                                       name, {*panelDark, controls::ImageAssets::currentLook().scale})
                                 : controls::ImageAssets::named(name);
    if (!image.isNull()) return image;
    // Only the two tray glyphs have drawn fallbacks; any other missing name yields a null image,
    // which addItem skips.
    if (name == "kadrix-22") return Confetti::drawnTrayIcon(false);
    if (name == "kadrix-22-ok") return Confetti::drawnTrayIcon(true);
    return {};
}

}  // namespace shell
