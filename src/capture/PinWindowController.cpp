/*
 * Shows a captured picture in its own floating "pin" window that can be zoomed, resized with
 * snapping, nudged with the arrow keys and closed, and reports each of these to the host. The
 * pinsize functions do the size arithmetic on plain numbers. The controller owns the window and a
 * PinViewController content view. pin() must run first: it sets width_ and height_ in points
 * (pixels divided by the editor's scale), which zoom, snapping and updateZoom all divide by. Every
 * frame change the controller makes is wrapped in resizingOurselves_, so windowDidResize starts
 * the snap timer only for user resizes.
 */
#include "capture/PinWindowController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "capture/CaptureHost.h"
#include "capture/PinViewController.h"
#include "kit/base/Timer.h"
#include "kit/desktop/Screen.h"
#include "kit/image/Memory.h"
#include "kit/ui/Application.h"

namespace capture {

namespace pinsize {

int roundHalfAway(double v) {
    return int(std::round(v));  // std::round rounds halves away from zero
}

// A picture reaching three quarters of the screen's width or height opens at half size, and
// 960x576 stands in when the screen is unknown. For example, 1600x900 points on a 1920x1080
// screen: 1600 ≥ 1440, so f is 0.5 and the result is 800x450. Each side is then raised to at least
// kMinSide.
kit::Size openSize(double width, double height, std::optional<kit::Size> screen) {
    const double sw = screen ? screen->width : 960;
    const double sh = screen ? screen->height : 576;
    const double f = (width >= 0.75 * sw || height >= 0.75 * sh) ? 0.5 : 1.0;
    return {std::max(width * f, kMinSide), std::max(height * f, kMinSide)};
}

int zoomStep(int currentZoom, bool in) {
    // The cube root of two and its reciprocal: three steps double or halve.
    double z = currentZoom * (in ? 1.25993 : 0.7936948878112277);
    // The result rounds to multiples of 25 above 90 percent and to multiples of 5 below. Zooming
    // in from 100 gives 125.993, which rounds to 125; zooming in from 125 gives 157.49, which
    // rounds to 150; zooming out from 100 gives 79.37, which rounds to 80.
    const double grid = z > 90 ? 25 : 5;
    z = std::round(z / grid) * grid;
    return int(z);
}

// w is the shown width in points. Zooming in stops once w reaches twice the screen width, and
// zooming out once w is 100 points or less.
bool zoomAllowed(int currentZoom, double width, double screenWidth, bool in) {
    const double w = currentZoom * width / 100;
    return in ? w < 2 * screenWidth : w > 100;
}

// The ratio comes from the width alone. Inside a band, both sides become that exact multiple of
// the picture, so the aspect ratio is kept. With width 800 and a proposed width of 820, r is
// 1.025, which snaps to 800 by the full height. A zero width returns the proposal unchanged and
// unclamped.
kit::Size snapResize(kit::Size proposed, double width, double height) {
    if (width == 0) return proposed;
    const double r = proposed.width / width;
    double snap = r;
    if (r > 0.44 && r < 0.55)
        snap = 0.5;
    else if (r > 0.95 && r < 1.05)
        snap = 1.0;
    else if (r > 1.92 && r < 2.08)
        snap = 2.0;
    kit::Size s = proposed;
    if (snap != r) s = {width * snap, height * snap};
    return {std::max(s.width, kMinSide), std::max(s.height, kMinSide)};
}

// Each non-precise event is one step. Precise deltas add up, and once the total passes 20 in
// either direction, one step is reported and 20 is taken off, keeping the rest. For example, 15
// then +8 gives 23, so the call returns true and 3 remains. One call reports at most one step,
// however large the total.
bool ScrollAccumulator::feed(double deltaY, bool precise) {
    if (!precise) return true;
    total += deltaY;
    if (std::abs(total) <= 20) return false;
    total -= total > 0 ? 20 : -20;
    return true;
}

// y below the band counts as Bottom, so y grows upward here. A point in a corner band sets two
// edges.
unsigned resizeEdges(kit::Size bounds, kit::Point p) {
    using E = kit::Window::ResizeEdge;
    unsigned edges = 0;
    if (p.x < kEdgeBand) edges |= E::Left;
    if (p.x >= bounds.width - kEdgeBand) edges |= E::Right;
    if (p.y < kEdgeBand) edges |= E::Bottom;
    if (p.y >= bounds.height - kEdgeBand) edges |= E::Top;
    return edges;
}

// The threshold is 200 percent: 199 gives false and 200 gives true.
bool nearestFilter(int zoomPercent) {
    return zoomPercent >= 200;
}

}  // namespace pinsize

namespace {

// The pin's window hands the keys no view took to its controller.
class PinWindow : public kit::Window {
public:
    // owner is cleared by the controller's destructor, so keys arriving after the controller is
    // gone are dropped.
    PinWindow(const kit::Rect& r, unsigned style) : kit::Window(r, style) {}
    PinWindowController* owner = nullptr;
    void keyDown(const kit::Event& e) override {
        if (owner) owner->keyDown(e);
    }
};

// A zero or negative size gives nullopt, so callers fall back to their defaults: 960x576 in
// openSize and a width of 1920 in screenWidth().
std::optional<kit::Size> screenSize(const kit::Window& w) {
    const kit::Size s = w.screen().frame.size;
    if (s.width <= 0 || s.height <= 0) return std::nullopt;
    return s;
}

}  // namespace

// The 100x100 frames are placeholders that pin() replaces. The view controller keeps a reference
// to this controller.
PinWindowController::PinWindowController(int64_t id) : id_(id) {
    auto win = std::make_unique<PinWindow>(kit::Rect{0, 0, 100, 100}, kit::WindowStyle::Closable |
                                                                          kit::WindowStyle::Resizable |
                                                                          kit::WindowStyle::Utility);
    win->owner = this;
    win->setTitle("Kadrix Pin");
    window_ = std::move(win);
    controller_ = std::make_shared<PinViewController>(kit::Rect{0, 0, 100, 100}, *this);
    window_->setContentView(controller_);
}

// owner is cleared so that a key reaching the still-living window cannot call into this freed
// controller.
PinWindowController::~PinWindowController() {
    image_ = {};
    if (controller_) controller_->clearImage();
    if (window_) static_cast<PinWindow*>(window_.get())->owner = nullptr;
    std::puts("DEINIT!");
}

// Nothing happens with no window or a null image. A scale that is zero, negative or NaN counts as
// 1. For example, 2400x1350 pixels at scale 2 give 1200x675 points.
void PinWindowController::pin(const kit::Image& image, kit::Point center) {
    if (!window_ || image.isNull()) return;
    image_ = image;
    dpr_ = host().editorDpr();
    if (!(dpr_ > 0)) dpr_ = 1.0;
    width_ = image.width() / dpr_;
    height_ = image.height() / dpr_;
    pinTime_ = kit::wallNow();

    // The window is placed on the screen that holds the centre.
    const kit::Point c = kit::Displays::fromWindowServer(center);
    // center is given in window-server coordinates. When no display holds it, the window's current
    // screen is used.
    std::optional<kit::Size> screen;
    if (auto d = kit::Displays::at(c)) screen = d->frame.size;
    if (!screen) screen = screenSize(*window_);
    const kit::Size size = pinsize::openSize(width_, height_, screen);

    controller_->setImage(image);

    kit::Window& w = *window_;
    w.setOpaque(false);
    w.setBackgroundColor(kit::Color::clear());
    w.setMovableByWindowBackground(true);
    w.setSticky(true);
    // This keeps windowDidResize from taking this placement for a user resize.
    resizingOurselves_ = true;
    w.setFrame({c.x - size.width / 2, c.y - size.height / 2, size.width, size.height});
    resizingOurselves_ = false;
    // Where a pin opens and why, for a pin that shows up elsewhere.
    std::cout << "Pin: " << image.width() << "x" << image.height() << " pixels at " << dpr_
              << " per point, opened " << size.width << "x" << size.height << " around " << center.x << ","
              << center.y << std::endl;
    w.setAspectRatio({width_, height_});
    w.setMinSize({pinsize::kMinSide, pinsize::kMinSide});
    w.setLevel(kit::WindowLevel::Floating);
    // weak_from_this yields a usable link only while this controller is owned by a
    // std::shared_ptr.
    w.setDelegate(weak_from_this());
    fitShape();
    w.makeKeyAndOrderFront();
    // This sets the opening zoom, for example 50 after openSize halved the picture.
    updateZoom();
}

void PinWindowController::close() {
    // Both Cmd-Q/W and the window's close button lead here, so closed_ makes any later call do
    // nothing.
    if (closed_) return;
    closed_ = true;
    // A pending snap must not run on a closing window.
    snapTimer_.invalidate();
    if (window_) window_->close();
    host().event("pin:close", {{"duration", int64_t(pinsize::roundHalfAway(kit::wallNow() - pinTime_))}});
    // The core drops this controller; it must not go while we are still on
    // the stack, so the core releases it from the main queue.
    host().removePin(id_);
    // Its picture and window go with it: give their pages back.
    kit::memory::returnFreedMemorySoon();
}

bool PinWindowController::windowShouldClose(kit::Window&) {
    close();
    // close() has already closed the window itself.
    return false;
}

double PinWindowController::screenWidth() const {
    if (window_) {
        if (auto s = screenSize(*window_)) return s->width;
    }
    return 1920;
}

// The window's centre stays fixed while its size changes.
void PinWindowController::setFrameAround(kit::Size size) {
    if (!window_) return;
    const kit::Point mid = window_->frame().center();
    resizingOurselves_ = true;
    window_->setFrame({mid.x - size.width / 2, mid.y - size.height / 2, size.width, size.height});
    resizingOurselves_ = false;
    updateZoom();
}

void PinWindowController::zoom(bool in) {
    if (!pinsize::zoomAllowed(currentZoom_, width_, screenWidth(), in)) return;
    const int z = pinsize::zoomStep(currentZoom_, in);
    setFrameAround({z * width_ / 100, z * height_ / 100});
    // setFrameAround has already updated currentZoom_, so the event carries the new scale. For
    // example, width_ 400 at 100 percent zoomed in gives a 500-point frame and a scale of 125.
    host().repeatableEvent(in ? "pin:zoomIn" : "pin:zoomOut", {{"scale", int64_t(currentZoom_)}});
}

void PinWindowController::zoomTo(int percent) {
    setFrameAround({width_ * percent / 100, height_ * percent / 100});
}

// The larger of the two ratios counts. It is stored truncated and shown rounded: a 501-point frame
// over 400 gives 125.25, stored and shown as 125. The width_ check keeps the division off a zero
// width before pin().
void PinWindowController::updateZoom() {
    if (width_ < 0.5 || !window_) return;
    const kit::Rect f = window_->frame();
    const double z = std::max(f.width() * 100 / width_, f.height() * 100 / height_);
    currentZoom_ = int(z);
    if (controller_) controller_->showZoom(pinsize::roundHalfAway(z));
}

void PinWindowController::fitShape() {
    // Where nothing shows through (no compositor) the clear corners would be
    // black: the window takes the picture's rounded outline, at every size.
    if (!window_ || kit::Application::hasCompositor()) return;
    const kit::Size s = window_->frame().size;
    window_->setShape(kit::Window::roundedShape({0, 0, s.width, s.height}, PinViewController::kCornerRadius));
}

// Shape and zoom follow every resize, including ours. Only user resizes start the snap, 0.25 s
// later.
void PinWindowController::windowDidResize(kit::Window&) {
    fitShape();
    updateZoom();
    if (resizingOurselves_) return;
    // X11 has no hook before a live resize: snap once the user has let go
    // (no resize for a moment).
    snapTimer_ = kit::Timer::once(0.25, [this] { snapAfterResize(); });
}

// While the button is still held, it checks again every 0.1 s. The resize event is sent even when
// no snap follows.
void PinWindowController::snapAfterResize() {
    if (!window_ || closed_) return;
    // Still held, though the size has rested: the window manager would set
    // its own size over the snapped one as the edge moves on or is let go.
    if (kit::pointerButtonHeld()) {
        snapTimer_ = kit::Timer::once(0.1, [this] { snapAfterResize(); });
        return;
    }
    const kit::Rect f = window_->frame();
    const kit::Size s = pinsize::snapResize(f.size, width_, height_);
    const double dpr = host().editorDpr();
    host().repeatableEvent("pin:resize",
                           {{"width", int64_t(s.width * dpr)},
                            {"height", int64_t(s.height * dpr)},
                            {"scale", int64_t(std::max(pinsize::roundHalfAway(s.width * 100 / width_),
                                                       pinsize::roundHalfAway(s.height * 100 / height_)))}});
    if (s == f.size) return;
    const kit::Rect seen = kit::Displays::toWindowServer(f);
    std::cout << "Pin: resized to " << f.width() << "x" << f.height() << " at " << seen.x() << "," << seen.y()
              << ", snapped to " << s.width << "x" << s.height << std::endl;
    // The top-left corner stays where the user left it.
    resizingOurselves_ = true;
    // y grows upward, so maxY is the top edge; moving the origin to maxY minus the new height
    // keeps the top fixed.
    window_->setFrame({f.minX(), f.maxY() - s.height, s.width, s.height});
    resizingOurselves_ = false;
    updateZoom();
}

// The toolbar hides whenever the pin loses key focus.
void PinWindowController::windowDidResignKey(kit::Window&) {
    if (controller_) controller_->hideToolbar();
}

// Q and W act only with Command. Zero sets transparency to 100 and Five to 50. The arrows move the
// window 1 point, or 10 with Shift, and Up raises y.
void PinWindowController::keyDown(const kit::Event& e) {
    using namespace kit::KeyCode;
    const bool cmd = e.has(kit::ModifierFlag::Command);
    switch (e.keyCode) {
        case Q:
        case W:
            if (cmd) close();
            return;
        case Zero:
        case Keypad0:
        case Five:
        case Keypad5:
            host().preset("pin:transparency", {{"method", "pin:shortcut"}});
            if (controller_)
                controller_->setTransparency(e.keyCode == Zero || e.keyCode == Keypad0 ? 100 : 50);
            return;
        case Equal:
        case KeypadPlus:
            zoom(true);
            return;
        case Minus:
        case KeypadMinus:
            zoom(false);
            return;
        case LeftArrow:
        case RightArrow:
        case DownArrow:
        case UpArrow: {
            if (!window_) return;
            const double s = e.has(kit::ModifierFlag::Shift) ? 10 : 1;
            kit::Point o = window_->frame().origin;
            if (e.keyCode == LeftArrow) o.x -= s;
            if (e.keyCode == RightArrow) o.x += s;
            if (e.keyCode == DownArrow) o.y -= s;
            if (e.keyCode == UpArrow) o.y += s;
            window_->setFrameOrigin(o);
            return;
        }
        default:
            return;
    }
}

}  // namespace capture
