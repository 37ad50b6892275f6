/*
 * Passes the core's capture requests to the capture library and owns the preview and pin windows
 * opened after a capture. A window capture turns into an interactive selection when the library
 * asks for one. Capture facts are read from the library's shared capture context, and only part of
 * that context is reset. Pins are kept in a map under increasing ids until removePin releases
 * them. The preview controller is made once and reused.
 */
#include "core/CaptureRoutes.h"

#include "capture/Capturer.h"
#include "capture/PinWindowController.h"
#include "capture/PreviewWindowController.h"
#include "capture/ScrollCapturer.h"
#include "kit/base/Dispatch.h"

namespace core {

bool CaptureRoutes::hasScreenRecordingPermission() {
    return capture::Capturer::hasScreenRecordingPermission();
}

kit::Image CaptureRoutes::fullscreen() {
    return capture::Capturer::fullscreen();
}

void CaptureRoutes::window(capture::WindowShadow mode, std::function<void(const kit::Image&)> then) {
    bool selectInstead = false;
    const kit::Image image = capture::Capturer::window(mode, &selectInstead);
    // When the library sets selectInstead, its image is dropped: the user picks a window
    // interactively (windowOnly true, no repeat), and `then` is handed on.
    if (!selectInstead) return then(image);
    capture::Capturer::interactive(mode, true, false, false, {}, std::move(then));
}

void CaptureRoutes::interactive(capture::WindowShadow mode, bool windowOnly, bool repeatArea,
                                bool dontRememberArea, std::function<void(const kit::Image&)> then) {
    capture::Capturer::interactive(mode, windowOnly, repeatArea, dontRememberArea, {}, std::move(then));
}

bool CaptureRoutes::scrollPermissionsGranted() {
    return capture::ScrollCapturer::permissionsGranted();
}

void CaptureRoutes::startScrolling(int direction, std::function<void(const kit::Image&)> then) {
    capture::ScrollCapturer::start(direction, std::nullopt, std::move(then));
}

CaptureFacts CaptureRoutes::facts() {
    const capture::CaptureContext& ctx = capture::captureContext();
    return {ctx.captureScreen, ctx.backdropApplied, ctx.capturedAppName, ctx.capturedWindowName,
            ctx.rememberedArea};
}

// Only the screen and the backdrop flag are cleared; the app and window names and the remembered
// area stay as the last capture left them.
void CaptureRoutes::resetFacts() {
    capture::CaptureContext& ctx = capture::captureContext();
    ctx.captureScreen.reset();
    ctx.backdropApplied = false;
}

void CaptureRoutes::showPreview(const kit::Image& image, const kit::Rect& captureRect) {
    if (image.isNull()) return;
    if (!wcPreview_) wcPreview_ = std::make_shared<capture::PreviewWindowController>();
    wcPreview_->showPreview(image, captureRect);
}

void CaptureRoutes::closePreview() {
    if (wcPreview_) wcPreview_->closeWindow();
}

std::optional<kit::Rect> CaptureRoutes::previewFrame() {
    // The controller's window is only asked for its frame while it shows.
    if (!wcPreview_ || !wcPreview_->isShowing()) return std::nullopt;
    return wcPreview_->window()->frame();
}

void CaptureRoutes::pin(const kit::Image& image, kit::Point center) {
    if (image.isNull()) return;
    // Ids start at 1 and only grow, so a removed pin's id is not handed out again.
    const int64_t id = nextPinId_++;
    auto pin = std::make_shared<capture::PinWindowController>(id);
    pins_[id] = pin;
    pin->pin(image, center);
}

void CaptureRoutes::removePin(int64_t id) {
    auto it = pins_.find(id);
    if (it == pins_.end()) return;
    // The pin asks from inside its own close: release it once that returns.
    std::shared_ptr<capture::PinWindowController> gone = std::move(it->second);
    pins_.erase(it);
    // The queued empty block holds the last reference, so the controller is destroyed only when
    // the main queue runs it.
    kit::dispatchMain([gone] {});
}

}  // namespace core
