#include "kit/ui/Popover.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "kit/base/Displays.h"
#include "kit/base/Event.h"
#include "kit/base/ProcessorWait.h"
#include "kit/base/SyncWait.h"
#include "kit/desktop/EventMonitor.h"
#include "kit/desktop/x11/FrameWatch.h"
#include "kit/desktop/x11/OwnPictures.h"
#include "kit/desktop/x11/PlaceDrawn.h"
#include "kit/ui/Application.h"
#include "kit/ui/View.h"
#include "kit/ui/qt/ApplicationPrivate.h"
#include "kit/ui/qt/ViewPrivate.h"

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define KIT_HAVE_XCB 1
#endif

namespace kit {

namespace {

constexpr int kMargin = int(Popover::kContentInset);  // inside the rounded panel
constexpr int kPopoverRadius = 8;
constexpr int kGap = 4;  // between the anchor rect and the panel

// A frameless tool window that stays above the others. It takes the
// keyboard the way any window does, through the window manager, and grabs
// neither keyboard nor pointer: the desktop's hot keys keep working while it
// shows.
class PopoverWidget : public QWidget, public qt::KeyFallback {
public:
    Popover* owner;
    Color background;
    std::function<void()> onDeactivated;
    std::function<void()> onHidden;
    explicit PopoverWidget(Popover* o)
        : QWidget(nullptr,
                  Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::WindowStaysOnTopHint),
          owner(o) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose, false);
    }

    // An Escape that nothing inside used dismisses a transient popover, as
    // a press outside it does.
    void unhandledKeyDown(const Event& e) override {
        if (e.keyCode == KeyCode::Escape && owner && owner->behavior() == Popover::Behavior::Transient)
            owner->close();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // With no view inside holding the keyboard, keys come to the panel itself.
        if (e->key() == Qt::Key_Escape && owner && owner->behavior() == Popover::Behavior::Transient) {
            e->accept();
            owner->close();
            return;
        }
        QWidget::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPopoverRadius, kPopoverRadius);
        p.fillPath(path, QColor::fromRgbF(float(background.r), float(background.g), float(background.b),
                                          float(background.a)));
        p.setPen(QColor(0, 0, 0, 60));
        p.drawPath(path);
    }
    void resizeEvent(QResizeEvent*) override {
        // Without a compositor the transparent corners would show black:
        // the rounded shape is cut out of the window as well.
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kPopoverRadius, kPopoverRadius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    void changeEvent(QEvent* e) override {
        QWidget::changeEvent(e);
        if (e->type() == QEvent::ActivationChange && !isActiveWindow() && onDeactivated) onDeactivated();
    }
#ifdef KIT_HAVE_XCB
    // The toolkit's account of activation misses a loss of the focus when the
    // panel is shown again right after it was hidden (it still counts the
    // panel active from before, so no change is reported): the server's own
    // word that the focus left is heard as well.
    bool nativeEvent(const QByteArray& type, void* message, qintptr* result) override {
        if (type == "xcb_generic_event_t" && onDeactivated) {
            auto* e = static_cast<xcb_generic_event_t*>(message);
            if ((e->response_type & 0x7f) == XCB_FOCUS_OUT &&
                reinterpret_cast<xcb_focus_out_event_t*>(e)->detail != XCB_NOTIFY_DETAIL_POINTER)
                QTimer::singleShot(0, this, [this] {
                    if (onDeactivated) onDeactivated();
                });
        }
        return QWidget::nativeEvent(type, message, result);
    }
#endif
    void hideEvent(QHideEvent* e) override {
        QWidget::hideEvent(e);
        if (onHidden) onHidden();
        if (owner && owner->onDidClose) owner->onDidClose();
    }
};

// How long a capture waits for the panel's place: for the window manager to
// take the panel's frame off the screen, for a compositing manager to draw
// the place again, or, where the windows beneath keep no pictures of their
// own, for them to draw it again (nothing tells us when they have). Later by
// the time a busy machine keeps our own main thread waiting meanwhile.
constexpr std::chrono::milliseconds kBound(2000);

// One closing of the panel, from the close until its place on the screen
// shows what lay beneath it, or the bound: the captures asked meanwhile wait
// for it, and the windows beneath keep their pictures until it is over.
struct Leaving : std::enable_shared_from_this<Leaving> {
    bool orphaned = false;  // its popover gone, or closed again since
    std::vector<std::function<void()>> ready;
    // Shown again while captures waited: after they have their pictures.
    std::function<void()> showAfter;
    std::shared_ptr<x11::OwnPictures> beneath;
    std::unique_ptr<x11::FrameWatch> frame;
    std::unique_ptr<x11::PlaceDrawn> drawn;
    const char* lateNote = nullptr;
    bool clear = false;

    // Clear at the bound, which says `late` to a capture waiting then.
    void bound(const char* late) {
        lateNote = late;
        BusyBound(kBound).whenEnded([self = shared_from_this()] { self->finish(true); });
    }
    void finishWhenFrameOff() {
        if (frame)
            frame->whenOff([self = shared_from_this()] { self->finish(false); });
        else
            finish(false);
    }
    void finish(bool atBound) {
        if (std::exchange(clear, true)) return;
        std::vector<std::function<void()>> waiting = std::move(ready);
        if (atBound && lateNote && !waiting.empty())
            std::fprintf(stderr, "%s: the capture is taken as the screen is.\n", lateNote);
        else if (drawn && !drawn->handedOn() && !waiting.empty())
            std::fprintf(stderr,
                         "The window manager did not hand the closed popover's transparency on to its frame: "
                         "the capture waited for the compositor to draw the popover out of its place.\n");
        frame.reset();
        // The captures take the screen while the windows beneath still keep
        // their pictures: none of them is asked to draw again for it.
        for (std::function<void()>& go : waiting) go();
        beneath.reset();
        drawn.reset();
        // After what the captures run once the synchronous waits are over.
        if (showAfter) afterSynchronousWaits(std::exchange(showAfter, nullptr));
    }
};

}  // namespace

struct Popover::Private {
    std::unique_ptr<PopoverWidget> widget;
    // The last anchor, in window-server space (y down), and the side the
    // panel takes: a change of size places the panel beside it again.
    std::optional<Rect> anchor;
    RectEdge edge = RectEdge::MinY;
    EventMonitor::Token clicks = 0;  // a press outside closes a transient popover
    QTimer activation;               // asks again until the window manager gives us the keyboard
    int activationTries = 0;
    // While the panel shows, the windows beneath it keep pictures of their
    // own (without a compositor): when it goes, the screen shows them at
    // once, as they were drawn, without asking them to draw again.
    std::shared_ptr<x11::OwnPictures> beneath;
    // The last closing, until the panel's place shows what lay beneath.
    std::shared_ptr<Leaving> leaving;
    // Closed, still mapped while a compositor hears that it is transparent.
    bool closing = false;

    QRect frameFor(QSize s) const;
    void watchClicks(Popover& owner);
    void stopWatchingClicks();
    void takeKeyboard();
    void letGoOfBeneath();
    void leave();
};

QRect Popover::Private::frameFor(QSize s) const {
    const Rect a = anchor.value_or(Rect());
    double x = a.midX() - s.width() / 2.0, y = a.maxY() + kGap;
    switch (edge) {
        case RectEdge::MinY:
            y = a.maxY() + kGap;
            break;  // below
        case RectEdge::MaxY:
            y = a.minY() - kGap - s.height();
            break;  // above
        case RectEdge::MinX:
            x = a.minX() - kGap - s.width();
            y = a.midY() - s.height() / 2.0;
            break;
        case RectEdge::MaxX:
            x = a.maxX() + kGap;
            y = a.midY() - s.height() / 2.0;
            break;
    }
    // Stay on the display of the anchor; a panel with no room on its side
    // (below at the bottom of the screen, above at the top) opens on the
    // other side instead of covering the anchor.
    QScreen* scr = QGuiApplication::screenAt(QPoint(int(a.midX()), int(a.midY())));
    if (!scr) scr = QGuiApplication::primaryScreen();
    if (scr) {
        QRect g = scr->availableGeometry();
        if (edge == RectEdge::MinY && y + s.height() > g.bottom() + 1 &&
            a.minY() - kGap - s.height() >= g.top())
            y = a.minY() - kGap - s.height();
        if (edge == RectEdge::MaxY && y < g.top() && a.maxY() + kGap + s.height() <= g.bottom() + 1)
            y = a.maxY() + kGap;
        x = std::clamp(x, double(g.left()), double(std::max(g.left(), g.right() + 1 - s.width())));
        y = std::clamp(y, double(g.top()), double(std::max(g.top(), g.bottom() + 1 - s.height())));
    }
    return QRect(QPoint(int(std::lround(x)), int(std::lround(y))), s);
}

void Popover::Private::watchClicks(Popover& owner) {
    if (clicks) return;
    const unsigned mask =
        EventMonitor::LeftMouseDown | EventMonitor::RightMouseDown | EventMonitor::OtherMouseDown;
    clicks = EventMonitor::addGlobal(mask, [this, &owner](const MonitorEvent&) {
        // A menu of ours above the panel handles its own clicks.
        if (QApplication::activePopupWidget()) return;
        const QPoint p = QCursor::pos();
        if (widget->geometry().contains(p)) return;
        // A press on the anchor is the anchor's own: it closes the popover itself.
        if (anchor && anchor->insetBy(-2, -2).contains({double(p.x()), double(p.y())})) return;
        owner.close();
    });
}

void Popover::Private::stopWatchingClicks() {
    if (clicks) EventMonitor::remove(clicks);
    clicks = 0;
}

void Popover::Private::takeKeyboard() {
    widget->activateWindow();
    // A window manager that holds the application's own request back (its
    // last input went to the hot-key grab, not to a window) is asked again
    // as a pager asks, until the panel has the keyboard.
    activationTries = 0;
    activation.start();
}

void Popover::Private::letGoOfBeneath() {
    if (!beneath) return;
    // Only once the panel is off the screen: ended while it still covered
    // them, the windows beneath would be asked to draw that part again.
    Application::syncWindowServer();
    beneath.reset();
}

Popover::Popover() : d_(std::make_unique<Private>()) {
    d_->widget = std::make_unique<PopoverWidget>(this);
    d_->widget->onDeactivated = [this] {
        // A menu of ours holds the keyboard for a moment, and a hot key
        // while it is pressed: neither moves the focus away.
        if (behavior_ != Behavior::Transient || !isShown()) return;
        if (QApplication::activePopupWidget() || qt::holdsInputFocus(d_->widget.get())) return;
        close();
    };
    d_->widget->onHidden = [this] {
        d_->activation.stop();
        d_->stopWatchingClicks();
        d_->letGoOfBeneath();
    };
    d_->activation.setInterval(100);
    QObject::connect(&d_->activation, &QTimer::timeout, [this] {
        QWidget* w = d_->widget.get();
        if (!w->isVisible() || w->isActiveWindow() || ++d_->activationTries > 5) {
            d_->activation.stop();
            return;
        }
        qt::requestActivation(w);
    });
}

Popover::~Popover() {
    if (d_->leaving) d_->leaving->orphaned = true;
    d_->stopWatchingClicks();
    d_->widget->owner = nullptr;
    d_->widget->onHidden = nullptr;
    if (content_) qt::viewWidget(*content_)->setParent(nullptr);
}

void Popover::setContentView(std::shared_ptr<View> view) {
    if (content_) qt::viewWidget(*content_)->setParent(nullptr);
    content_ = std::move(view);
    if (!content_) return;
    if (content_->superview()) content_->removeFromSuperview();
    QWidget* w = qt::viewWidget(*content_);
    w->setParent(d_->widget.get());
    w->move(kMargin, kMargin);
    content_->setFrame({0, 0, size_.width, size_.height});
    w->setVisible(!content_->isHidden());
}

void Popover::setContentSize(Size size) {
    size_ = size;
    const QSize s(int(size.width) + 2 * kMargin, int(size.height) + 2 * kMargin);
    // Shown, it grows or shrinks beside its anchor and stays on the screen.
    if (d_->widget->isVisible() && d_->anchor)
        d_->widget->setGeometry(d_->frameFor(s));
    else
        d_->widget->resize(s);
    if (content_) content_->setFrame({0, 0, size.width, size.height});
}

void Popover::setBackgroundColor(Color color) {
    background_ = color;
    d_->widget->background = color;
    d_->widget->update();
}

void Popover::setBehavior(Behavior b) {
    behavior_ = b;
    if (!isShown()) return;
    if (b == Behavior::Transient)
        d_->watchClicks(*this);
    else
        d_->stopWatchingClicks();
}

void Popover::show(const Rect& rect, View& view, RectEdge edge) {
    show(view.convertToScreen(rect), edge);
}

void Popover::show(const Rect& anchor, RectEdge edge) {
    // A capture waiting for the panel's place takes its picture first: the
    // panel shown again is never in it.
    if (const std::shared_ptr<Leaving>& leaving = d_->leaving;
        leaving && !leaving->clear && !leaving->ready.empty()) {
        leaving->showAfter = [this, anchor, edge, leaving] {
            if (!leaving->orphaned) show(anchor, edge);
        };
        return;
    }
    d_->anchor = Displays::toWindowServer(anchor);  // y down
    d_->edge = edge;
    const QSize s(int(size_.width) + 2 * kMargin, int(size_.height) + 2 * kMargin);
    d_->widget->setGeometry(d_->frameFor(s));
    if (content_) content_->setFrame({0, 0, size_.width, size_.height});
    // Before the panel maps: a picture begun while it showed would hold it.
    // A compositing manager keeps the windows' pictures itself.
    if (!d_->widget->isVisible() && !Application::hasCompositor()) d_->beneath = x11::OwnPictures::hold();
    d_->closing = false;
    d_->widget->setWindowOpacity(1);
    d_->widget->show();
    d_->widget->raise();
    d_->takeKeyboard();
    if (behavior_ == Behavior::Transient) d_->watchClicks(*this);
}

void Popover::Private::leave() {
    auto leaving = std::make_shared<Leaving>();
    if (this->leaving) this->leaving->orphaned = true;
    this->leaving = leaving;
    leaving->beneath = std::move(beneath);
    // Off a window server (the headless platform) nothing lies beneath.
    if (QGuiApplication::platformName() != "xcb") {
        widget->hide();
        leaving->finish(false);
        return;
    }
    const auto window = uint32_t(widget->winId());
    // Heard of before the panel goes: the frame can go at once after it.
    if (leaving->beneath) leaving->frame = x11::FrameWatch::begin(window);
    const bool composited = !leaving->beneath && Application::hasCompositor();
    if (composited) leaving->drawn = x11::PlaceDrawn::begin(window);
    if (leaving->drawn) {
        // The panel turns wholly transparent first, and goes once the
        // window manager's frame carries it: a compositor that fades closing
        // windows out has nothing of it to fade. Until then it is closed to
        // us. The captures wait until the place shows what lies beneath, by
        // its pixels, whatever the compositor fades on its way there.
        closing = true;
        activation.stop();
        stopWatchingClicks();
        widget->setWindowOpacity(0);
        Application::syncWindowServer();
        leaving->bound(
            "The compositor had not drawn what lies beneath the closed popover within the 2 s bound");
        leaving->drawn->whenDrawn([leaving] { leaving->finish(false); });
        leaving->drawn->whenUnseen([this, leaving] {
            // Not when shown again meanwhile, or gone.
            if (leaving->orphaned || !std::exchange(closing, false)) return;
            widget->hide();
            Application::syncWindowServer();
        });
        return;
    }
    widget->hide();
    // The toolkit's connection carries the unmap, and a grab goes through
    // another: made sure of now, the unmap is done before any grab after this.
    Application::syncWindowServer();
    if (leaving->beneath) {
        leaving->bound("The window manager kept the closed popover on the screen for 2 s");
        leaving->finishWhenFrameOff();
    } else {
        leaving->bound(composited
                           ? "The compositor's drawing of the closed popover's place cannot be followed"
                           : "The windows under the closed popover keep no pictures of their own on "
                             "this display (no Composite extension), and were given 2 s to draw its "
                             "place again");
    }
}

void Popover::close() {
    if (isShown()) d_->leave();
}

bool Popover::isLeaving() const {
    return d_->leaving && !d_->leaving->clear && !isShown();
}

void Popover::closeForCapture(std::function<void()> ready) {
    close();
    if (!ready) return;
    if (isLeaving())
        d_->leaving->ready.push_back(std::move(ready));
    else
        QTimer::singleShot(0, qApp, std::move(ready));
}

void Popover::makeKey() {
    if (isShown()) d_->takeKeyboard();
}

bool Popover::isShown() const {
    return d_->widget->isVisible() && !d_->closing;
}

Rect Popover::frame() const {
    QRect g = d_->widget->geometry();
    return Displays::fromWindowServer(Rect(g.x(), g.y(), g.width(), g.height()));
}

}  // namespace kit
