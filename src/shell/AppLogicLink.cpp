/*
 * Forwards the shell's CoreLink calls to the AppLogic singleton, mostly one to one. Printing goes
 * to the Exporter instead, and a manual scrolling capture goes to VisionStitcher before its image
 * reaches the core. Capture calls turn their list of after-capture words into AfterGrab flags
 * through actions. URL commands go to core::handleURLCommand, with the UrlActionsLink singleton as
 * the object that carries them out.
 */
#include "shell/AppLogicLink.h"

#include "capture/VisionStitcher.h"
#include "core/AppLogic.h"
#include "core/Exporter.h"
#include "kit/base/Files.h"
#include "kit/image/ImageIO.h"
#include "kit/ui/FilePanels.h"
#include "kit/ui/Pasteboard.h"
#include "services/Alerts.h"
#include "services/Telemetry.h"
#include "shell/AppDelegate.h"
#include "shell/UrlActionsLink.h"

namespace shell {

namespace {

// Each call looks up AppLogic::shared() again rather than keeping a reference.
core::AppLogic& logic() {
    return core::AppLogic::shared();
}

// The after-capture words ("copy", "save", …) as the core's actions.
std::optional<core::AppLogic::AfterGrab> actions(const AfterGrab& then) {
    // No word list gives nullopt, which differs from an empty list: an empty list gives an
    // AfterGrab with none of the flags set here.
    if (!then) return std::nullopt;
    core::AppLogic::AfterGrab a;
    // Unknown words are ignored and a repeated word has no further effect. For example, {"copy",
    // "pin", "copy"} sets only copy and pin.
    for (auto& word : *then) {
        if (word == "copy") a.copy = true;
        if (word == "save") a.save = true;
        if (word == "edit") a.edit = true;
        if (word == "thumbnail") a.thumbnail = true;
        if (word == "upload") a.upload = true;
        if (word == "pin") a.pin = true;
    }
    return a;
}

}  // namespace

void AppLogicLink::yieldFocus() {
    logic().yieldFocus();
}

bool AppLogicLink::openImage(const std::string& file, std::function<void()> shown) {
    // The callback is moved into the core, and the result is whatever the core's openImage
    // returns.
    return logic().openImage(file, std::move(shown));
}

void AppLogicLink::handleURLCommand(const std::string& host, const std::string& command,
                                    const std::optional<std::string>& value,
                                    const std::map<std::string, std::string>& query) {
    core::handleURLCommand(host, command, value, query, UrlActionsLink::shared());
}

void AppLogicLink::gotoUploads(const std::string& method) {
    logic().gotoUploads(method);
}

void AppLogicLink::quit() {
    logic().quitAfterWaitingCommands();
}

void AppLogicLink::cleanupTempFolder() {
    logic().cleanupTempFolder(std::nullopt);
}

void AppLogicLink::grabScreenshot(const std::string& mode, const std::string& method, const AfterGrab& then) {
    // Mode and method pass through unchanged; only the word list is converted.
    logic().grabScreenshot(mode, method, actions(then));
}

void AppLogicLink::grabDelayed(const std::string& method, const AfterGrab& then) {
    logic().grabDelayed(method, actions(then));
}

void AppLogicLink::startScrollingCapture(int direction, const std::string& method, const AfterGrab& then) {
    logic().startScrollingCapture(direction, method, actions(then));
}

void AppLogicLink::setPreferencesWindow(kit::Window* window) {
    // The core stores the pointer as given, so passing null clears it.
    logic().winPreferences = window;
}

void AppLogicLink::selectDefaultFolder(std::function<void()> whenReady) {
    logic().selectDefaultFolder(std::move(whenReady));
}

void AppLogicLink::saveImageAs(const std::optional<std::string>& folder, const std::string& name) {
    logic().saveImageAs(folder, name);
}

void AppLogicLink::printImage(const kit::Image& image) {
    core::Exporter::printImage(image);
}

// The word list is converted once, here, and the capture turn is requested before the live capture
// starts. Both are captured by value in the callback that later receives the stitched image.
void AppLogicLink::startManualScrollingCapture(const std::string& method, const AfterGrab& then) {
    // No region: the user picks it; the stitched image (or none) goes to the
    // core, in the turn taken as the capture starts.
    capture::VisionStitcher::startLiveCapture(
        std::nullopt,
        [method, then = actions(then), turn = logic().captureTurn("Scrolling capture")](
            const kit::Image& image) { logic().grabScrollingManual(image, method, then, turn); });
}

void AppLogicLink::rasterize() {
    logic().rasterize();
}

void AppLogicLink::openImageDialog() {
    logic().openImageDialog();
}

void AppLogicLink::instantOCR(const std::string& method) {
    logic().instantOCR(method);
}

void AppLogicLink::loadFromClipboard(const std::string& method) {
    logic().loadFromClipboard(method);
}

}  // namespace shell
