// The status item in library mode and the library popover: a click on the
// tray icon, the "library" shortcut and kadrix://lib show or hide the library
// view beside the icon.
#include "shell/LibraryStatusItem.h"

#include "core/AppLogic.h"
#include "kit/base/Displays.h"
#include "kit/desktop/Workspace.h"
#include "kit/ui/Menu.h"
#include "kit/ui/Popover.h"
#include "kit/ui/StatusItem.h"
#include "library/LibViewController.h"
#include "library/LibraryLink.h"
#include "services/Settings.h"
#include "services/Telemetry.h"
#include "shell/CoreLink.h"
#include "shell/StatusMenu.h"

namespace shell {

namespace {

// Where the popover opens: below the tray icon, or at the pointer when the
// icon is hidden, there is no tray, or the tray keeps the icon's place to itself.
kit::Rect anchorRect(const kit::StatusItem* icon) {
    // The tray icon's frame is used only when the icon is visible and a tray can show it;
    // otherwise the popover opens at the pointer.
    if (icon && icon->isVisible() && kit::StatusItem::isTrayAvailable()) return icon->buttonFrame();
    kit::Point p = kit::Displays::pointerLocation();
    // A 2×2 rectangle centred on the pointer; for example, a pointer at (500, 300) gives a
    // rectangle at (499, 299) of size 2×2.
    return kit::Rect(p.x - 1, p.y - 1, 2, 2);
}

// The number of entries in the library's current snapshot, or 0 while no library is loaded; it is
// reported with each lib:show event.
int64_t libraryCount() {
    auto lib = library::LibraryLink::shared().library();
    return lib ? int64_t(lib->snapshot().size()) : 0;
}

}  // namespace

// ---- StatusMenu in library mode ------------------------------------------------------

void StatusMenu::setupLibraryStatusItem() {
    // Library mode may come before buildMenu has ever made the icon.
    if (!statusBarIcon) makeStatusItem();
    // Removing the menu lets a click reach onClick; buildMenu later reverses both steps.
    statusBarIcon->setMenu(nullptr);
    statusBarIcon->onClick = [this](bool) { togglePopover(); };
    // The controller and popover are built once, so later calls only rewire the click.
    if (libPopover) return;
    // The view host is installed before the controller is made, so the controller finds its host
    // from the start.
    library::setViewHost(&LibraryViewLink::shared());
    libController = std::make_unique<library::LibViewController>();
    library::setLibController(libController.get());
    libPopover = std::make_unique<kit::Popover>();
    libPopover->setContentSize(libController->contentSize());
    libPopover->setContentView(libController->view());
    libPopover->setContentSize(libController->contentSize());
    // Closing the popover, whether by the user, by transient dismissal or by closePopover, tells
    // the controller that its view has gone.
    libPopover->onDidClose = [this] {
        if (libController) libController->viewDidDisappear();
    };
}

void StatusMenu::presentLibrary() {
    bool enabled = services::Settings::shared().libEnabled();
    // Setup is lazy and happens only while the library is enabled.
    if (!libPopover && enabled) setupLibraryStatusItem();
    // With the library disabled, the ordinary menu is restored and nothing is shown.
    if (!enabled) {
        buildMenu();
        return;
    }
    if (!libPopover) return;
    // Each showing starts transient, because the view may have switched the popover to
    // application-defined through setPopoverTransient.
    libPopover->setBehavior(kit::Popover::Behavior::Transient);
    // The content size is read after viewWillAppear so that it matches what the controller
    // prepares there.
    libController->viewWillAppear();
    libPopover->setContentSize(libController->contentSize());
    // The background follows the view's appearance: a dark grey for a dark look, near-white
    // otherwise.
    libPopover->setBackgroundColor(libController->view()->isDarkAppearance()
                                       ? kit::Color(0.19, 0.2, 0.2, 1)
                                       : kit::Color(0.98, 0.98, 0.98, 1));
    // The popover opens from the MinY edge of the anchor, either the icon's frame or the small
    // rectangle at the pointer.
    libPopover->show(anchorRect(statusBarIcon.get()), kit::RectEdge::MinY);
    libController->viewDidAppear();
    services::Telemetry::shared().event("lib:show", {{"count", libraryCount()}});
}

// The tray click handler in library mode: it closes the popover when it is shown, and otherwise
// presents it.
void StatusMenu::togglePopover() {
    if (libPopover && libPopover->isShown())
        libPopover->close();
    else
        presentLibrary();
}

// Without an icon this logs an oops and shows nothing, even though anchorRect could fall back to
// the pointer.
void StatusMenu::showPopover(const std::string& method) {
    if (!statusBarIcon) {
        services::Telemetry::shared().oops("showPopover(method:)", "No statusbar item");
        return;
    }
    // Records the method first; presentLibrary then sends the lib:show event with the count.
    services::Telemetry::shared().preset("lib:show", {{"method", method}});
    presentLibrary();
}

// ---- the library view's host -----------------------------------------------------------

LibraryViewLink& LibraryViewLink::shared() {
    // The single host is handed to library::setViewHost in setupLibraryStatusItem.
    static LibraryViewLink link;
    return link;
}

// The popover methods below reach the status menu's popover and do nothing, or report not shown,
// while it has not been made.
bool LibraryViewLink::popoverShown() const {
    auto& popover = StatusMenu::shared().libPopover;
    return popover && popover->isShown();
}

void LibraryViewLink::closePopover() {
    if (auto& popover = StatusMenu::shared().libPopover) popover->close();
}

void LibraryViewLink::setPopoverTransient(bool transient) {
    if (auto& popover = StatusMenu::shared().libPopover)
        popover->setBehavior(transient ? kit::Popover::Behavior::Transient
                                       : kit::Popover::Behavior::ApplicationDefined);
}

void LibraryViewLink::focusPopover() {
    if (auto& popover = StatusMenu::shared().libPopover) popover->makeKey();
}

void LibraryViewLink::setPopoverSize(kit::Size size) {
    if (auto& popover = StatusMenu::shared().libPopover) popover->setContentSize(size);
}

// Empty unless the popover is on screen, so callers never get the frame of a hidden popover.
std::optional<kit::Rect> LibraryViewLink::popoverFrame() const {
    if (!popoverShown()) return std::nullopt;
    return StatusMenu::shared().libPopover->frame();
}

void LibraryViewLink::presentLibrary() {
    StatusMenu::shared().presentLibrary();
}

std::shared_ptr<kit::Menu> LibraryViewLink::buildCompactMenu() {
    return StatusMenu::shared().buildCompactMenu();
}

// Preferences open only if the status menu's onShowPreferences callback has been set.
void LibraryViewLink::openPreferences() {
    auto& menu = StatusMenu::shared();
    if (menu.onShowPreferences) menu.onShowPreferences();
}

// The capture commands pass no after-capture actions, so the settings decide what follows each
// capture.
void LibraryViewLink::yieldFocus() {
    coreLink().yieldFocus();
}
void LibraryViewLink::grabScreenshot(const std::string& mode, const std::string& method) {
    coreLink().grabScreenshot(mode, method, std::nullopt);
}
void LibraryViewLink::startScrollingCapture(int direction, const std::string& method) {
    coreLink().startScrollingCapture(direction, method, std::nullopt);
}
void LibraryViewLink::instantOCR(const std::string& method) {
    coreLink().instantOCR(method);
}
void LibraryViewLink::loadFromClipboard(const std::string& method) {
    coreLink().loadFromClipboard(method);
}
bool LibraryViewLink::openImage(const std::string& path, std::function<void()> shown) {
    return coreLink().openImage(path, std::move(shown));
}

// Pinning and copying a file go to the core's AppLogic directly, not through coreLink.
void LibraryViewLink::pinImage(const std::string& path) {
    core::AppLogic::shared().pinImage(path);
}

void LibraryViewLink::copyImageFile(const std::string& path, std::function<void()> copied) {
    // The core tells the user when the file gives no picture; the library
    // view then says nothing of a copy.
    core::AppLogic::shared().copyImageFile(path, std::move(copied));
}

void LibraryViewLink::selectDefaultFolder(std::function<void()> whenReady) {
    coreLink().selectDefaultFolder(std::move(whenReady));
}

// Revealing and opening files are handed to the desktop workspace.
void LibraryViewLink::revealFile(const std::string& path) {
    kit::Workspace::revealFile(path);
}
void LibraryViewLink::openFile(const std::string& path) {
    kit::Workspace::openFile(path);
}

}  // namespace shell
