#include "kit/desktop/x11/PlaceDrawn.h"

#include <xcb/damage.h>
#include <xcb/xfixes.h>

#include <QCoreApplication>
#include <QRegion>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/base/ProcessorWait.h"
#include "kit/desktop/x11/EventConnection.h"
#include "kit/desktop/x11/FrameWatch.h"

namespace kit::x11 {

namespace {

// How long a window manager that does not hand the opacity on to its frame
// is given before the window goes anyway: it answers in a few milliseconds
// when it does, later by the time a busy machine keeps us waiting too.
constexpr std::chrono::milliseconds kHandOn(250);

constexpr uint8_t kInputShape = 2;  // the Shape extension's kind for where a window takes input

void post(std::function<void()>& f) {
    // Not from inside the read of our events: what `f` runs may end us.
    if (f) QTimer::singleShot(0, QCoreApplication::instance(), std::exchange(f, nullptr));
}

xcb_screen_t* screenOf(xcb_connection_t* c, xcb_window_t root) {
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        if (it.data->root == root) return it.data;
    return nullptr;
}

// A visual with an alpha channel: a window of it, cleared, is transparent
// whatever a manager makes of its opacity.
xcb_visualid_t alphaVisual(xcb_screen_t* s) {
    for (auto d = xcb_screen_allowed_depths_iterator(s); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != 32) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data->visual_id;
    }
    return 0;
}

}  // namespace

PlaceDrawn::PlaceDrawn() = default;
PlaceDrawn::~PlaceDrawn() = default;  // the connection's end takes its windows and damage with it

std::unique_ptr<PlaceDrawn> PlaceDrawn::begin(xcb_window_t window) {
    std::unique_ptr<PlaceDrawn> w(new PlaceDrawn);
    PlaceDrawn* self = w.get();
    w->x_ = EventConnection::open([self](xcb_generic_event_t* e) { self->handle(e); });
    if (!w->x_) return nullptr;
    xcb_connection_t* c = w->x_->conn();
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_damage_id);
    if (!ext || !ext->present) return nullptr;
    // The server speaks Damage to a client only once it has said which version it knows.
    free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    w->notifyEvent_ = uint8_t(ext->first_event + XCB_DAMAGE_NOTIFY);
    // Every drawing of the screen from now on is heard of, each time, whoever
    // draws it: none that comes before we ask is missed for want of it.
    xcb_damage_create(c, xcb_generate_id(c), w->x_->root(), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);

    w->top_ = topLevelOf(c, window);
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, w->x_->root(), 0, 0),
                                               nullptr);
    const char* name = "_NET_WM_WINDOW_OPACITY";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    xcb_screen_t* screen = screenOf(c, w->x_->root());
    bool known = geometry && at && atom && screen && w->top_ != XCB_WINDOW_NONE;
    if (known) {
        // Read back from the screen, so the part of it on the screen.
        const QRect place = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height) &
                            QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
        w->placeX_ = int16_t(place.x());
        w->placeY_ = int16_t(place.y());
        w->width_ = uint16_t(place.width());
        w->height_ = uint16_t(place.height());
        w->opacity_ = atom->atom;
        known = !place.isEmpty();
    }
    free(geometry);
    free(at);
    free(atom);
    if (!known || !w->makeProbe()) return nullptr;
    // Heard of before the owner sets it.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_generic_error_t* err =
        xcb_request_check(c, xcb_change_window_attributes_checked(c, w->top_, XCB_CW_EVENT_MASK, &mask));
    if (err) {
        free(err);
        return nullptr;
    }
    w->next_ = std::make_unique<QTimer>();
    w->next_->setSingleShot(true);
    QObject::connect(w->next_.get(), &QTimer::timeout, [self] { self->ask(); });
    BusyBound(kHandOn).whenEnded([self, life = std::weak_ptr<int>(w->life_)] {
        if (!life.lock() || self->heard_) return;
        std::fprintf(stderr,
                     "The window manager did not hand the closing popover's transparency on to its frame "
                     "within %lld ms: it goes as it is\n",
                     static_cast<long long>(kHandOn.count()));
        self->opacityHeard();
    });
    return w;
}

bool PlaceDrawn::makeProbe() {
    xcb_connection_t* c = x_->conn();
    xcb_screen_t* screen = screenOf(c, x_->root());
    const xcb_visualid_t visual = alphaVisual(screen);
    uint8_t depth = XCB_COPY_FROM_PARENT;
    xcb_colormap_t colours = 0;
    if (visual) {
        depth = 32;
        colours = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colours, x_->root(), visual);
    }
    // Above every window, out of the window manager's hands, cleared to
    // nothing; without a visual with alpha its opacity alone hides it.
    probe_ = xcb_generate_id(c);
    const uint32_t values[] = {0, 0, 1, colours};
    const uint32_t mask =
        visual ? XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP
               : XCB_CW_OVERRIDE_REDIRECT;
    const uint32_t* given = visual ? values : values + 2;
    xcb_generic_error_t* err =
        xcb_request_check(c, xcb_create_window_checked(c, depth, probe_, x_->root(), placeX_, placeY_, width_,
                                                       height_, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                       visual ? visual : XCB_COPY_FROM_PARENT, mask, given));
    if (err) {
        free(err);
        return false;
    }
    const uint32_t none = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, probe_, opacity_, XCB_ATOM_CARDINAL, 32, 1, &none);
    // Clicks and the pointer's moves go through it to what lies beneath.
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (fixes && fixes->present) {
        free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        const xcb_xfixes_region_t nowhere = xcb_generate_id(c);
        xcb_xfixes_create_region(c, nowhere, 0, nullptr);
        xcb_xfixes_set_window_shape_region(c, probe_, kInputShape, 0, 0, nowhere);
        xcb_xfixes_destroy_region(c, nowhere);
    }
    pen_ = xcb_generate_id(c);
    xcb_create_gc(c, pen_, probe_, XCB_GC_FOREGROUND, &none);
    xcb_map_window(c, probe_);
    xcb_flush(c);
    return true;
}

void PlaceDrawn::handle(xcb_generic_event_t* e) {
    const uint8_t type = e->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        if (p->window == top_ && p->atom == opacity_ && p->state == XCB_PROPERTY_NEW_VALUE && !heard_ &&
            transparent()) {
            handedOn_ = true;
            opacityHeard();
        }
        return;
    }
    if (type != notifyEvent_ || !asking_) return;
    const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
    // Drawn before the server had our asking: not an answer.
    if (d->drawable != x_->root() || uint16_t(d->sequence - asked_) >= 0x8000) return;
    *left_ -= QRect(d->area.x, d->area.y, d->area.width, d->area.height);
    if (left_->isEmpty()) look();
}

bool PlaceDrawn::transparent() {
    xcb_connection_t* c = x_->conn();
    auto* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, top_, opacity_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    const bool zero = r && xcb_get_property_value_length(r) == 4 &&
                      *static_cast<const uint32_t*>(xcb_get_property_value(r)) == 0;
    free(r);
    return zero;
}

void PlaceDrawn::opacityHeard() {
    if (std::exchange(heard_, true)) return;
    post(unseen_);
    ask();
}

void PlaceDrawn::ask() {
    // Drawing nothing into the transparent window over the place: the
    // manager draws the place again from the windows' pictures as it knows
    // them now (it reads our drawing after all it heard before it).
    xcb_connection_t* c = x_->conn();
    const xcb_rectangle_t all{0, 0, width_, height_};
    asked_ = uint16_t(xcb_poly_fill_rectangle(c, probe_, pen_, 1, &all).sequence);
    asking_ = true;
    left_ = std::make_unique<QRegion>(placeX_, placeY_, width_, height_);
    xcb_flush(c);
}

void PlaceDrawn::look() {
    asking_ = false;
    xcb_connection_t* c = x_->conn();
    auto* image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x_->root(), placeX_, placeY_, width_, height_, ~0u),
        nullptr);
    if (!image) {
        next_->start(kApartMs);
        return;
    }
    const uint8_t* data = xcb_get_image_data(image);
    const auto length = size_t(xcb_get_image_data_length(image));
    const bool same =
        !last_.empty() && last_.size() == length && std::equal(last_.begin(), last_.end(), data);
    if (!same) last_.assign(data, data + length);
    free(image);
    if (same) {
        done_ = true;
        post(drawn_);
        return;
    }
    // Asked again once a fade under way would have moved on.
    next_->start(kApartMs);
}

void PlaceDrawn::whenUnseen(std::function<void()> unseen) {
    unseen_ = std::move(unseen);
    if (heard_) post(unseen_);
    x_->drain();
}

void PlaceDrawn::whenDrawn(std::function<void()> drawn) {
    drawn_ = std::move(drawn);
    if (done_) post(drawn_);
    x_->drain();
}

}  // namespace kit::x11
