/*
 * Shows one library image in a floating borderless panel. loadImage starts an asynchronous read,
 * pictureCame receives its result, place sizes the panel for the picture, and showWindow brings it
 * up. A request counter shared by loadImage, pictureCame and hide lets only the newest request
 * show its picture; a later load or a hide moves the counter and abandons the read handle. The
 * read's callback holds a weak pointer to alive_, so a controller destroyed before the read ends
 * ignores the result.
 */
#include "library/QuickLookWinController.h"

#include "kit/base/Displays.h"
#include "kit/image/ImageIO.h"
#include "library/LibViewHost.h"
#include "library/LibViewText.h"
#include "services/Settings.h"
#include "services/Telemetry.h"

namespace library {

void ClickableImageView::mouseDown(const kit::Event& e) {
    kit::ImageView::mouseDown(e);
    // The base class handles the press first; with onClick unset, a click does only what the base
    // view does.
    if (onClick) onClick();
}

QuickLookWinController::QuickLookWinController() {
    window_ = std::make_unique<kit::Window>(
        kit::Rect{0, 0, 600, 400},
        kit::WindowStyle::Borderless | kit::WindowStyle::Utility | kit::WindowStyle::NonactivatingPanel);
    window_->setTitle("Kadrix Quick Look");
    window_->setOpaque(false);
    window_->setBackgroundColor(kit::Color::clear());
    window_->setLevel(kit::WindowLevel::Floating);
    auto content = window_->contentView();
    content->layer()->setCornerRadius(10);
    content->layer()->setMasksToBounds(true);
    imageView = std::make_shared<ClickableImageView>(content->bounds());
    imageView->setAutoresizingMask(kit::Autoresizing::WidthSizable | kit::Autoresizing::HeightSizable);
    // A click anywhere on the image hides the panel and hands focus back to the library popover if
    // it is shown.
    imageView->onClick = [this] { hide(); };
    content->addSubview(imageView);
}

QuickLookWinController::~QuickLookWinController() {
    // Stops a read still under way; its callback is also dropped because alive_ expires with the
    // controller.
    abandonReading();
}

void QuickLookWinController::abandonReading() {
    if (reading_) reading_->abandon();
    reading_.reset();
}

void QuickLookWinController::loadImage(const std::string& path, const std::optional<kit::Rect>& sender) {
    // The same picture asked for again while it is read (the selection
    // reported once more): the read under way shows it, beside this sender.
    if (isLoading() && path == loadingPath_) {
        loadingSender_ = sender;
        return;
    }
    abandonReading();
    // Each new load takes the next count. For example, with requests_ at 3 this load becomes 4 and
    // loading_ is 4, so isLoading stays true until pictureCame or hide moves things on.
    const uint64_t request = ++requests_;
    loading_ = request;
    loadingPath_ = path;
    loadingSender_ = sender;
    reading_ = std::make_shared<kit::ImageIO::ReadHandle>();
    kit::ImageIO::readThen(path, 1.0, reading_,
                           [this, request, alive = std::weak_ptr<bool>(alive_)](const kit::Image& image,
                                                                                const std::string& error) {
                               // The weak pointer expires when the controller is destroyed, so a
                               // late callback never calls into a freed object.
                               if (!alive.expired()) pictureCame(request, image, error);
                           });
}

void QuickLookWinController::pictureCame(uint64_t request, const kit::Image& image,
                                         const std::string& error) {
    // The user has moved on to another image, or closed the quick look.
    if (request != requests_) return;
    // Loading ends here before the result is checked, so a cancelled or failed read also makes
    // isLoading false.
    loading_ = 0;
    reading_.reset();
    if (kit::ImageIO::wasCancelled(error)) return;
    if (image.isNull()) {
        services::Telemetry::shared().oops("loadImage(from:sender:)", "Can't load image from file");
        return;
    }
    // Uses loadingSender_ rather than the sender given to the first call, because a repeated
    // request for the same path may have replaced it.
    if (place(image, loadingSender_)) showWindow();
}

bool QuickLookWinController::place(const kit::Image& image, const std::optional<kit::Rect>& beside) {
    kit::Display screen = kit::Displays::main();
    if (beside) {
        if (auto d = kit::Displays::at({beside->midX(), beside->midY()})) screen = *d;
    }
    // The scale is clamped to at least 1. For example, a 2000×1200 pixel image on a scale-2
    // display is sized as 1000×600 points.
    double scale = std::max(1.0, screen.scale);
    kit::Size points{image.width() / scale, image.height() / scale};
    auto frame = quickLookFrame(points, screen.visibleFrame, beside);
    // With no frame found, neither the image view nor the window changes, so the panel is not
    // shown.
    if (!frame) return false;
    imageView->setImage(image);
    imageView->setScaling(kit::ImageView::Scaling::ProportionallyUpOrDown);
    window_->setFrame(*frame);
    // The image view is refitted to the content bounds after the window takes its new frame.
    imageView->setFrame(window_->contentView()->bounds());
    return true;
}

void QuickLookWinController::showWindow() {
    window_->orderFront();
    isOn = true;
}

void QuickLookWinController::hide() {
    // Moving the count makes a pending pictureCame fail its request check and makes isLoading
    // false.
    ++requests_;
    abandonReading();
    LibViewHost& host = viewHost();
    host.setPopoverTransient(true);
    if (host.popoverShown()) host.focusPopover();
    imageView->setImage(kit::Image());
    window_->orderOut();
    isOn = false;
}

}  // namespace library
