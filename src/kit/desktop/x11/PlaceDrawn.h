#pragma once
// kit-private: a top-level window of ours leaving the screen under a
// compositing manager, and when the screen shows what lay beneath it. Where
// a compositing manager runs, the screen is what the manager last drew from
// the windows' pictures, at its own pace and with its own effects: many fade
// a window that goes out slowly from its last picture, for as long as they
// like (and the window manager's frame around it shows its own background
// as soon as the window inside it goes). A window made wholly transparent
// first (_NET_WM_WINDOW_OPACITY 0, which the window manager hands on to its
// frame) has nothing left to fade. The server tells each drawing of the
// screen (the Damage extension, on the root window): the place is known
// drawn once every pixel of it was drawn after the manager heard of the
// opacity. Main thread only.
#include <xcb/xcb.h>

#include <functional>
#include <memory>

class QRegion;
class QTimer;

namespace kit::x11 {

class EventConnection;

class PlaceDrawn {
public:
    // Watches `window` (still shown), whose opacity its owner sets to 0
    // right after this. Null where there is no display, no Damage
    // extension, or no such window.
    static std::unique_ptr<PlaceDrawn> begin(xcb_window_t window);
    ~PlaceDrawn();
    PlaceDrawn(const PlaceDrawn&) = delete;
    PlaceDrawn& operator=(const PlaceDrawn&) = delete;

    // `unseen` runs from the event loop once the window manager's frame
    // carries the opacity (at once without a frame, and after a moment
    // where the manager never hands it on): the window can go now without
    // being faded out. `drawn` runs from the event loop once the whole
    // place the window covered has been drawn since.
    void whenUnseen(std::function<void()> unseen);
    void whenDrawn(std::function<void()> drawn);

private:
    PlaceDrawn();
    void handle(xcb_generic_event_t* e);
    void opacityHeard();
    bool transparent();
    void check();

    std::unique_ptr<EventConnection> x_;
    xcb_window_t top_ = 0;
    xcb_atom_t opacity_ = 0;
    uint8_t notifyEvent_ = 0;
    bool heard_ = false;
    std::unique_ptr<QRegion> left_;  // the part of the place not drawn since
    std::unique_ptr<QTimer> handOn_;
    std::function<void()> unseen_, drawn_;
};

}  // namespace kit::x11
