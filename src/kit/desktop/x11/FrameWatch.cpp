/*
 * Finds the frame that a window manager put around a window, then watches that frame on a separate
 * event connection for an unmap or destroy. Once either arrives, the caller's callback is posted
 * to the Qt event loop. begin sets up the watch and must come first. whenOff then checks the
 * frame's current map state, so an unmap heard before the callback was given still runs it.
 */
#include "kit/desktop/x11/FrameWatch.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>

#include "kit/desktop/x11/EventConnection.h"

namespace kit::x11 {

// Climbs at most 8 parents and returns the window whose parent is the root; for example, client,
// then frame, then root gives the frame. A failed query or a deeper nesting gives none.
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t window) {
    for (int depth = 0; depth < 8; ++depth) {
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!t) return XCB_WINDOW_NONE;
        const xcb_window_t parent = t->parent, root = t->root;
        free(t);
        if (parent == root || parent == XCB_WINDOW_NONE) return window;
        window = parent;
    }
    return XCB_WINDOW_NONE;
}

std::unique_ptr<FrameWatch> FrameWatch::begin(xcb_window_t window) {
    std::unique_ptr<FrameWatch> w(new FrameWatch);
    FrameWatch* self = w.get();
    w->x_ = EventConnection::open([self](xcb_generic_event_t* e) { self->handle(e); });
    if (!w->x_) return nullptr;
    xcb_connection_t* c = w->x_->conn();
    w->frame_ = topLevelOf(c, window);
    // A window that is already a child of the root has no frame to watch.
    if (w->frame_ == XCB_WINDOW_NONE || w->frame_ == window) return nullptr;
    // Heard of before the window goes: the frame's own unmap can come at
    // once after it.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_generic_error_t* err =
        xcb_request_check(c, xcb_change_window_attributes_checked(c, w->frame_, XCB_CW_EVENT_MASK, &mask));
    if (err) {
        free(err);
        return nullptr;
    }
    return w;
}

FrameWatch::~FrameWatch() = default;

void FrameWatch::handle(xcb_generic_event_t* e) {
    // Masks off the bit the server sets on events sent by clients.
    const uint8_t type = e->response_type & 0x7f;
    if ((type == XCB_UNMAP_NOTIFY && reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window == frame_) ||
        (type == XCB_DESTROY_NOTIFY && reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window == frame_))
        gone();
}

void FrameWatch::gone() {
    off_ = true;
    // Not from inside the read of our events: what `then_` runs may end us.
    if (std::function<void()> then = std::move(then_))
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(then));
}

void FrameWatch::whenOff(std::function<void()> off) {
    then_ = std::move(off);
    // An unmap was heard with no callback yet; gone() posts this one now.
    if (off_) return gone();
    xcb_connection_t* c = x_->conn();
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, frame_), nullptr);
    // A failed query counts as not shown.
    const bool shown = a && a->map_state != XCB_MAP_STATE_UNMAPPED;
    free(a);
    if (!shown) return gone();
    // Events that arrived with the attributes reply are not announced by the socket again, so they
    // are handled here.
    x_->drain();
}

}  // namespace kit::x11
