// The windows beneath the popover and the area selection draw into pictures
// of their own only while those show: once let go, a window uncovered is
// asked to draw that part again, as on any desktop without a compositor.
// Every capture looks right either way; what tells is the Expose the server
// sends. Needs an X server with the Composite extension and no compositor:
// run by the kit's live tests on the Xvfb harness (QT_QPA_PLATFORM=xcb);
// skipped on the offscreen platform of the unit-test run.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "kit/desktop/x11/Connection.h"
#include "kit/desktop/x11/OwnPictures.h"

namespace {

// Waits until the server has done all asked on `c` so far: the events it
// sent meanwhile are queued by then.
void sync(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Another program's windows, on a connection of the test's own.
class Desktop {
public:
    Desktop() : c_(xcb_connect(nullptr, nullptr)) {}
    ~Desktop() { xcb_disconnect(c_); }
    bool ok() const { return xcb_connection_has_error(c_) == 0; }

    // A plain white window, above everything and unmanaged; `exposures`: it
    // hears when a part of it must be drawn again.
    xcb_window_t window(int16_t x, int16_t y, uint16_t w, uint16_t h, bool exposures) {
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const xcb_window_t id = xcb_generate_id(c_);
        const uint32_t values[] = {s->white_pixel, 1, exposures ? uint32_t(XCB_EVENT_MASK_EXPOSURE) : 0u};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, s->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                          values);
        return id;
    }
    void map(xcb_window_t w) { xcb_map_window(c_, w); }
    void unmap(xcb_window_t w) { xcb_unmap_window(c_, w); }

    // The Expose events `w` got since the last call.
    int exposures(xcb_window_t w) {
        sync(c_);
        int n = 0;
        while (xcb_generic_event_t* e = xcb_poll_for_queued_event(c_)) {
            if ((e->response_type & 0x7f) == XCB_EXPOSE &&
                reinterpret_cast<xcb_expose_event_t*>(e)->window == w)
                ++n;
            std::free(e);
        }
        return n;
    }
    // Covers `lower` with `upper` and uncovers it: the Expose events that
    // asked `lower` to draw again.
    int uncovered(xcb_window_t lower, xcb_window_t upper) {
        exposures(lower);
        map(upper);
        sync(c_);
        unmap(upper);
        return exposures(lower);
    }

private:
    xcb_connection_t* c_;
};

TEST(KitLiveOwnPictures, LetGoTheWindowsDrawWhatIsUncoveredAgain) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    kit::x11::Connection* shared = kit::x11::Connection::shared();
    if (!shared || !shared->hasComposite()) GTEST_SKIP() << "needs the Composite extension";
    Desktop desktop;
    ASSERT_TRUE(desktop.ok());
    const xcb_window_t lower = desktop.window(40, 40, 240, 180, true);
    const xcb_window_t upper = desktop.window(90, 80, 120, 90, false);
    desktop.map(lower);
    if (desktop.uncovered(lower, upper) == 0)
        GTEST_SKIP() << "the server keeps what windows hide by itself (a compositor, or backing store)";

    auto pictures = kit::x11::OwnPictures::hold();
    ASSERT_TRUE(pictures);
    EXPECT_EQ(desktop.uncovered(lower, upper), 0) << "held, the window beneath was asked to draw again";

    pictures.reset();
    sync(shared->conn());
    EXPECT_GT(desktop.uncovered(lower, upper), 0)
        << "let go, the window beneath still draws into a picture of its own";
}

}  // namespace
