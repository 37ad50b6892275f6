#pragma once
// kit-private: a top-level window of ours leaving the screen under a
// compositing manager, and when the screen shows what lay beneath it. Where
// a compositing manager runs, the screen is what the manager last drew from
// the windows' pictures, at its own pace and with its own effects: many fade
// a window that goes out slowly from its last picture, for as long as they
// like (and the window manager's frame around it shows its own background
// as soon as the window inside it goes). A window made wholly transparent
// first (_NET_WM_WINDOW_OPACITY 0, which the window manager hands on to its
// frame) has nothing left to fade.
//
// A paint of the place is no proof: a manager behind its events still paints
// the window as it was, and one that fades paints every step of the fade,
// pausing wherever the machine holds it up. What the place shows is judged
// by its pixels, read back from the screen after pictures the manager drew
// at our asking: a window of ours over the place, transparent and taking no
// input, is drawn into, which the manager answers by drawing the place anew
// from what it knows then. The place is drawn once two such pictures, asked
// for longer apart than a step of any fade, show the same: a fade under way
// would have moved on between them, a manager that has not caught up paints
// no answer, and a paused one answers only once it goes on. Main thread only.
#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <vector>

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
    // where the manager never hands it on): the window can go now. `drawn`
    // runs from the event loop once the place the window covered shows
    // what lies beneath, as above.
    void whenUnseen(std::function<void()> unseen);
    void whenDrawn(std::function<void()> drawn);
    // False when the window went without its frame carrying the opacity:
    // the manager may have faded it out, which took its time.
    bool handedOn() const { return handedOn_; }

    // Longer than a step of the fades compositing managers make (10 ms
    // unless set otherwise), and than a frame of a screen's refresh.
    static constexpr int kApartMs = 50;

private:
    PlaceDrawn();
    void handle(xcb_generic_event_t* e);
    void opacityHeard();
    bool transparent();
    bool makeProbe();
    void ask();
    void look();

    std::unique_ptr<EventConnection> x_;
    xcb_window_t top_ = 0;
    xcb_atom_t opacity_ = 0;
    uint8_t notifyEvent_ = 0;
    bool heard_ = false;
    bool handedOn_ = false;
    // The place, on the screen (within it).
    int16_t placeX_ = 0, placeY_ = 0;
    uint16_t width_ = 0, height_ = 0;
    // The transparent window drawn into to ask for a picture, and its pen.
    xcb_window_t probe_ = 0;
    xcb_gcontext_t pen_ = 0;
    // The request that asked for the picture awaited (none between), and
    // the part of the place not drawn since.
    bool asking_ = false;
    uint16_t asked_ = 0;
    std::unique_ptr<QRegion> left_;
    std::vector<uint8_t> last_;  // the place as the last picture showed it
    bool done_ = false;
    std::unique_ptr<QTimer> next_;
    std::function<void()> unseen_, drawn_;
    std::shared_ptr<int> life_ = std::make_shared<int>();  // for the hand-on wait's end
};

}  // namespace kit::x11
