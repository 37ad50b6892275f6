#pragma once
// kit-private: when a top-level window of ours is off the screen whole. The
// window manager holds each window it manages in a frame of its own, and
// takes the frame off the screen only once it has heard that the window
// went, at its own pace: until then the frame still covers the window's
// place. Main thread only.
#include <xcb/xcb.h>

#include <functional>
#include <memory>

namespace kit::x11 {

class EventConnection;

// The child of the root that holds `window`: the window itself, or the
// manager's frame (a reparenting manager nests a window a level or two
// deep); none when the server does not know it.
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t window);

class FrameWatch {
public:
    // Watches the frame around `window` (still on the screen). Null where
    // there is no display, or no frame: a window the manager does not hold
    // is off the screen once the server has unmapped it.
    static std::unique_ptr<FrameWatch> begin(xcb_window_t window);
    ~FrameWatch();
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

    // Once the window is unmapped: `off` runs from the event loop when the
    // frame is off the screen too (soon, when it is already).
    void whenOff(std::function<void()> off);

private:
    FrameWatch() = default;
    void handle(xcb_generic_event_t* e);
    void gone();

    std::unique_ptr<EventConnection> x_;
    xcb_window_t frame_ = 0;
    bool off_ = false;
    std::function<void()> then_;
};

}  // namespace kit::x11
