/*
 * Pairs each kit View with a Qt widget it owns and translates between the kit's y-up, per-view
 * coordinate spaces and Qt's y-down widget space. Qt events reach the widget, become kit Events
 * located in window content space, and go to the View; its default handlers pass them up the
 * superview chain to the window, or, for a root without a window, to a key-fallback parent widget.
 * A process-wide list of views with tracking areas or cursor rects is walked on pointer moves to
 * set cursors and send enter, exit and move events. A drag from another program gets its place
 * list later, and each answer is matched to the current drag by a counter. Changes to subviews,
 * frame, visibility and opacity are copied onto the widget tree.
 */
#include "kit/ui/View.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QGraphicsOpacityEffect>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "kit/base/Displays.h"
#include "kit/base/SyncWait.h"
#include "kit/base/qt/QtConvert.h"
#include "kit/base/qt/QtImage.h"
#include "kit/draw/qt/LayerPainter.h"
#include "kit/image/ImageIO.h"
#include "kit/ui/Window.h"
#include "kit/ui/qt/DraggedList.h"
#include "kit/ui/qt/EventPrivate.h"
#include "kit/ui/qt/ViewPrivate.h"
#include "kit/ui/qt/WindowPrivate.h"

namespace kit {

// Per-view state kept beside the widget: cursor state, drag state and the appearance last
// reported.
struct View::Private {
    // Owned by the view: ~View deletes it, or hands it to deleteLater while one of its handlers is
    // still running.
    qt::ViewWidget* widget = nullptr;
    // The view's own cursor; trackPointer starts from it before any cursor rect that contains the
    // pointer overrides it.
    std::optional<Cursor> cursor;
    // Rects in the view's own space; trackPointer uses the last one that contains the pointer.
    std::vector<std::pair<Rect, Cursor>> cursorRects;
    bool acceptsDrops = false;
    // Whether the current drag is taken; dragMoveEvent gives Qt this answer on every move.
    bool dragAccepted = false;
    // What the drag carried when it came in (or, from another program, once
    // its list was in). One drag carries the same data from start to end, so
    // the drop takes this; this process's own drag is read again only when
    // the entry's read came back empty.
    std::vector<std::string> dragFiles, dragUrls;
    // A drag from another program, whose list is asked for off the main
    // thread (qt/DraggedList.h) and comes later.
    struct Offered {
        uint64_t drag = 0;  // bumped as a drag enters or leaves: an answer for an earlier one is dropped
        bool fromProgram = false;
        // None: not asked yet, or the last answer was empty; Asked: an answer is pending; Had: the
        // list came and draggingEntered has judged it.
        enum class List { None, Asked, Had } list = List::None;
        // Number of asks made for this drag; moves stop asking at kAsksForAList.
        int asks = 0;
        bool askedAtDrop = false;  // asked for the time of a drop held back
        Point at{};                // where the pointer was last
        // Done with this drag: what is still to come for it is dropped.
        void next() { *this = {.drag = drag + 1}; }
    } offered;
    bool dark = false;  // the appearance the view last reported
};

namespace {

// Views that have tracking areas or cursor rects; the pointer pass walks them.
std::vector<View*>& trackedViews() {
    // Raw pointers. Each view removes itself in its destructor, so the pass never reaches a
    // destroyed view.
    static std::vector<View*> views;
    return views;
}

// Keeps each view at most once: adding a view already present, or removing one that is absent,
// changes nothing.
void setTracked(View* v, bool on) {
    auto& list = trackedViews();
    auto it = std::find(list.begin(), list.end(), v);
    if (on && it == list.end()) list.push_back(v);
    if (!on && it != list.end()) list.erase(it);
}

// Keeps the widget alive while one of its handlers runs, so a handler may
// drop the last reference to its view.
struct HandlerScope {
    qt::ViewWidget* w;
    // ~View reads this depth and defers deleting the widget while it is above zero.
    explicit HandlerScope(qt::ViewWidget* widget) : w(widget) { ++w->depth; }
    ~HandlerScope() { --w->depth; }
};

using qt::roundi;

// Reads the text/uri-list data of the event, then sets the location in the view's y-up space.
// fromThisApplication is set when Qt reports a source object for the drag.
DraggingInfo draggingInfo(const QDropEvent& e, const View& view) {
    DraggingInfo info;
    // This process's own drag: its list is at hand.
    const QByteArray list = e.mimeData()->data(QStringLiteral("text/uri-list"));
    qt::readPlaces(list.constData(), size_t(list.size()), true, info);
    info.location = qt::fromQt(view, e.position());
    info.fromThisApplication = e.source() != nullptr;
    return info;
}

}  // namespace

// ---- The widget --------------------------------------------------------------

namespace qt {

// Mouse tracking lets moves without a button reach the widget for tracking areas. No system
// background, since paintEvent draws the layer tree itself. Focus stays off until Polish asks the
// view.
ViewWidget::ViewWidget(View* v) : view(v) {
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

bool ViewWidget::event(QEvent* e) {
    // view is null once the View is gone and deletion is deferred; the widget then behaves as a
    // plain QWidget.
    if (!view) return QWidget::event(e);
    // Polish comes before the widget is first shown, so the focus policy follows
    // acceptsFirstResponder from then on.
    if (e->type() == QEvent::Polish)
        setFocusPolicy(view->acceptsFirstResponder() ? Qt::StrongFocus : Qt::NoFocus);
    if (e->type() == QEvent::PaletteChange) {
        // Palettes change for many reasons; only a turn between dark and
        // light is an appearance change.
        bool result = QWidget::event(e);
        // Read after QWidget::event has applied the new palette, so the comparison uses the new
        // colours.
        bool dark = view->isDarkAppearance();
        if (dark != view->impl().dark) {
            view->impl().dark = dark;
            HandlerScope scope(this);
            view->viewDidChangeEffectiveAppearance();
        }
        return result;
    }
    if (e->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(e);
        // Only gestures that gestureEvent converts are delivered, but every native gesture is
        // consumed here.
        if (auto ev = gestureEvent(*g, view->convert(fromQt(*view, g->position()), nullptr))) {
            HandlerScope scope(this);
            ev->window = view->window();
            view->magnify(*ev);
        }
        return true;
    }
    return QWidget::event(e);
}

void ViewWidget::paintEvent(QPaintEvent*) {
    if (!view) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Draws the view's layer tree, given the widget's height in pixels.
    paintLayerTree(p, *view->layer(), height());
}

// Shared by press, double-click, release and move. The location is converted into window content
// space through convert(…, nullptr).
static void deliverMouse(ViewWidget* w, QMouseEvent* e) {
    if (!w->view) return;
    HandlerScope scope(w);
    View* v = w->view;
    Event ev = mouseEvent(*e, v->convert(fromQt(*v, e->position()), nullptr));
    ev.window = v->window();
    // The pointer pass may run handlers that destroy this view; the next check catches that before
    // dispatch.
    if (e->type() == QEvent::MouseMove) trackPointer(w->window(), e->globalPosition());
    if (!w->view) return;
    // Moves without a button reach views through tracking areas only.
    if (ev.type != EventType::MouseMoved) v->dispatch(ev);
    e->accept();
}

void ViewWidget::mousePressEvent(QMouseEvent* e) {
    deliverMouse(this, e);
}
// The kit counts clicks itself: a double-click is one more press.
void ViewWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    deliverMouse(this, e);
}
void ViewWidget::mouseReleaseEvent(QMouseEvent* e) {
    deliverMouse(this, e);
}
void ViewWidget::mouseMoveEvent(QMouseEvent* e) {
    deliverMouse(this, e);
}

void ViewWidget::wheelEvent(QWheelEvent* e) {
    if (!view) return;
    HandlerScope scope(this);
    Event ev = scrollEvent(*e, view->convert(fromQt(*view, e->position()), nullptr));
    ev.window = view->window();
    view->scrollWheel(ev);
    e->accept();
}

// Serves both presses and releases, since keyReleaseEvent forwards here and keyEvent decides the
// type. Accepting first keeps Qt from passing the key to a parent widget, even when no event is
// made.
void ViewWidget::keyPressEvent(QKeyEvent* e) {
    e->accept();
    if (!view) return;
    auto ev = keyEvent(*e);
    if (!ev) return;
    ev->window = view->window();
    if (ev->type == EventType::KeyUp) {
        QPointer<ViewWidget> self(this);
        // The release may be delivered later, so the callback checks through QPointer that the
        // widget and its view still exist.
        holdKeyRelease(this, *ev, [self](const Event& up) {
            if (!self || !self->view) return;
            HandlerScope scope(self);
            self->view->dispatch(up);
        });
        return;
    }
    // pressRepeats marks a key-down as an auto-repeat.
    if (ev->type == EventType::KeyDown && pressRepeats(ev->keyCode)) ev->isARepeat = true;
    HandlerScope scope(this);
    view->dispatch(*ev);
}

void ViewWidget::keyReleaseEvent(QKeyEvent* e) {
    keyPressEvent(e);
}

void ViewWidget::enterEvent(QEnterEvent* e) {
    if (!view) return;
    HandlerScope scope(this);
    // Runs the pointer pass for this top-level window, so areas under the pointer get their
    // entries.
    trackPointer(window(), e->globalPosition());
}

void ViewWidget::leaveEvent(QEvent*) {
    if (!view) return;
    HandlerScope scope(this);
    // Moving onto a subview is no exit from this view; only leaving the
    // whole tree is.
    if (!view->superview()) trackPointer(window(), std::nullopt);
}

namespace {

// A view asks again for a list that did not come, with a later move's time
// (the dragging program answers for the time of its last move only), up to
// this many times a drag, and once more with the drop's.
constexpr int kAsksForAList = 4;

// Whether the drag's places are asked of another program: the toolkit would
// fetch its list whole, here, as it enters.
bool listComesLater(const QDropEvent& e) {
    // True only when Qt reports no source (another program), drags come over X, and a URI list is
    // offered.
    return e.source() == nullptr && qt::dragsComeOverX() &&
           e.mimeData()->hasFormat(QStringLiteral("text/uri-list"));
}

}  // namespace

// Starts a new drag: next() moves the counter, so answers still pending for an earlier drag are
// dropped, and the data cached from it is cleared.
void ViewWidget::dragEnterEvent(QDragEnterEvent* e) {
    if (!view) return;
    HandlerScope scope(this);
    auto& d = view->impl();
    d.offered.next();
    d.dragFiles.clear();
    d.dragUrls.clear();
    if (listComesLater(*e)) {
        // Taken until its list says otherwise; a drop that comes before the
        // list is held back until it is in.
        d.offered.fromProgram = true;
        d.offered.at = fromQt(*view, e->position());
        d.dragAccepted = true;
        askForList(false);
        e->acceptProposedAction();
        return;
    }
    // A drag from this process, or one not needing the asynchronous list, is read and judged at
    // once, and its data is cached for the drop.
    const DraggingInfo info = draggingInfo(*e, *view);
    bool ok = view->draggingEntered(info);
    d.dragAccepted = ok;
    d.dragFiles = info.filePaths;
    d.dragUrls = info.urls;
    if (ok)
        e->acceptProposedAction();
    else
        e->ignore();
}

// For another program's drag, keeps the pointer position for the list's arrival and asks again
// while no list is pending and the cap is not reached.
void ViewWidget::dragMoveEvent(QDragMoveEvent* e) {
    if (view && view->impl().offered.fromProgram) {
        auto& o = view->impl().offered;
        o.at = fromQt(*view, e->position());
        if (o.list == View::Private::Offered::List::None && o.asks < kAsksForAList) askForList(false);
    }
    if (view && view->impl().dragAccepted)
        e->acceptProposedAction();
    else
        e->ignore();
}

// next() makes any list still on its way for this drag arrive too late.
void ViewWidget::dragLeaveEvent(QDragLeaveEvent*) {
    if (!view) return;
    HandlerScope scope(this);
    view->impl().offered.next();
    view->impl().dragAccepted = false;
    view->impl().dragFiles.clear();
    view->impl().dragUrls.clear();
    view->draggingExited();
}

// refused is taken before next() resets the offer. A drop from another program whose list is still
// Asked or None is refused, so performDragOperation is never called and Qt is told the drop was
// ignored.
void ViewWidget::dropEvent(QDropEvent* e) {
    if (!view) return;
    HandlerScope scope(this);
    auto& d = view->impl();
    // Another program's drop comes once its list is in (qt/DraggedList.h
    // holds it back until then), and what the list's head held is all: the
    // list is never fetched here.
    const bool fromProgram = d.offered.fromProgram,
               refused =
                   fromProgram && (d.offered.list != View::Private::Offered::List::Had || !d.dragAccepted);
    d.offered.next();
    d.dragAccepted = false;
    DraggingInfo info;
    info.filePaths = std::move(d.dragFiles);
    info.urls = std::move(d.dragUrls);
    // Only this process's drag is read again, and only when the cache is empty; another program's
    // drop uses only what its list gave.
    if (info.filePaths.empty() && info.urls.empty() && !fromProgram) info = draggingInfo(*e, *view);
    info.location = qt::fromQt(*view, e->position());
    info.fromThisApplication = e->source() != nullptr;
    // The moves above leave the vectors valid but unspecified; clearing makes them empty for the
    // next drag.
    d.dragFiles.clear();
    d.dragUrls.clear();
    if (!refused && view->performDragOperation(info))
        e->acceptProposedAction();
    else
        e->ignore();
}

// The callback captures the drag counter as it is now, so an answer is dropped when the widget or
// view is gone, or when the drag has changed.
void ViewWidget::askForList(bool atDrop) {
    auto& o = view->impl().offered;
    o.list = View::Private::Offered::List::Asked;
    ++o.asks;
    // Sticky: after a drop-time ask, listArrived makes no second one.
    o.askedAtDrop = o.askedAtDrop || atDrop;
    fetchDraggedPlaces(
        atDrop, [self = QPointer<ViewWidget>(this), drag = o.drag](std::optional<DraggingInfo> places) {
            if (self && self->view && self->view->impl().offered.drag == drag)
                self->listArrived(std::move(places));
        });
}

// An empty answer sets the list back to None. After the fourth ask, an empty answer also refuses
// the drag: moves stop asking (asks < 4 fails) and dragMoveEvent ignores. A list that arrives
// takes the last pointer position as its location, and draggingEntered decides acceptance.
void ViewWidget::listArrived(std::optional<DraggingInfo> places) {
    HandlerScope scope(this);
    auto& d = view->impl();
    using List = View::Private::Offered::List;
    if (!places) {
        d.offered.list = List::None;  // asked again by the next move, or now for the drop held
        // No more asks while it moves: the drag is refused from now on.
        if (d.offered.asks >= kAsksForAList) d.dragAccepted = false;
        // When a drop waits for this list, one more ask is made, for the drop's time.
        if (dropHeld() && !d.offered.askedAtDrop) askForList(true);
        return;
    }
    places->location = d.offered.at;
    d.offered.list = List::Had;
    d.dragAccepted = view->draggingEntered(*places);
    d.dragFiles = std::move(places->filePaths);
    d.dragUrls = std::move(places->urls);
}

QWidget* viewWidget(const View& view) {
    return view.impl().widget;
}

// Y-up views flip against the frame height. In a view 100 tall, kit y 30 becomes Qt y 70. Flipped
// views pass y through unchanged.
QPointF toQtF(const View& view, Point p) {
    return {p.x, view.isFlipped() ? p.y : view.frame().height() - p.y};
}
QPoint toQt(const View& view, Point p) {
    QPointF f = toQtF(view, p);
    return {roundi(f.x()), roundi(f.y())};
}
Point fromQt(const View& view, QPointF p) {
    return {p.x(), view.isFlipped() ? p.y() : view.frame().height() - p.y()};
}

View* viewOf(QWidget* widget) {
    auto* vw = dynamic_cast<ViewWidget*>(widget);
    return vw ? vw->view : nullptr;
}

// Visits every tracked view whose widget lies in topLevel. A null position means the pointer has
// left the window, so every area reads as outside and gets its exit. Views untracked during the
// walk are skipped.
void trackPointer(QWidget* topLevel, std::optional<QPointF> globalPos) {
    // Copy: handlers may add or remove areas and views.
    std::vector<View*> views = trackedViews();
    for (View* v : views) {
        auto& list = trackedViews();
        if (std::find(list.begin(), list.end(), v) == list.end()) continue;
        QWidget* w = viewWidget(*v);
        if (w->window() != topLevel) continue;
        // Hidden views get no local point, so their areas all read as outside.
        bool visible = w->isVisible() && !v->isHiddenOrHasHiddenAncestor();
        std::optional<Point> local;
        if (globalPos && visible) local = fromQt(*v, w->mapFromGlobal(*globalPos));
        bool keyWindow = topLevel->isActiveWindow();
        // Cursor rects: the last matching rect wins.
        if (!v->impl().cursorRects.empty() || v->impl().cursor) {
            std::optional<Cursor> c = v->impl().cursor;
            if (local)
                for (auto& [r, cur] : v->impl().cursorRects)
                    if (r.contains(*local)) c = cur;
            if (c)
                w->setCursor(toQCursor(*c));
            else
                w->unsetCursor();
        }
        // Areas are re-read by id after each call, as handlers may change them.
        std::vector<int> ids;
        for (auto& a : v->trackingAreas()) ids.push_back(a.id);
        for (int id : ids) {
            auto& areas = const_cast<std::vector<View::TrackingArea>&>(v->trackingAreas());
            auto it = std::find_if(areas.begin(), areas.end(), [&](auto& a) { return a.id == id; });
            if (it == areas.end()) continue;
            // An ActiveInKeyWindow area counts only while the window is active, unless
            // ActiveAlways is also set.
            bool active = !(it->options & TrackingOption::ActiveInKeyWindow) || keyWindow ||
                          (it->options & TrackingOption::ActiveAlways);
            Rect r = (it->options & TrackingOption::InVisibleRect) ? v->bounds() : it->rect;
            // The point must also fall inside the view's bounds, so any part of an area beyond the
            // view never counts.
            bool inside = active && local && r.contains(*local) && v->bounds().contains(*local);
            Event ev;
            ev.timestamp = eventTime();
            ev.window = v->window();
            ev.modifierFlags = modifierFlagsFromQt(QGuiApplication::keyboardModifiers());
            if (local) ev.locationInWindow = v->convert(*local, nullptr);
            // Copied so the call still works if the handler removes its own area.
            auto handler = it->handler;
            auto send = [&](EventType type, void (View::*method)(const Event&)) {
                ev.type = type;
                if (handler)
                    handler(ev);
                else
                    (v->*method)(ev);
            };
            bool was = it->inside;
            it->inside = inside;
            // Enter or exit is sent only on a change. A move is sent only while the pointer stays
            // inside, so entering never also sends a move.
            if (inside != was && (it->options & TrackingOption::MouseEnteredAndExited))
                send(inside ? EventType::MouseEntered : EventType::MouseExited,
                     inside ? &View::mouseEntered : &View::mouseExited);
            else if (inside && was && (it->options & TrackingOption::MouseMoved))
                send(EventType::MouseMoved, &View::mouseMoved);
            // A handler may have untracked this view, in which case its areas can no longer be
            // relied on, so the walk leaves the view.
            if (std::find(trackedViews().begin(), trackedViews().end(), v) == trackedViews().end()) break;
        }
    }
}

}  // namespace qt

// ---- View ----------------------------------------------------------------------

View::View(const Rect& frame) : d_(std::make_unique<Private>()), frame_(frame) {
    // The widget starts without a parent; addSubview or the window gives it one. The layer's
    // origin is its corner, and its bounds follow the view's.
    d_->widget = new qt::ViewWidget(this);
    layer_ = Layer::make();
    layer_->setAnchorPoint({0, 0});
    layer_->setPosition({0, 0});
    layer_->setBounds(bounds());
    QWidget* w = d_->widget;
    // Each redraw of the layer repaints the widget and pushes any change in layer opacity on to
    // the subviews.
    layer_->setDisplayObserver([this, w] {
        w->update();
        propagateLayerOpacity();
    });
    // Recorded now, so the first palette change is compared with the real starting appearance.
    d_->dark = isDarkAppearance();
    placeWidget();
}

// The view is untracked first, so no pointer pass can reach it. The display observer is cleared so
// the layer no longer calls into this view, and the widget's view pointer is nulled so late events
// do nothing.
View::~View() {
    setTracked(this, false);
    for (auto& s : subviews_) {
        s->superview_ = nullptr;
        // The subview may live on elsewhere; its widget must not die with ours.
        s->d_->widget->setParent(nullptr);
    }
    layer_->setDisplayObserver({});
    qt::ViewWidget* w = d_->widget;
    w->view = nullptr;
    if (w->depth > 0) {
        // Destroyed from inside one of its own handlers: let Qt finish first.
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    } else {
        delete w;
    }
}

// The widget is placed on every call, since the origin may move. Work that depends on size runs
// only when the size changes: layer bounds, then autoresizing (setFrame on each subview), then
// re-placing subviews, whose Qt y depends on this height, then tracking areas and layout.
void View::setFrame(const Rect& frame) {
    Size old = frame_.size;
    frame_ = frame;
    placeWidget();
    if (old != frame.size) {
        layer_->setBounds(bounds());
        resizeSubviews(old);
        for (auto& s : subviews_) s->placeWidget();
        updateTrackingAreas();
        layout();
    }
}

void View::placeWidget() {
    QWidget* w = d_->widget;
    // Under a y-up superview, Qt y is measured from the superview's top. With a superview 200 tall
    // and a frame at y 20 and 50 tall, the widget goes to y 130.
    double y = frame_.y();
    if (superview_ && !superview_->isFlipped())
        y = superview_->frame_.height() - frame_.y() - frame_.height();
    // A root view in a window keeps the geometry the window gives it.
    if (!superview_ && window_) return;  // the window sizes its content view
    w->setGeometry(roundi(frame_.x()), roundi(y), std::max(0, roundi(frame_.width())),
                   std::max(0, roundi(frame_.height())));
}

// Applies each subview's autoresizing mask. Subviews with no mask keep their frames.
void View::resizeSubviews(Size oldSize) {
    Size now = frame_.size;
    for (auto& s : subviews_) {
        unsigned m = s->autoresizing_;
        if (m == Autoresizing::None) continue;
        Rect f = s->frame_;
        // Spreads a change over the flexible parts in proportion to their extents.
        auto spread = [](double delta, double oldTotal, double& lo, double& size, double& hi, bool flo,
                         bool fsize, bool fhi) {
            (void)oldTotal;
            // The change is shared in proportion to the flexible extents, or equally when they are
            // all zero. For a width growth of 30 with left 10 and width 50 flexible: weights 60,
            // so left gains 5, width 25, right 0.
            double weights = (flo ? lo : 0) + (fsize ? size : 0) + (fhi ? hi : 0);
            int n = int(flo) + int(fsize) + int(fhi);
            if (n == 0) return;
            auto share = [&](bool flex, double v) {
                if (!flex) return 0.0;
                return weights > 0 ? delta * v / weights : delta / n;
            };
            double dl = share(flo, lo), ds = share(fsize, size);
            lo += dl;
            size += ds;
            // The high side takes the remainder, so the three extents always add up to the new
            // total.
            hi += delta - dl - ds;
        };
        // The right margin is measured against the old width.
        double left = f.x(), width = f.width(), right = oldSize.width - f.x() - f.width();
        spread(now.width - oldSize.width, oldSize.width, left, width, right, m & Autoresizing::MinXMargin,
               m & Autoresizing::WidthSizable, m & Autoresizing::MaxXMargin);
        // In y-up space the min-y margin is the bottom one; flipped views swap them.
        bool flipped = isFlipped();
        double bottom = f.y(), height = f.height(), top = oldSize.height - f.y() - f.height();
        bool flexLow = flipped ? (m & Autoresizing::MaxYMargin) : (m & Autoresizing::MinYMargin);
        bool flexHigh = flipped ? (m & Autoresizing::MinYMargin) : (m & Autoresizing::MaxYMargin);
        spread(now.height - oldSize.height, oldSize.height, bottom, height, top, flexLow,
               m & Autoresizing::HeightSizable, flexHigh);
        // Negative results are clamped to zero. setFrame recurses into the subview's own subviews.
        s->setFrame({left, bottom, std::max(0.0, width), std::max(0.0, height)});
    }
}

// Subviews are placed again, since their Qt y depends on whether this view is flipped.
void View::setFlipped(bool flipped) {
    if (flipped_ == flipped) return;
    flipped_ = flipped;
    layer_->setGeometryFlipped(flipped);
    for (auto& s : subviews_) s->placeWidget();
}

void View::addSubview(std::shared_ptr<View> view) {
    addSubview(std::move(view), true, nullptr);
}

// A null view, or this view itself, is ignored. keep holds a reference across removeFromSuperview.
// A relativeTo that is not found puts the view on top. Inserting C above A in [A, B] gives [A, C,
// B], and C is stacked under B.
void View::addSubview(std::shared_ptr<View> view, bool above, const View* relativeTo) {
    if (!view || view.get() == this) return;
    Window* oldWindow = view->window();
    std::shared_ptr<View> keep = view;
    if (view->superview_) view->removeFromSuperview();
    auto pos = subviews_.end();
    if (relativeTo) {
        pos =
            std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == relativeTo; });
        if (pos != subviews_.end() && above) ++pos;
    } else if (!above) {
        pos = subviews_.begin();
    }
    pos = subviews_.insert(pos, keep);
    view->superview_ = this;
    QWidget* w = view->d_->widget;
    w->setParent(d_->widget);
    // Qt stacks siblings by raise/stackUnder; mirror the vector's order.
    auto next = pos + 1;
    if (next != subviews_.end())
        w->stackUnder((*next)->d_->widget);
    else
        w->raise();
    view->placeWidget();
    // Applies a hidden state set while the view had no parent.
    w->setVisible(!view->hidden_);
    // Starts from this view's current layer opacity.
    view->inheritedOpacity_ = propagatedOpacity_;
    view->applyWidgetOpacity();
    // Subviews are told only when the view's window actually changed.
    if (oldWindow != view->window()) view->notifyWindowChanged();
}

// shared_from_this keeps the view alive after the superview's vector drops it, so the view must be
// owned by a shared_ptr.
void View::removeFromSuperview() {
    View* sup = superview_;
    if (!sup) return;
    Window* oldWindow = window();
    auto self = shared_from_this();  // keep alive until done
    // Hidden before unparenting, since a visible widget without a parent would show as a window of
    // its own.
    d_->widget->hide();
    d_->widget->setParent(nullptr);
    superview_ = nullptr;
    // Opacity inherited from the old superview no longer applies.
    inheritedOpacity_ = 1;
    applyWidgetOpacity();
    std::erase_if(sup->subviews_, [&](auto& s) { return s.get() == this; });
    if (oldWindow) notifyWindowChanged();
}

// Depth-first: each view is told before its subviews.
void View::notifyWindowChanged() {
    viewDidMoveToWindow();
    for (auto& s : subviews_) s->notifyWindowChanged();
}

bool View::isDescendantOf(const View& other) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == &other) return true;
    return false;
}

// The window is the root's window_, so a view under a root without a window has none.
Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    return v->window_;
}

// The flag is stored even without a parent; addSubview applies it later. The superview is told
// only on a real change.
void View::setHidden(bool hidden) {
    bool changed = hidden_ != hidden;
    hidden_ = hidden;
    // A widget without a parent would show as a window of its own.
    if (d_->widget->parentWidget()) d_->widget->setVisible(!hidden);
    if (changed && superview_) superview_->subviewHiddenDidChange(*this);
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* v = this; v; v = v->superview_)
        if (v->hidden_) return true;
    return false;
}

void View::setAlphaValue(double alpha) {
    // Values outside 0..1 are clamped.
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    applyWidgetOpacity();
}

void View::applyWidgetOpacity() {
    // Own alpha times inherited opacity: alpha 0.5 under a layer at 0.5 gives 0.25.
    double opacity = alpha_ * inheritedOpacity_;
    QWidget* w = d_->widget;
    // At full opacity the effect is removed; otherwise any opacity effect already present is
    // reused.
    if (opacity >= 1) {
        w->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

// The root layer's opacity (as drawn now, animations included) applies to the
// view's own drawing through the renderer and to its subviews through theirs.
void View::propagateLayerOpacity() {
    double opacity = std::clamp(layer_->presented("opacity", layer_->opacity()), 0.0, 1.0);
    // Returns early when unchanged, which spares the subviews on most redraws.
    if (opacity == propagatedOpacity_) return;
    propagatedOpacity_ = opacity;
    for (auto& s : subviews_) {
        s->inheritedOpacity_ = opacity;
        s->applyWidgetOpacity();
    }
}

void View::setNeedsDisplay() {
    d_->widget->update();
}

void View::setToolTip(std::string tip) {
    toolTip_ = std::move(tip);
    d_->widget->setToolTip(QString::fromStdString(toolTip_));
}

bool View::isDarkAppearance() const {
    // The palette's window colour counts as dark when its lightness is below 128.
    return d_->widget->palette().color(QPalette::Window).lightness() < 128;
}

double View::backingScaleFactor() const {
    // Rounded to a whole factor, never below 1: 1.5 gives 2, 1.25 gives 1.
    return std::max(1.0, std::round(d_->widget->devicePixelRatioF()));
}

// ---- Coordinates ---------------------------------------------------------------

namespace {
// One step up: a point of `v` in its superview's space.
Point toSuper(const View& v, Point p) {
    // Example: for a y-up view with frame (10, 20, 100, 50) in a y-up superview, point (5, 5)
    // becomes (15, 25). If the view is flipped, y 5 becomes yup 45, and the point is (15, 65).
    Rect f = v.frame();
    double yup = v.isFlipped() ? f.height() - p.y : p.y;
    bool supFlipped = v.superview() && v.superview()->isFlipped();
    return {f.x() + p.x, supFlipped ? f.y() + (f.height() - yup) : f.y() + yup};
}
Point fromSuper(const View& v, Point p) {
    // The inverse of toSuper: the superview's flip is undone first, then the view's.
    Rect f = v.frame();
    bool supFlipped = v.superview() && v.superview()->isFlipped();
    double yup = supFlipped ? f.height() - (p.y - f.y()) : p.y - f.y();
    return {p.x - f.x(), v.isFlipped() ? f.height() - yup : yup};
}
// The root view's space as y-up content space.
Point toContent(const View& v, Point p) {
    const View* cur = &v;
    while (cur->superview()) {
        p = toSuper(*cur, p);
        cur = cur->superview();
    }
    // At the root, a flipped space is turned into y-up content space.
    return cur->isFlipped() ? Point{p.x, cur->frame().height() - p.y} : p;
}
Point fromContent(const View& v, Point p) {
    std::vector<const View*> chain;
    for (const View* cur = &v; cur; cur = cur->superview()) chain.push_back(cur);
    const View* root = chain.back();
    if (root->isFlipped()) p.y = root->frame().height() - p.y;
    // Walks down from the root; the root itself is skipped, since its space is the content space
    // once the flip is undone.
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) p = fromSuper(**it, p);
    return p;
}
}  // namespace

// Goes through content space; a null target returns the content-space point itself.
Point View::convert(Point p, const View* to) const {
    Point c = toContent(*this, p);
    return to ? fromContent(*to, c) : c;
}

Point View::convertFrom(Point p, const View* from) const {
    Point c = from ? toContent(*from, p) : p;
    return fromContent(*this, c);
}

Rect View::convert(const Rect& r, const View* to) const {
    // Two corners are converted and the rect rebuilt with min and abs, since a flip swaps the low
    // and high y.
    Point a = convert(Point{r.minX(), r.minY()}, to), b = convert(Point{r.maxX(), r.maxY()}, to);
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

Rect View::convertFrom(const Rect& r, const View* from) const {
    Point a = convertFrom(Point{r.minX(), r.minY()}, from), b = convertFrom(Point{r.maxX(), r.maxY()}, from);
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

Point View::convertToScreen(Point p) const {
    // The point goes into the widget's global Qt space, then Displays converts it to the y-up
    // screen space.
    QPointF g = d_->widget->mapToGlobal(qt::toQtF(*this, p));
    return Displays::fromWindowServer(Point{g.x(), g.y()});
}

Point View::convertFromScreen(Point p) const {
    Point s = Displays::toWindowServer(p);
    return qt::fromQt(*this, d_->widget->mapFromGlobal(QPointF(s.x, s.y)));
}

Rect View::convertToScreen(const Rect& r) const {
    Point a = convertToScreen(Point{r.minX(), r.minY()}), b = convertToScreen(Point{r.maxX(), r.maxY()});
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

// ---- Events ----------------------------------------------------------------------

void View::passToNextResponder(const Event& e) {
    // Up the chain: a superview gets the event through dispatch, so its own overrides see it.
    if (superview_) {
        superview_->dispatch(e);
        return;
    }
    // A root without a window passes only key-downs on, to a KeyFallback parent widget if there is
    // one; any other event ends here.
    if (!window_) {
        if (e.type != EventType::KeyDown) return;
        if (auto* holder = dynamic_cast<qt::KeyFallback*>(impl().widget->parentWidget()))
            holder->unhandledKeyDown(e);
        return;
    }
    // A left press on a window movable by its background starts a system move, and is still passed
    // to the window.
    if (e.type == EventType::LeftMouseDown && window_->isMovableByWindowBackground()) {
        if (QWindow* handle = qt::windowWidget(*window_)->windowHandle()) handle->startSystemMove();
    }
    switch (e.type) {
        case EventType::KeyDown:
            window_->keyDown(e);
            break;
        case EventType::KeyUp:
            window_->keyUp(e);
            break;
        case EventType::FlagsChanged:
            window_->flagsChanged(e);
            break;
        // Scroll and magnify events also reach the window through mouseEvent.
        default:
            window_->mouseEvent(e);
            break;
    }
}

void View::mouseDown(const Event& e) {
    passToNextResponder(e);
}
void View::mouseDragged(const Event& e) {
    passToNextResponder(e);
}
void View::mouseUp(const Event& e) {
    passToNextResponder(e);
}
void View::rightMouseDown(const Event& e) {
    passToNextResponder(e);
}
void View::rightMouseDragged(const Event& e) {
    passToNextResponder(e);
}
void View::rightMouseUp(const Event& e) {
    passToNextResponder(e);
}
void View::otherMouseDown(const Event& e) {
    passToNextResponder(e);
}
void View::otherMouseDragged(const Event& e) {
    passToNextResponder(e);
}
void View::otherMouseUp(const Event& e) {
    passToNextResponder(e);
}
// Moves, entries and exits stop here; they are never passed up.
void View::mouseMoved(const Event&) {}
void View::mouseEntered(const Event&) {}
void View::mouseExited(const Event&) {}
void View::scrollWheel(const Event& e) {
    passToNextResponder(e);
}
void View::magnify(const Event& e) {
    passToNextResponder(e);
}
void View::keyDown(const Event& e) {
    passToNextResponder(e);
}
void View::keyUp(const Event& e) {
    passToNextResponder(e);
}
void View::flagsChanged(const Event& e) {
    passToNextResponder(e);
}

// Routes by type to the overridable handler; a type not listed does nothing.
void View::dispatch(const Event& e) {
    switch (e.type) {
        case EventType::LeftMouseDown:
            mouseDown(e);
            break;
        case EventType::LeftMouseUp:
            mouseUp(e);
            break;
        case EventType::LeftMouseDragged:
            mouseDragged(e);
            break;
        case EventType::RightMouseDown:
            rightMouseDown(e);
            break;
        case EventType::RightMouseUp:
            rightMouseUp(e);
            break;
        case EventType::RightMouseDragged:
            rightMouseDragged(e);
            break;
        case EventType::OtherMouseDown:
            otherMouseDown(e);
            break;
        case EventType::OtherMouseUp:
            otherMouseUp(e);
            break;
        case EventType::OtherMouseDragged:
            otherMouseDragged(e);
            break;
        case EventType::MouseMoved:
            mouseMoved(e);
            break;
        case EventType::MouseEntered:
            mouseEntered(e);
            break;
        case EventType::MouseExited:
            mouseExited(e);
            break;
        case EventType::ScrollWheel:
            scrollWheel(e);
            break;
        case EventType::Magnify:
            magnify(e);
            break;
        case EventType::KeyDown:
            keyDown(e);
            break;
        case EventType::KeyUp:
            keyUp(e);
            break;
        case EventType::FlagsChanged:
            flagsChanged(e);
            break;
    }
}

bool View::makeFirstResponder() {
    // Refused when acceptsFirstResponder says no; otherwise the widget takes focus at once.
    if (!acceptsFirstResponder()) return false;
    d_->widget->setFocusPolicy(Qt::StrongFocus);
    d_->widget->setFocus(Qt::OtherFocusReason);
    return true;
}

bool View::isFirstResponder() const {
    return d_->widget->hasFocus();
}

void View::setIgnoresMouse(bool ignores) {
    // With the attribute set, Qt sends mouse events to whatever lies beneath the widget.
    d_->widget->setAttribute(Qt::WA_TransparentForMouseEvents, ignores);
}

// ---- Tracking and cursors ------------------------------------------------------------

int View::addTrackingArea(const Rect& rect, unsigned options, std::function<void(const Event&)> handler) {
    TrackingArea a;
    // Ids come from a per-view counter and are never reused, so trackPointer can find an area
    // again by id after handlers change the list.
    a.id = nextTrackingId_++;
    a.rect = rect;
    a.options = options;
    a.handler = std::move(handler);
    trackingAreas_.push_back(std::move(a));
    setTracked(this, true);
    return trackingAreas_.back().id;
}

void View::removeTrackingArea(int id) {
    std::erase_if(trackingAreas_, [&](auto& a) { return a.id == id; });
    // The view leaves the tracked list only when it has no areas, no cursor rects and no cursor.
    setTracked(this, !trackingAreas_.empty() || !d_->cursorRects.empty() || d_->cursor);
}

void View::removeAllTrackingAreas() {
    trackingAreas_.clear();
    setTracked(this, !d_->cursorRects.empty() || d_->cursor);
}

void View::setCursor(std::optional<Cursor> cursor) {
    d_->cursor = std::move(cursor);
    // Applied at once and kept as the fallback that trackPointer starts from.
    if (d_->cursor)
        d_->widget->setCursor(qt::toQCursor(*d_->cursor));
    else
        d_->widget->unsetCursor();
    setTracked(this, !trackingAreas_.empty() || !d_->cursorRects.empty() || d_->cursor);
}

void View::addCursorRect(const Rect& rect, const Cursor& cursor) {
    // Appended, so on overlap the rect added last wins.
    d_->cursorRects.emplace_back(rect, cursor);
    setTracked(this, true);
}

void View::resetCursorRects() {
    d_->cursorRects.clear();
    setTracked(this, !trackingAreas_.empty() || d_->cursor);
}

// ---- Drag and drop ---------------------------------------------------------------------

void View::registerForDraggedFilesAndImages(bool on) {
    d_->acceptsDrops = on;
    d_->widget->setAcceptDrops(on);
    // Enabling starts qt::watchDragTimes.
    if (on) qt::watchDragTimes();
}

bool View::beginDraggingFile(const std::string& path, const Image& dragImage, std::optional<Point> hotSpot) {
    auto* drag = new QDrag(d_->widget);
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    drag->setMimeData(mime);
    if (!dragImage.isNull()) {
        // The pixmap keeps the image's scale, so it shows at point size.
        QPixmap pm = QPixmap::fromImage(qt::wrap(dragImage).copy());
        pm.setDevicePixelRatio(dragImage.scale());
        drag->setPixmap(pm);
        // The hot spot defaults to the centre in points: a 64×64-pixel image at scale 2 gives (16,
        // 16).
        Point at = hotSpot.value_or(
            Point{pm.width() / pm.devicePixelRatio() / 2, pm.height() / pm.devicePixelRatio() / 2});
        drag->setHotSpot(QPoint(int(std::lround(at.x)), int(std::lround(at.y))));
    }
    // The toolkit runs the drag in a loop of its own until the drop.
    const SynchronousWait dragging;
    // exec returns only after the drop or cancel. The result is true for any outcome other than
    // IgnoreAction.
    Qt::DropAction result = drag->exec(Qt::CopyAction);
    return result != Qt::IgnoreAction;
}

Image View::snapshot(double scale) const {
    QWidget* w = d_->widget;
    // The size is rounded up: a widget 101 wide at scale 1.5 gives 152 pixels. A zero-sized widget
    // makes a null image, and an empty Image is returned.
    QImage img(int(std::ceil(w->width() * scale)), int(std::ceil(w->height() * scale)),
               QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return {};
    img.setDevicePixelRatio(scale);
    img.fill(Qt::transparent);
    // Rendered onto transparency, with child widgets, so subviews appear in the snapshot.
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return qt::toImage(img, scale);
}

}  // namespace kit
