#include "kit/desktop/x11/PlaceDrawn.h"

#include <xcb/damage.h>

#include <QCoreApplication>
#include <QRegion>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/desktop/x11/EventConnection.h"
#include "kit/desktop/x11/FrameWatch.h"

namespace kit::x11 {

namespace {

// How long a window manager that does not hand the opacity on to its frame
// is given before the window goes anyway: it answers in a few milliseconds
// when it does.
constexpr int kHandOnMs = 250;

void post(std::function<void()>& f) {
    // Not from inside the read of our events: what `f` runs may end us.
    if (f) QTimer::singleShot(0, QCoreApplication::instance(), std::exchange(f, nullptr));
}

}  // namespace

PlaceDrawn::PlaceDrawn() = default;
PlaceDrawn::~PlaceDrawn() = default;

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

    w->top_ = topLevelOf(c, window);
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, w->x_->root(), 0, 0),
                                               nullptr);
    const char* name = "_NET_WM_WINDOW_OPACITY";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const bool known = geometry && at && atom && w->top_ != XCB_WINDOW_NONE;
    if (known) {
        w->left_ = std::make_unique<QRegion>(at->dst_x, at->dst_y, geometry->width, geometry->height);
        w->opacity_ = atom->atom;
    }
    free(geometry);
    free(at);
    free(atom);
    if (!known) return nullptr;
    // Heard of before the owner sets it.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_generic_error_t* err =
        xcb_request_check(c, xcb_change_window_attributes_checked(c, w->top_, XCB_CW_EVENT_MASK, &mask));
    if (err) {
        free(err);
        return nullptr;
    }
    w->handOn_ = std::make_unique<QTimer>();
    w->handOn_->setSingleShot(true);
    QObject::connect(w->handOn_.get(), &QTimer::timeout, [self] {
        if (!self->heard_)
            std::fprintf(stderr,
                         "The window manager did not hand the closing popover's transparency on to its "
                         "frame within %d ms: it goes as it is\n",
                         kHandOnMs);
        self->opacityHeard();
    });
    w->handOn_->start(kHandOnMs);
    return w;
}

void PlaceDrawn::handle(xcb_generic_event_t* e) {
    const uint8_t type = e->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        if (p->window == top_ && p->atom == opacity_ && p->state == XCB_PROPERTY_NEW_VALUE && transparent())
            opacityHeard();
        return;
    }
    if (type != notifyEvent_ || !heard_) return;
    const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
    *left_ -= QRect(d->area.x, d->area.y, d->area.width, d->area.height);
    check();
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
    // What the server draws from now on counts, each new part told once; the
    // root's pixels are the screen's, whichever program drew them. The
    // damage goes with the connection.
    xcb_connection_t* c = x_->conn();
    xcb_damage_create(c, xcb_generate_id(c), x_->root(), XCB_DAMAGE_REPORT_LEVEL_DELTA_RECTANGLES);
    xcb_flush(c);
    post(unseen_);
}

void PlaceDrawn::check() {
    if (heard_ && left_->isEmpty()) post(drawn_);
}

void PlaceDrawn::whenUnseen(std::function<void()> unseen) {
    unseen_ = std::move(unseen);
    if (heard_) post(unseen_);
    x_->drain();
}

void PlaceDrawn::whenDrawn(std::function<void()> drawn) {
    drawn_ = std::move(drawn);
    check();
    x_->drain();
}

}  // namespace kit::x11
