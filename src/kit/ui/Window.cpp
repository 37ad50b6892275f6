/*
 * Presents a Qt top-level widget as a toolkit window. The window keeps its style, level, geometry,
 * content view and an optional menu bar that mirrors a Menu, and it forwards the widget's resize,
 * move, close, activation, full-screen and key events to a weakly held delegate through notify.
 * Frames pass through Displays::toWindowServer and fromWindowServer, while content coordinates run
 * y-up from the content's bottom-left corner. Every change of style, level or mouse handling goes
 * through applyFlags, which rebuilds the native window but keeps its geometry and visibility. The
 * widget holds a back pointer that the destructor clears, so handlers, timers and callbacks that
 * run later find it null and return.
 */
#include "kit/ui/Window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>
#include <QWindow>
#include <cmath>
#include <cstdio>

#include "kit/base/qt/QtConvert.h"
#include "kit/ui/Application.h"
#include "kit/ui/Menu.h"
#include "kit/ui/View.h"
#include "kit/ui/qt/ApplicationPrivate.h"
#include "kit/ui/qt/EventPrivate.h"
#include "kit/ui/qt/MenuPrivate.h"
#include "kit/ui/qt/ViewPrivate.h"
#include "kit/ui/qt/WindowPrivate.h"

namespace kit {

struct Window::Private {
    // Not owned by a smart pointer: the destructor hides it and hands it to deleteLater.
    qt::WindowWidget* widget = nullptr;
    // Owned here so that resetting it stops a running frame animation whose callback captures the
    // Window.
    std::unique_ptr<QVariantAnimation> frameAnimation;
    QMenuBar* menuBar = nullptr;  // a child of the widget
    // Set while resizeEvent corrects the height, so the resize it triggers is not checked again.
    bool adjustingAspect = false;
};

namespace {

using qt::roundi;
using qt::toQColor;

// Decoration sizes the window manager adds around the content. A frame is
// never smaller than what it holds: the toolkit works its margins out from
// the manager's frame as it finds it, and a frame just made (1x1 until the
// manager sizes it, which a busy machine lets one see) would give a window
// 960 wide a frame 1 wide, and the next frame set through it 959 too wide.
QMargins frameMargins(QWidget* w) {
    // Each margin is the frame's overhang past the client area, for example 100 - 96 = 4 on the
    // left. It is clamped at zero for a frame smaller than its content.
    QRect f = w->frameGeometry(), g = w->geometry();
    return {std::max(0, g.left() - f.left()), std::max(0, g.top() - f.top()),
            std::max(0, f.right() - g.right()), std::max(0, f.bottom() - g.bottom())};
}

}  // namespace

// ---- WindowWidget -----------------------------------------------------------------

namespace qt {

WindowWidget::WindowWidget(Window* w) : window(w) {
    // Lets the bare window take focus when no view has it, so keys still reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
}

void WindowWidget::paintEvent(QPaintEvent*) {
    // window is null once the Window is destroyed and the widget is waiting for deleteLater.
    if (!window) return;
    QPainter p(this);
    // Source mode writes the colour's alpha as it is instead of blending it, so a translucent
    // background really shows through.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), toQColor(window->isOpaque() ? window->backgroundColor().withAlpha(1)
                                                   : window->backgroundColor()));
}

void WindowWidget::resizeEvent(QResizeEvent*) {
    if (!window) return;
    // X11 aspect hints are not honoured by every window manager; the
    // resize is corrected after the fact instead. A pixel off is a manager's
    // own rounding of the same proportions: correcting it would fight a
    // resize the manager is still carrying out.
    Size aspect = window->aspectRatio();
    if (!aspect.isEmpty() && !window->impl().adjustingAspect) {
        // Example: width 960 with aspect 16:9 gives 960 * 9 / 16 = 540. A height of 542 is 2 off
        // and gets corrected, while 541 is left alone.
        int want = int(std::lround(width() * aspect.height / aspect.width));
        if (std::abs(want - height()) > 1) {
            // Rare (a manager that ignores the proportions), and told: a
            // window found out of place can be traced to here.
            std::fprintf(stderr, "kit: window '%s' made %dx%d at %d,%d; kept in proportion at %dx%d\n",
                         qPrintable(windowTitle()), width(), height(), x(), y(), width(), want);
            window->impl().adjustingAspect = true;
            resize(width(), want);
            // The toolkit writes the size hints anew for a resize, without the proportions.
            setAspectHint(this, aspect);
            window->impl().adjustingAspect = false;
            // Layout and the delegate call are left to the resize event of the corrected size.
            return;
        }
    }
    // Content is laid out before the delegate hears of the resize, so the delegate sees the final
    // view sizes.
    window->layoutContent();
    window->notify([this](WindowDelegate& d) { d.windowDidResize(*window); });
}

void WindowWidget::moveEvent(QMoveEvent*) {
    if (window) window->notify([this](WindowDelegate& d) { d.windowDidMove(*window); });
}

void WindowWidget::closeEvent(QCloseEvent* e) {
    if (!window) return;
    // Window::close sets closingByProgram after it has already notified windowWillClose. A user
    // close or performClose leaves it false, so the delegate may veto it.
    if (!closingByProgram) {
        auto d = window->delegate();
        // With no delegate the close always goes ahead.
        if (d && !d->windowShouldClose(*window)) {
            e->ignore();
            return;
        }
        window->notify([this](WindowDelegate& d) { d.windowWillClose(*window); });
    }
    // Closing hides: the owner decides when the window object goes.
    e->accept();
}

void WindowWidget::changeEvent(QEvent* e) {
    if (window && e->type() == QEvent::ActivationChange) {
        // Read once when the event arrives and captured by value for the delegate call.
        bool key = isActiveWindow();
        window->notify([this, key](WindowDelegate& d) {
            if (key)
                d.windowDidBecomeKey(*window);
            else
                d.windowDidResignKey(*window);
        });
    }
    if (window && e->type() == QEvent::WindowStateChange) {
        // Only a change of the full-screen bit is reported, so other state changes such as
        // minimising send nothing.
        bool was = static_cast<QWindowStateChangeEvent*>(e)->oldState() & Qt::WindowFullScreen;
        bool now = windowState() & Qt::WindowFullScreen;
        if (was != now)
            window->notify([this, now](WindowDelegate& d) {
                if (now)
                    d.windowDidEnterFullScreen(*window);
                else
                    d.windowDidExitFullScreen(*window);
            });
    }
    QWidget::changeEvent(e);
}

void WindowWidget::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Window-manager states can only be asked for once the window is mapped.
    QPointer<WindowWidget> self(this);
    // Runs after every show. The QPointer becomes null if the widget is deleted within the 30 ms,
    // and window is null if the Window has gone.
    QTimer::singleShot(30, this, [self] {
        if (!self || !self->window) return;
        applyTaskbarPresence(self);
        if (self->window->isSticky()) setOnAllDesktops(self, true);
        if (!self->window->aspectRatio().isEmpty()) setAspectHint(self, self->window->aspectRatio());
        if (self->window->styleMask() & WindowStyle::Utility)
            setNetWmState(self, "_NET_WM_STATE_SKIP_TASKBAR", true);
    });
}

// Keys that reach the window itself (no focused view) go to its content view.
void WindowWidget::keyPressEvent(QKeyEvent* e) {
    // Accepted before any check, so even keys that are dropped do not travel on to a parent.
    e->accept();
    if (!window) return;
    // keyEvent can return nothing for a key it does not translate, and that key is dropped.
    auto ev = keyEvent(*e);
    if (!ev) return;
    ev->window = window;
    // The focused view gets the key first, and the content view gets it when no view has focus.
    auto deliver = [](Window* w, const Event& k) {
        if (View* fr = w->firstResponder())
            fr->dispatch(k);
        else if (auto& content = w->contentView())
            content->dispatch(k);
    };
    if (ev->type == EventType::KeyUp) {
        QPointer<WindowWidget> self(this);
        // The release is passed to holdKeyRelease, which hands it back later. The callback
        // therefore checks again that the widget and its window still exist.
        holdKeyRelease(this, *ev, [self, deliver](const Event& up) {
            if (self && self->window) deliver(self->window, up);
        });
        return;
    }
    // pressRepeats decides whether this key-down is marked as an auto-repeat.
    if (ev->type == EventType::KeyDown && pressRepeats(ev->keyCode)) ev->isARepeat = true;
    deliver(window, *ev);
}

void WindowWidget::keyReleaseEvent(QKeyEvent* e) {
    // Releases use the same path, where keyEvent turns them into KeyUp events.
    keyPressEvent(e);
}

QWidget* windowWidget(const Window& window) {
    return window.impl().widget;
}

Window* windowOf(QWidget* widget) {
    // Goes up to the widget's top-level and yields null for top-levels that are not a
    // WindowWidget.
    auto* w = dynamic_cast<WindowWidget*>(widget ? widget->window() : nullptr);
    return w ? w->window : nullptr;
}

}  // namespace qt

// ---- Window ---------------------------------------------------------------------------

Window::Window(const Rect& contentRect, unsigned styleMask)
    : d_(std::make_unique<Private>()), style_(styleMask) {
    d_->widget = new qt::WindowWidget(this);
    // Closing must only hide the widget, because the Window decides when the widget is deleted.
    d_->widget->setAttribute(Qt::WA_DeleteOnClose, false);
    // contentRect sets the client geometry, without decorations, in window-server coordinates.
    Rect server = Displays::toWindowServer(contentRect);
    d_->widget->setGeometry(roundi(server.x()), roundi(server.y()), roundi(server.width()),
                            roundi(server.height()));
    applyFlags();  // keeps the geometry; a fixed-size window keeps this size
    // The content view starts at the origin with contentRect's size.
    setContentView(View::make({0, 0, contentRect.width(), contentRect.height()}));
    qt::registerWindow(this, d_->widget);
}

Window::~Window() {
    // Teardown order: unregister, stop the animation, drop the bar, detach the content widget so
    // it is not deleted with the window widget, then clear the back pointer.
    qt::unregisterWindow(this);
    d_->frameAnimation.reset();
    delete d_->menuBar;  // stops following the menu, which may outlive us
    if (content_) {
        content_->window_ = nullptr;
        qt::viewWidget(*content_)->setParent(nullptr);
    }
    d_->widget->window = nullptr;
    d_->widget->hide();
    d_->widget->deleteLater();  // may be inside one of its own handlers
}

void Window::notify(const std::function<void(WindowDelegate&)>& call) {
    // Does nothing when no delegate is set or the delegate has expired.
    if (auto d = delegate_.lock()) call(*d);
}

void Window::setStyleMask(unsigned mask) {
    style_ = mask;
    applyFlags();
}

void Window::applyFlags() {
    QWidget* w = d_->widget;
    bool visible = w->isVisible();
    // Both values are read before setWindowFlags, which hides the window, and are restored after
    // it.
    QRect geometry = w->geometry();  // new flags make a new native window of default size
    Qt::WindowFlags f = Qt::Window;
    // Utility replaces the plain window type with a tool window.
    if (style_ & WindowStyle::Utility) f = Qt::Tool;
    if (!(style_ & WindowStyle::Titled)) {
        f |= Qt::FramelessWindowHint;
    } else {
        // CustomizeWindowHint means only the buttons added below appear.
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
        if (style_ & WindowStyle::Closable) f |= Qt::WindowCloseButtonHint;
        if (style_ & WindowStyle::Miniaturizable) f |= Qt::WindowMinimizeButtonHint;
        if (style_ & WindowStyle::Resizable) f |= Qt::WindowMaximizeButtonHint;
    }
    if (level_ >= WindowLevel::Floating) f |= Qt::WindowStaysOnTopHint;
    // Pop-up and screen-saver windows are override-redirect: above every
    // managed window, never decorated, and not in the window list.
    if (level_ >= WindowLevel::PopUp) f |= Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint;
    if (ignoresMouse_) f |= Qt::WindowTransparentForInput;
    if (style_ & WindowStyle::NonactivatingPanel) f |= Qt::WindowDoesNotAcceptFocus;
    w->setWindowFlags(f);
    w->setAttribute(Qt::WA_ShowWithoutActivating, (style_ & WindowStyle::NonactivatingPanel) != 0);
    w->setGeometry(geometry);
    // A titled, non-resizable window is fixed at its current size. Any other window gets minSize_
    // and an unbounded maximum, which undoes an earlier fixed size.
    if (!(style_ & WindowStyle::Resizable) && (style_ & WindowStyle::Titled))
        w->setFixedSize(geometry.size());
    else {
        w->setMinimumSize(int(minSize_.width), int(minSize_.height));
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (visible) w->show();  // changing flags hides a window
}

void Window::setContentView(std::shared_ptr<View> view) {
    // The old view is unlinked, hidden and unparented so that it survives without this window, and
    // it is told that its window changed.
    if (content_) {
        content_->window_ = nullptr;
        QWidget* old = qt::viewWidget(*content_);
        old->hide();
        old->setParent(nullptr);
        content_->notifyWindowChanged();
    }
    content_ = std::move(view);
    // A null view leaves the window without content.
    if (!content_) return;
    if (content_->superview()) content_->removeFromSuperview();
    content_->window_ = this;
    QWidget* cw = qt::viewWidget(*content_);
    cw->setParent(d_->widget);
    layoutContent();
    // The widget becomes visible only if the view is not marked hidden.
    cw->setVisible(!content_->isHidden());
    content_->notifyWindowChanged();
}

void Window::setTitle(std::string title) {
    title_ = std::move(title);
    d_->widget->setWindowTitle(QString::fromStdString(title_));
}

Rect Window::frame() const {
    QWidget* w = d_->widget;
    // A visible window adds the decoration margins: client 100,100 960x540 with margins 4,30,4,4
    // gives 96,70 968x574. A hidden window reports its client geometry.
    QRect f = w->isVisible() ? w->geometry().marginsAdded(frameMargins(w)) : w->geometry();
    return Displays::fromWindowServer(Rect(f.x(), f.y(), f.width(), f.height()));
}

void Window::setFrame(const Rect& frame, bool animate) {
    // Any running animation is stopped first, so each call replaces the previous one.
    d_->frameAnimation.reset();
    // Only a visible window animates: 200 ms along InOutQuad in toolkit coordinates, and each step
    // calls applyFrame.
    if (animate && d_->widget->isVisible()) {
        auto* anim = new QVariantAnimation;
        d_->frameAnimation.reset(anim);
        Rect from = this->frame();
        anim->setStartValue(QRectF(from.x(), from.y(), from.width(), from.height()));
        anim->setEndValue(QRectF(frame.x(), frame.y(), frame.width(), frame.height()));
        anim->setDuration(200);
        anim->setEasingCurve(QEasingCurve::InOutQuad);
        QObject::connect(anim, &QVariantAnimation::valueChanged, [this](const QVariant& v) {
            QRectF r = v.toRectF();
            applyFrame(Rect(r.x(), r.y(), r.width(), r.height()));
        });
        anim->start();
        return;
    }
    applyFrame(frame);
}

void Window::applyFrame(const Rect& frame) {
    QWidget* w = d_->widget;
    QMargins m = w->isVisible() ? frameMargins(w) : QMargins();
    Rect server = Displays::toWindowServer(frame);
    // Margins are removed to get the client size, for example 968 - 4 - 4 = 960. The result is at
    // least 1.
    int cw = std::max(1, roundi(server.width()) - m.left() - m.right());
    int ch = std::max(1, roundi(server.height()) - m.top() - m.bottom());
    // Equal minimum and maximum mean a fixed size. That size is moved first, or resize would be
    // clamped to the old one.
    if (w->minimumSize() == w->maximumSize()) w->setFixedSize(cw, ch);
    w->resize(cw, ch);
    // move() places the frame's top-left corner, decorations included.
    w->move(roundi(server.x()), roundi(server.y()));
    // The aspect hint is written again after the resize.
    if (!aspect_.isEmpty()) qt::setAspectHint(w, aspect_);
    layoutContent();
}

void Window::setAspectRatio(Size ratio) {
    aspect_ = ratio;
    // The hint is written here, and resizeEvent also enforces the ratio when a manager ignores it.
    qt::setAspectHint(d_->widget, aspect_);
}

void Window::setFrameOrigin(Point origin) {
    // The frame keeps its size and moves only its origin.
    Rect f = frame();
    setFrame({origin, f.size});
}

int Window::menuBarHeight() const {
    // The bar's preferred height, or 0 when there is no bar.
    return d_->menuBar ? d_->menuBar->sizeHint().height() : 0;
}

void Window::layoutContent() {
    QWidget* w = d_->widget;
    int bar = menuBarHeight();
    if (d_->menuBar) d_->menuBar->setGeometry(0, 0, w->width(), bar);
    if (!content_) return;
    // The bar takes the top strip and the content fills the rest. For example, a 960x600 widget
    // with a 24-pixel bar gives content of 960x576 at y 24. The view's own frame starts at 0,0.
    int h = std::max(0, w->height() - bar);
    qt::viewWidget(*content_)->setGeometry(0, bar, w->width(), h);
    content_->setFrame({0, 0, double(w->width()), double(h)});
}

Size Window::contentSize() const {
    return {double(d_->widget->width()), double(std::max(0, d_->widget->height() - menuBarHeight()))};
}

namespace {

// Mirrors the items of the window's menu into its bar: each item with a
// submenu opens that menu, the others act at once. Titles, hidden and
// enabled states follow the items' actions by themselves; adding or
// removing items refills the bar.
class MenuBarMirror : public QObject {
public:
    // Parented to the bar, so it is deleted with the bar. The filter watches the source menu for
    // added and removed actions.
    MenuBarMirror(QMenuBar* bar, QMenu* source, std::function<void()> relayout)
        : QObject(bar), bar_(bar), source_(source), relayout_(std::move(relayout)) {
        source_->installEventFilter(this);
        fill();
    }
    ~MenuBarMirror() override {
        // source_ is a QPointer, so a menu deleted first is simply skipped here.
        if (source_) source_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::ActionAdded || e->type() == QEvent::ActionRemoved) {
            fill();
            relayout_();
        }
        // Returns false so the menu still handles its own events.
        return false;
    }

private:
    void fill() {
        bar_->clear();
        // The menu's own actions are added, not copies, which is why titles and states follow
        // them. Separators are skipped.
        for (QAction* a : source_->actions())
            if (!a->isSeparator()) bar_->addAction(a);
    }
    QMenuBar* bar_;
    QPointer<QMenu> source_;
    std::function<void()> relayout_;
};

}  // namespace

void Window::setMenuBar(std::shared_ptr<Menu> menu) {
    menuBarMenu_ = std::move(menu);
    // Deleting the old bar also deletes its mirror, which is the bar's child.
    delete d_->menuBar;
    d_->menuBar = nullptr;
    if (menuBarMenu_) {
        auto* bar = new QMenuBar(d_->widget);
        QPointer<qt::WindowWidget> widget(d_->widget);
        // The relayout callback holds only a QPointer and checks the back pointer, so it does
        // nothing once either is gone.
        new MenuBarMirror(bar, qt::qmenu(*menuBarMenu_), [widget] {
            if (widget && widget->window) widget->window->layoutContent();
        });
        bar->show();
        d_->menuBar = bar;
    }
    layoutContent();
}

void Window::setContentSize(Size size) {
    QWidget* w = d_->widget;
    // Keep the top-left corner where it is, as the y-up frame keeps its top edge.
    int bar = menuBarHeight();
    // The widget height includes the bar: content of 800x500 with a 24-pixel bar gives 800x524.
    if (w->minimumSize() == w->maximumSize()) w->setFixedSize(roundi(size.width), roundi(size.height) + bar);
    w->resize(roundi(size.width), roundi(size.height) + bar);
    layoutContent();
}

void Window::center() {
    Display d = screen();
    Rect f = frame();
    Rect v = d.visibleFrame;
    setFrameOrigin(
        {std::round(v.midX() - f.width() / 2), std::round(v.y() + (v.height() - f.height()) * 2 / 3)});
}

void Window::setMinSize(Size size) {
    minSize_ = size;
    d_->widget->setMinimumSize(roundi(size.width), roundi(size.height));
    // The aspect hint is written again after the size hints change.
    if (!aspect_.isEmpty()) qt::setAspectHint(d_->widget, aspect_);
}

Display Window::screen() const {
    QScreen* s = d_->widget->screen();
    // Matched by screen name, with the primary display as the fallback when there is no match or
    // no screen.
    for (auto& d : Displays::all())
        if (s && d.name == s->name().toStdString()) return d;
    return Displays::primary();
}

double Window::backingScaleFactor() const {
    // Rounded to a whole number, at least 1: a ratio of 1.25 gives 1 and 1.5 gives 2.
    return std::max(1.0, std::round(d_->widget->devicePixelRatioF()));
}

void Window::setLevel(int level) {
    // An unchanged level skips rebuilding the native window.
    if (level_ == level) return;
    level_ = level;
    applyFlags();
}

void Window::setSticky(bool sticky) {
    sticky_ = sticky;
    qt::setOnAllDesktops(d_->widget, sticky);
}

void Window::setIgnoresMouseEvents(bool ignores) {
    // An unchanged setting skips rebuilding the native window.
    if (ignoresMouse_ == ignores) return;
    ignoresMouse_ = ignores;
    applyFlags();
}

void Window::setOpaque(bool opaque) {
    opaque_ = opaque;
    // A translucent window needs an ARGB visual, chosen when the native
    // window is made; recreate it if it exists already.
    QWidget* w = d_->widget;
    // opaque_ is stored even when the attribute already matches and nothing is rebuilt.
    if (w->testAttribute(Qt::WA_TranslucentBackground) == !opaque) return;
    bool visible = w->isVisible();
    // The native window is dropped so that the next show creates one with the new attributes.
    if (w->windowHandle()) d_->widget->dropNativeWindow();
    w->setAttribute(Qt::WA_TranslucentBackground, !opaque);
    w->setAttribute(Qt::WA_NoSystemBackground, !opaque);
    if (visible) w->show();
}

void Window::setShape(const std::vector<Rect>& parts) {
    QWidget* w = d_->widget;
    // An empty list removes the mask, so the window becomes rectangular again.
    if (parts.empty()) {
        w->clearMask();
        return;
    }
    QRegion region;
    int h = w->height();
    for (const Rect& r : parts) {
        Rect s = r.standardized().integral();
        // Each rectangle is flipped from y-up: with height 600, a rectangle at y 0 and 10 high
        // becomes a rectangle whose top is at 590.
        region += QRect(int(s.x()), h - int(s.y()) - int(s.height()), int(s.width()), int(s.height()));
    }
    w->setMask(region);
}

std::vector<Rect> Window::roundedShape(const Rect& r, double radius) {
    std::vector<Rect> rows;
    // One-pixel rows are made for n = ceil(radius) rows at the top and at the bottom, each inset
    // by the circle at the row's centre. With radius 4, row 0 has dy 3.5 and inset round(4 - 1.94)
    // = 2, and row 3 has inset 0.
    const int n = int(std::ceil(radius));
    for (int i = 0; i < n; ++i) {
        const double dy = radius - i - 0.5;
        const double inset = std::round(radius - std::sqrt(std::max(0.0, radius * radius - dy * dy)));
        rows.push_back({r.minX() + inset, r.minY() + i, r.width() - 2 * inset, 1});
        rows.push_back({r.minX() + inset, r.maxY() - i - 1, r.width() - 2 * inset, 1});
    }
    // A single rectangle covers the height that is left between the rounded rows.
    rows.push_back({r.minX(), r.minY() + n, r.width(), r.height() - 2 * n});
    return rows;
}

Color Window::backgroundColor() const {
    if (background_) return *background_;
    // Without an explicit colour, the palette's window colour is used with full alpha.
    QColor c = d_->widget->palette().color(QPalette::Window);
    return {c.redF(), c.greenF(), c.blueF(), 1};
}

void Window::setBackgroundColor(Color color) {
    background_ = color;
    d_->widget->update();
}

void Window::setAlphaValue(double alpha) {
    // Out-of-range values are clamped, so 1.5 becomes 1.
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    d_->widget->setWindowOpacity(alpha_);
}

void Window::orderFront() {
    QWidget* w = d_->widget;
    // The window is shown without taking activation. The old setting comes back afterwards, except
    // for non-activating panels, which keep it.
    bool was = w->testAttribute(Qt::WA_ShowWithoutActivating);
    w->setAttribute(Qt::WA_ShowWithoutActivating, true);
    w->show();
    w->raise();
    if (!(style_ & WindowStyle::NonactivatingPanel)) w->setAttribute(Qt::WA_ShowWithoutActivating, was);
}

void Window::makeKeyAndOrderFront() {
    QWidget* w = d_->widget;
    w->show();
    w->raise();
    makeKey();
}

void Window::makeKey() {
    // Windows that cannot become key are shown but never activated.
    if (!canBecomeKeyWindow()) return;
    d_->widget->activateWindow();
}

void Window::orderOut() {
    d_->widget->hide();
}

void Window::requestActivation() {
    qt::requestActivation(d_->widget);
}

void Window::beginUserResize(unsigned edges) {
    Qt::Edges e;
    if (edges & Left) e |= Qt::LeftEdge;
    if (edges & Right) e |= Qt::RightEdge;
    if (edges & Top) e |= Qt::TopEdge;
    if (edges & Bottom) e |= Qt::BottomEdge;
    // With no edges nothing happens, and without a native handle there is nothing to resize.
    if (!e) return;
    if (QWindow* handle = d_->widget->windowHandle()) handle->startSystemResize(e);
}

void Window::requestUserAttention() {
    // A duration of 0 keeps the alert until the window is activated.
    QApplication::alert(d_->widget, 0);
}

void Window::close() {
    // A hidden window is not closed again and the delegate is not notified.
    if (!d_->widget->isVisible()) return;
    notify([this](WindowDelegate& d) { d.windowWillClose(*this); });
    // The flag makes closeEvent skip the delegate's veto and avoid a second windowWillClose.
    d_->widget->closingByProgram = true;
    d_->widget->close();
    d_->widget->closingByProgram = false;
}

void Window::performClose() {
    // Goes through closeEvent as a user close, so the delegate can refuse it.
    d_->widget->close();
}

bool Window::isVisible() const {
    return d_->widget->isVisible();
}
bool Window::isKeyWindow() const {
    return d_->widget->isActiveWindow();
}

void Window::toggleFullScreen() {
    QWidget* w = d_->widget;
    // Flips only the full-screen bit, and changeEvent reports the change.
    w->setWindowState(w->windowState() ^ Qt::WindowFullScreen);
}

bool Window::isFullScreen() const {
    return d_->widget->isFullScreen();
}

uint32_t Window::windowNumber() const {
    // 0 when there is no native window yet, since winId would create one.
    return d_->widget->windowHandle() ? uint32_t(d_->widget->winId()) : 0;
}

View* Window::firstResponder() const {
    return qt::viewOf(d_->widget->focusWidget());
}

bool Window::makeFirstResponder(View* view) {
    if (!view) {
        // A null view moves focus to the window widget itself, so keys reach keyPressEvent.
        if (QWidget* f = d_->widget->focusWidget()) f->clearFocus();
        d_->widget->setFocus();
        return true;
    }
    // A view belonging to another window is refused.
    if (view->window() != this) return false;
    return view->makeFirstResponder();
}

// The content's bottom-left corner on screen: the window's own (a menu bar
// sits at the top).
static Point contentOrigin(QWidget* w) {
    // The widget's bottom-left corner in global coordinates. The menu bar sits at the top, so this
    // is also the content's corner.
    QPoint g = w->mapToGlobal(QPoint(0, w->height()));
    return Displays::fromWindowServer(Point{double(g.x()), double(g.y())});
}

Point Window::convertToScreen(Point p) const {
    Point o = contentOrigin(d_->widget);
    // Screen and content coordinates are both y-up, so converting only adds or subtracts the
    // origin.
    return {o.x + p.x, o.y + p.y};
}

Point Window::convertFromScreen(Point p) const {
    Point o = contentOrigin(d_->widget);
    return {p.x - o.x, p.y - o.y};
}

}  // namespace kit
