// When the place of a window of ours that goes shows what lies beneath it,
// under a compositing manager: a stand-in manager on a thread of its own
// paints the place from a script (the window's colour once more after the
// window turned transparent, two steps of a fade, a pause longer than a
// frame in the middle of it, then what lies beneath), and answers every
// drawing into a window with a paint of what it shows then, as managers do.
// Needs an X server with Composite and Damage and no compositor: run by the
// kit's live tests on the Xvfb harness (QT_QPA_PLATFORM=xcb); skipped on the
// offscreen platform of the unit-test run.
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "kit/desktop/x11/Connection.h"
#include "kit/desktop/x11/PlaceDrawn.h"
#include "support/EventLoopWait.h"
#include "support/Slowdown.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kPopover = 0xFAFAFA;
constexpr uint32_t kBeneath = 0x3080F0;

uint32_t blend(double beneath) {
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        const double a = (kPopover >> shift) & 0xFF, b = (kBeneath >> shift) & 0xFF;
        out |= uint32_t(a + (b - a) * beneath + 0.5) << shift;
    }
    return out;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
}

struct Place {
    int16_t x, y;
    uint16_t w, h;
};

// The stand-in manager. The windows' own pictures stay off the screen; it
// paints the screen itself, on the root, over them.
class StandInCompositor {
public:
    StandInCompositor(Place place, xcb_window_t panel, milliseconds pause)
        : place_(place), panel_(panel), pause_(pause), c_(xcb_connect(nullptr, nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        xcb_generic_error_t* err = xcb_request_check(
            c_, xcb_composite_redirect_subwindows_checked(c_, screen_->root, XCB_COMPOSITE_REDIRECT_MANUAL));
        if (err) {
            std::free(err);
            return;
        }
        std::free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
        damageEvent_ = uint8_t(xcb_get_extension_data(c_, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY);
        opacity_ = atom(c_, "_NET_WM_WINDOW_OPACITY");
        const uint32_t substructure = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &substructure);
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, screen_->root), nullptr);
        for (int i = 0; tree && i < xcb_query_tree_children_length(tree); ++i)
            watch(xcb_query_tree_children(tree)[i]);
        std::free(tree);
        pen_ = xcb_generate_id(c_);
        const uint32_t values[] = {0, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS};
        xcb_create_gc(c_, pen_, screen_->root, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE, values);
        fill(0x808080, 0, 0, screen_->width_in_pixels, screen_->height_in_pixels);
        paint(kPopover);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        ok_ = true;
        thread_ = std::thread([this] { run(); });
    }
    ~StandInCompositor() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        xcb_disconnect(c_);  // the windows' pictures go back on the screen
    }
    bool ok() const { return ok_; }
    // Whether it has painted what lies beneath.
    bool clear() const { return clear_; }

private:
    void watch(xcb_window_t w) {
        xcb_damage_create(c_, xcb_generate_id(c_), w, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        const uint32_t property = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &property);
    }
    void fill(uint32_t colour, int16_t x, int16_t y, uint16_t w, uint16_t h) {
        xcb_change_gc(c_, pen_, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t r{x, y, w, h};
        xcb_poly_fill_rectangle(c_, screen_->root, pen_, 1, &r);
    }
    void paint(uint32_t colour) {
        fill(colour, place_.x, place_.y, place_.w, place_.h);
        xcb_flush(c_);
    }
    // What it shows of the place `since` the panel turned transparent: a
    // fade out in two steps, held in the middle by a pause.
    uint32_t shown(milliseconds since) const {
        if (since < milliseconds(15)) return kPopover;
        if (since < milliseconds(30)) return blend(1.0 / 3);
        return blend(2.0 / 3);
    }
    void run() {
        std::optional<Clock::time_point> transparent;
        bool paused = false;
        while (!stop_) {
            const milliseconds since =
                transparent ? std::chrono::duration_cast<milliseconds>(Clock::now() - *transparent)
                            : milliseconds(0);
            if (transparent && !clear_) {
                // The fade's steps come by the clock; in its middle nothing is painted for a while.
                const uint32_t now = shown(since);
                if (since >= milliseconds(30) + pause_) {
                    paint(kBeneath);
                    clear_ = true;
                } else if (now != shownLast_ && !paused) {
                    paint(now);
                    shownLast_ = now;
                    paused = since >= milliseconds(30);
                }
            }
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&fd, 1, 5);
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                const uint8_t type = e->response_type & 0x7f;
                if (type == XCB_CREATE_NOTIFY) watch(reinterpret_cast<xcb_create_notify_event_t*>(e)->window);
                if (type == XCB_PROPERTY_NOTIFY && !transparent) {
                    const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                    if (p->window == panel_ && p->atom == opacity_) {
                        // The first paint after it heard shows the panel as it was.
                        transparent = Clock::now();
                        paint(kPopover);
                    }
                }
                if (type == damageEvent_) {
                    const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
                    xcb_damage_subtract(c_, d->damage, XCB_NONE, XCB_NONE);
                    // A drawing into a window is answered with the place as shown now.
                    if (clear_)
                        paint(kBeneath);
                    else if (!paused)
                        paint(transparent ? shownLast_ : kPopover);
                }
                std::free(e);
            }
        }
    }

    Place place_;
    xcb_window_t panel_;
    milliseconds pause_;
    xcb_connection_t* c_;
    xcb_screen_t* screen_ = nullptr;
    xcb_gcontext_t pen_ = 0;
    xcb_atom_t opacity_ = 0;
    uint8_t damageEvent_ = 0;
    uint32_t shownLast_ = kPopover;
    bool ok_ = false;
    std::atomic<bool> stop_{false}, clear_{false};
    std::thread thread_;
};

// The pixels of `place` on the screen that are not `colour`.
int otherThan(xcb_connection_t* c, Place place, uint32_t colour) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, place.x, place.y, place.w, place.h, ~0u),
        nullptr);
    if (!image) return -1;
    const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
    int n = 0;
    for (int i = 0; i < place.w * place.h; ++i) n += (pixels[i] & 0xFFFFFF) != colour;
    std::free(image);
    return n;
}

TEST(KitLivePlaceDrawn, TheWaitEndsOnThePlaceAsItIsBeneathNotOnTheFirstPaints) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    kit::x11::Connection* shared = kit::x11::Connection::shared();
    if (!shared || !shared->hasComposite()) GTEST_SKIP() << "needs the Composite extension";
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const Place place{300, 200, 320, 240};
    // The closing panel: unmanaged, so it carries its opacity itself.
    const xcb_window_t panel = xcb_generate_id(c);
    const uint32_t values[] = {kPopover, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, panel, s->root, place.x, place.y, place.w, place.h, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, panel);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    {
        StandInCompositor manager(place, panel, milliseconds(400));
        ASSERT_TRUE(manager.ok()) << "another compositing manager runs";

        std::unique_ptr<kit::x11::PlaceDrawn> leaving = kit::x11::PlaceDrawn::begin(panel);
        ASSERT_TRUE(leaving);
        const uint32_t none = 0;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, atom(c, "_NET_WM_WINDOW_OPACITY"),
                            XCB_ATOM_CARDINAL, 32, 1, &none);
        xcb_flush(c);
        bool drawn = false, clearThen = false;
        int wrong = -1;
        leaving->whenUnseen([&] {
            xcb_unmap_window(c, panel);
            xcb_flush(c);
        });
        leaving->whenDrawn([&] {
            drawn = true;
            clearThen = manager.clear();
            wrong = otherThan(c, place, kBeneath);
        });
        testsupport::pump(int(10000 * testsupport::machineSlowdown()), [&] { return drawn; });
        ASSERT_TRUE(drawn) << "the place was never known drawn";
        EXPECT_TRUE(clearThen) << "the wait ended before the manager painted what lies beneath";
        EXPECT_EQ(wrong, 0) << "pixels of the place were not what lies beneath when the wait ended";
        EXPECT_TRUE(leaving->handedOn());
    }
    xcb_destroy_window(c, panel);
    xcb_disconnect(c);
}

}  // namespace
