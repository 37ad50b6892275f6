/*
 * Registers global keyboard shortcuts as passive key grabs on the X root window and reports their
 * presses and releases to one handler. A lazily opened Source owns the event connection and a map
 * from registration ids to grabs; the free functions check ranges, translate key codes and
 * modifier flags, and forward to it, doing nothing when the connection could not be opened. Each
 * grab is taken under every combination of Lock and Mod2 so that lock keys do not hide a shortcut.
 */
#include "kit/desktop/HotKeys.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "kit/base/Event.h"
#include "kit/desktop/x11/Connection.h"
#include "kit/desktop/x11/EventConnection.h"

namespace kit::HotKeys {

namespace {

// Every shortcut is grabbed four times, once with each of these added, because a passive grab
// matches only the exact modifier state.
constexpr uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                      XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// Num Lock sits on Mod2 with every layout X ships; the masks we compare keep
// only the four modifiers a shortcut can hold.
constexpr uint16_t kShortcutMask =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Each flag maps separately: Command with Shift becomes Control plus Shift; bits not listed here
// are dropped.
uint16_t xModifiers(int64_t carbon) {
    uint16_t m = 0;
    if (carbon & CarbonModifier::Command) m |= XCB_MOD_MASK_CONTROL;
    if (carbon & CarbonModifier::Shift) m |= XCB_MOD_MASK_SHIFT;
    if (carbon & CarbonModifier::Option) m |= XCB_MOD_MASK_1;
    if (carbon & CarbonModifier::Control) m |= XCB_MOD_MASK_4;
    return m;
}

struct Grab {
    xcb_keycode_t keycode = 0;
    uint16_t modifiers = 0;
    bool down = false;  // a press seen and its release not yet
};

class Source {
public:
    static Source* shared() {
        static std::unique_ptr<Source> s = [] {
            auto src = std::make_unique<Source>();
            // A failed open is kept: the static stays null, and every entry point then returns
            // early.
            if (!src->open()) src.reset();
            return src;
        }();
        return s.get();
    }

    std::optional<uint32_t> add(xcb_keycode_t keycode, uint16_t modifiers) {
        if (!grabAll(keycode, modifiers)) return std::nullopt;
        // Ids count up from 1; registering the same combination twice yields two ids over one
        // grab.
        uint32_t id = ++lastId_;
        grabs_[id] = Grab{keycode, modifiers, false};
        return id;
    }

    void remove(uint32_t id) {
        auto it = grabs_.find(id);
        if (it == grabs_.end()) return;
        Grab g = it->second;
        grabs_.erase(it);
        // Another registration of the same combination keeps the grab.
        for (auto& [other, h] : grabs_)
            if (h.keycode == g.keycode && h.modifiers == g.modifiers) return;
        for (uint16_t lock : kLockVariants)
            xcb_ungrab_key(conn_, g.keycode, root_, uint16_t(g.modifiers | lock));
        xcb_flush(conn_);
    }

    bool available(xcb_keycode_t keycode, uint16_t modifiers) {
        // A combination already registered here counts as taken.
        for (auto& [id, g] : grabs_)
            if (g.keycode == keycode && g.modifiers == modifiers) return false;
        // Probes by taking the grab and releasing it at once; if any variant is refused, the
        // combination is reported unavailable.
        if (!grabAll(keycode, modifiers)) return false;
        for (uint16_t lock : kLockVariants) xcb_ungrab_key(conn_, keycode, root_, uint16_t(modifiers | lock));
        xcb_flush(conn_);
        return true;
    }

    void fire(uint32_t id, Kind kind) {
        auto it = grabs_.find(id);
        if (it == grabs_.end()) return;
        if (kind == Kind::Pressed) {
            if (it->second.down) return;  // auto-repeat of a held key
            it->second.down = true;
        } else {
            // A release without a recorded press, such as one for a key held down before
            // registration, is ignored.
            if (!it->second.down) return;
            it->second.down = false;
        }
        if (handler_) {
            Handler h = handler_;  // the handler may replace itself
            h(id, kind);
        }
    }

    Handler handler_;

private:
    bool open() {
        x_ = x11::EventConnection::open([this](xcb_generic_event_t* ev) { handle(ev); });
        if (!x_) return false;
        conn_ = x_->conn();
        root_ = x_->root();
        // Held keys then repeat as presses alone, without a release between them.
        x11::askForDetectableAutoRepeat(conn_);
        return true;
    }

    // All four lock variants, or none: a refused variant undoes the others.
    bool grabAll(xcb_keycode_t keycode, uint16_t modifiers) {
        // All four requests go out before any reply is awaited.
        xcb_void_cookie_t cookies[4];
        int n = 0;
        for (uint16_t lock : kLockVariants)
            cookies[n++] = xcb_grab_key_checked(conn_, 0, root_, uint16_t(modifiers | lock), keycode,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        bool ok = true;
        bool granted[4] = {};
        for (int i = 0; i < n; ++i) {
            xcb_generic_error_t* e = xcb_request_check(conn_, cookies[i]);
            granted[i] = !e;
            if (e) ok = false;
            free(e);
        }
        if (!ok) {
            for (int i = 0; i < n; ++i)
                if (granted[i]) xcb_ungrab_key(conn_, keycode, root_, uint16_t(modifiers | kLockVariants[i]));
            xcb_flush(conn_);
        }
        return ok;
    }

    void handle(xcb_generic_event_t* ev) {
        // The top bit marks events sent by another client; masking it treats them like the rest.
        uint8_t type = ev->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(ev);
        // Lock and Mod2 are stripped, so Control with Num Lock on matches a grab registered for
        // Control alone.
        dispatch(k->detail, uint16_t(k->state & kShortcutMask),
                 type == XCB_KEY_PRESS ? Kind::Pressed : Kind::Released);
    }

    void dispatch(xcb_keycode_t keycode, uint16_t modifiers, Kind kind) {
        // Ids are collected before any fire because the handler may register or remove shortcuts
        // and so change grabs_; fire() looks each id up again and skips any removed.
        std::set<uint32_t> ids;
        for (auto& [id, g] : grabs_) {
            if (g.keycode != keycode) continue;
            // A release may come after a modifier was let go: match the key alone then.
            if (kind == Kind::Pressed && g.modifiers != modifiers) continue;
            ids.insert(id);
        }
        for (uint32_t id : ids) fire(id, kind);
    }

    std::unique_ptr<x11::EventConnection> x_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    uint32_t lastId_ = 0;
    std::map<uint32_t, Grab> grabs_;
};

}  // namespace

void setHandler(Handler handler) {
    if (Source* s = Source::shared()) s->handler_ = std::move(handler);
}

std::optional<uint32_t> registerHotKey(int64_t keyCode, int64_t carbonModifiers) {
    Source* s = Source::shared();
    // Key codes must fit 16 bits and modifier flags 32 bits; anything else is refused before X is
    // touched.
    if (!s || keyCode < 0 || keyCode > 0xFFFF || carbonModifiers < 0 || carbonModifiers > 0xFFFFFFFF)
        return std::nullopt;
    auto x = x11KeycodeFromKeyCode(uint16_t(keyCode));
    // An X keycode is one byte, so translations above 255 are refused.
    if (!x || *x > 255) return std::nullopt;
    return s->add(xcb_keycode_t(*x), xModifiers(carbonModifiers));
}

void unregisterHotKey(uint32_t id) {
    if (Source* s = Source::shared()) s->remove(id);
}

bool isAvailable(int64_t keyCode, int64_t carbonModifiers) {
    Source* s = Source::shared();
    if (!s || keyCode < 0 || keyCode > 0xFFFF) return false;
    auto x = x11KeycodeFromKeyCode(uint16_t(keyCode));
    if (!x || *x > 255) return false;
    // Nothing stays registered: a true result can be lost to another program before registerHotKey
    // is called.
    return s->available(xcb_keycode_t(*x), xModifiers(carbonModifiers));
}

}  // namespace kit::HotKeys
