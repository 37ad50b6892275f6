#include "kit/ui/qt/DraggedList.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArrayView>
#include <QGuiApplication>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kit/base/Descriptor.h"
#include "kit/base/Dispatch.h"
#include "kit/base/WayOut.h"
#include "kit/desktop/x11/ClipboardRead.h"

namespace kit::qt {

namespace {

using Outcome = x11::ClipboardData::Outcome;

// A running program hands the head of its list over within milliseconds, a
// busy one within seconds; past this the drag goes without its places.
constexpr auto kMomentForTheList = std::chrono::seconds(5);

// The times of the dragging program's last move (XdndPosition) and drop
// (XdndDrop), seen before the toolkit turns them into the drag's events;
// and the drop itself, held back while a list is asked for.
class DragTimes : public QAbstractNativeEventFilter {
public:
    explicit DragTimes(xcb_connection_t* c)
        : conn_(c), position_(atom(c, "XdndPosition")), drop_(atom(c, "XdndDrop")) {}

    uint32_t moved = 0, dropped = 0;
    int asking = 0;  // asks not yet answered
    std::optional<xcb_client_message_event_t> heldDrop;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        if ((e->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
        if (m->type == position_ && position_) moved = m->data.data32[3];
        if (m->type != drop_ || !drop_) return false;
        dropped = m->data.data32[2];
        if (asking == 0) return false;
        heldDrop = *m;
        return true;
    }

    // Once no ask is awaited, the drop held back comes again, through the
    // X server, to be taken as it came.
    void releaseDrop() {
        if (asking > 0 || !heldDrop) return;
        xcb_client_message_event_t again = *heldDrop;
        heldDrop.reset();
        again.response_type = XCB_CLIENT_MESSAGE;
        xcb_send_event(conn_, 0, again.window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&again));
        xcb_flush(conn_);
    }

private:
    static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return r ? r->atom : xcb_atom_t(XCB_NONE);
    }

    xcb_connection_t* const conn_;
    const xcb_atom_t position_, drop_;
};

DragTimes* g_times = nullptr;

// The head of the list offered for `time`, read into places; none when the
// program did not hand it over.
std::optional<DraggingInfo> placesOffered(uint32_t time) {
    const auto read = x11::readSelection({.selection = "XdndSelection",
                                          .type = "text/uri-list",
                                          .maxBytes = (long long)kDraggedListBytes,
                                          .longer = x11::SelectionRead::Longer::KeepHead,
                                          .time = time},
                                         std::chrono::steady_clock::now() + kMomentForTheList);
    if (read.outcome != Outcome::Read && read.outcome != Outcome::Head) return std::nullopt;
    const Descriptor held(read.fd);
    std::string head(kDraggedListBytes, '\0');
    const ssize_t n = ::pread(held.get(), head.data(), head.size(), 0);
    if (n < 0) return std::nullopt;
    DraggingInfo info;
    readPlaces(head.data(), size_t(n), read.outcome == Outcome::Read, info);
    return info;
}

}  // namespace

// An entry a line, lines starting with '#' are comments, and some writers
// end the list with a zero byte.
void readPlaces(const char* bytes, size_t n, bool whole, DraggingInfo& info) {
    QByteArrayView head(bytes, qsizetype(std::min(n, kDraggedListBytes)));
    whole = whole && size_t(head.size()) == n;
    if (const qsizetype zero = head.indexOf('\0'); zero >= 0) head = head.first(zero), whole = true;
    for (qsizetype at = 0; at < head.size() && info.filePaths.size() + info.urls.size() < kDraggedEntries;) {
        qsizetype end = head.indexOf('\n', at);
        if (end < 0 && !whole) break;  // a line the bound cuts is no place
        if (end < 0) end = head.size();
        const QByteArrayView line = head.sliced(at, end - at).trimmed();
        at = end + 1;
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QUrl u = QUrl::fromEncoded(line.toByteArray());
        if (u.isLocalFile())
            info.filePaths.push_back(u.toLocalFile().toStdString());
        else
            info.urls.push_back(u.toString().toStdString());
    }
}

bool dragsComeOverX() {
    return QGuiApplication::platformName() == "xcb";
}

void watchDragTimes() {
    if (g_times || !qGuiApp || !dragsComeOverX()) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    // Lives as long as the application: drags may enter until it ends.
    g_times = new DragTimes(x11->connection());
    qGuiApp->installNativeEventFilter(g_times);
}

void fetchDraggedPlaces(bool atDrop, std::function<void(std::optional<DraggingInfo>)> done) {
    const uint32_t time = !g_times ? 0 : atDrop ? g_times->dropped : g_times->moved;
    if (g_times) ++g_times->asking;
    auto answer = std::make_shared<std::function<void(std::optional<DraggingInfo>)>>(std::move(done));
    const auto tell = [](auto answer, std::optional<DraggingInfo> places) {
        // Let go on the main thread, where what `done` holds lives.
        dispatchMain([answer = std::move(answer), places = std::move(places)] {
            if (g_times) --g_times->asking;
            if (wayOutBegun()) return;
            (*answer)(places);
            if (g_times) g_times->releaseDrop();
        });
    };
    if (!tryDetachedThread([time, answer, tell]() mutable { tell(std::move(answer), placesOffered(time)); }))
        tell(std::move(answer), std::nullopt);
}

bool dropHeld() {
    return g_times && g_times->heldDrop.has_value();
}

}  // namespace kit::qt
