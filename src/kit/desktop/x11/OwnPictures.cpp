#include "kit/desktop/x11/OwnPictures.h"

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "kit/desktop/x11/Connection.h"

namespace kit::x11 {

std::shared_ptr<OwnPictures> OwnPictures::hold() {
    // The server takes one such request of a connection at a time: a second
    // one, while the first is held, fails.
    static std::weak_ptr<OwnPictures> held;
    if (std::shared_ptr<OwnPictures> h = held.lock()) return h;
    Connection* c = Connection::shared();
    if (!c || !c->hasComposite()) return nullptr;
    xcb_generic_error_t* err = xcb_request_check(
        c->conn(),
        xcb_composite_redirect_subwindows_checked(c->conn(), c->root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC));
    if (err) {
        free(err);
        return nullptr;
    }
    std::shared_ptr<OwnPictures> h(new OwnPictures);
    held = h;
    return h;
}

OwnPictures::~OwnPictures() {
    Connection* c = Connection::shared();
    if (!c) return;
    xcb_composite_unredirect_subwindows(c->conn(), c->root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_flush(c->conn());
}

}  // namespace kit::x11
