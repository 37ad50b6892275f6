// Views: y-up placement, flipping, conversions, autoresizing, the responder
// chain, tracking areas, click counts and layer painting, with synthetic Qt
// events on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <chrono>
#include <thread>

#include "kit/ui/View.h"
#include "kit/ui/Window.h"
#include "kit/ui/qt/EventPrivate.h"
#include "kit/ui/qt/ViewPrivate.h"
#include "support/EventLoopWait.h"

using namespace kit;

namespace {

// A view that keeps, in arrival order, every event its overridden handlers receive and every drag
// description it is shown. Tests read these lists to see what reached the view and in which
// coordinates. With passOn set, each event is also handed up the responder chain, so one test can
// watch both this view and its window receive it.
class Recorder : public View {
public:
    using View::View;
    std::vector<Event> events;
    // The answer acceptsFirstResponder gives. It is false by default, so a Recorder takes keys
    // only in tests that set it.
    bool firstResponder = false;
    // When set, record forwards the event after keeping it. A Recorder used as a superview then
    // shows that the event climbed through it on its way to the window.
    bool passOn = false;
    void record(const Event& e) {
        events.push_back(e);
        if (passOn) passToNextResponder(e);
    }
    // Each handler only records. keyUp is not overridden here, so tests that need releases derive
    // from Recorder and add it.
    void mouseDown(const Event& e) override { record(e); }
    void mouseDragged(const Event& e) override { record(e); }
    void mouseUp(const Event& e) override { record(e); }
    void rightMouseDown(const Event& e) override { record(e); }
    void mouseEntered(const Event& e) override { record(e); }
    void mouseExited(const Event& e) override { record(e); }
    void mouseMoved(const Event& e) override { record(e); }
    void keyDown(const Event& e) override { record(e); }
    bool acceptsFirstResponder() const override { return firstResponder; }
    // Accepts an entering drag only when it offers at least one local file path and did not start
    // in this application. The returned value is what the drop-enter event's acceptance follows.
    bool draggingEntered(const DraggingInfo& info) override {
        drops.push_back(info);
        return !info.filePaths.empty() && !info.fromThisApplication;
    }
    // Always accepts, so a drop that reaches the view is reported as accepted. The entering info
    // sits at drops[0] and the drop's at drops[1], which dragged relies on.
    bool performDragOperation(const DraggingInfo& info) override {
        drops.push_back(info);
        return true;
    }
    std::vector<DraggingInfo> drops;
};

// A window that keeps the key and mouse events arriving at the end of the responder chain, after
// no view handled them.
class RecordingWindow : public Window {
public:
    using Window::Window;
    std::vector<Event> keys, mice;
    void keyDown(const Event& e) override { keys.push_back(e); }
    void mouseEvent(const Event& e) override { mice.push_back(e); }
};

// Sends a synthetic mouse event at a widget-local, y-down Qt position. A release reports no
// buttons held, while any other type reports the given button as held; a move with the left button
// therefore reads as a drag.
void send(QWidget* w, QEvent::Type type, QPointF local, Qt::MouseButton button,
          Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, local, w->mapToGlobal(local), button, held, mods);
    QApplication::sendEvent(w, &e);
}

// The Qt widget backing a view, so tests can compare its geometry or send it events.
QWidget* widget(const View& v) {
    return qt::viewWidget(v);
}

}  // namespace

TEST(ViewGeometry, YUpFramesPlaceWidgetsFromTheBottom) {
    auto root = View::make({0, 0, 200, 100});
    auto child = View::make({10, 20, 50, 30});
    root->addSubview(child);
    // Qt's top edge is the superview height less the child's y and height: 100 - 20 - 30 = 50.
    // After the superview grows to 300 tall, the same sum gives 250, as the last check expects.
    EXPECT_EQ(widget(*child)->geometry(), QRect(10, 100 - 20 - 30, 50, 30));
    root->setFlipped(true);
    EXPECT_EQ(widget(*child)->geometry(), QRect(10, 20, 50, 30)) << "flipped superview: y down";
    root->setFlipped(false);
    root->setFrameSize({200, 300});
    EXPECT_EQ(widget(*child)->geometry().y(), 300 - 20 - 30) << "bottom margin kept when the superview grows";
}

TEST(ViewGeometry, ConversionsBetweenViewsWindowAndFlippedViews) {
    auto root = View::make({0, 0, 300, 200});
    auto a = View::make({100, 50, 100, 100});
    auto b = View::make({10, 10, 40, 40});
    root->addSubview(a);
    a->addSubview(b);
    // Passing nullptr converts to window terms by adding each frame origin on the way up: (5 + 10
    // + 100, 5 + 10 + 50) = (115, 65).
    EXPECT_EQ(b->convert(Point{5, 5}, nullptr), (Point{115, 65}));
    EXPECT_EQ(b->convertFrom(Point{115, 65}, nullptr), (Point{5, 5}));
    EXPECT_EQ(b->convert(Point{0, 0}, a.get()), (Point{10, 10}));
    a->setFlipped(true);
    // b now sits 10 below a's top: its bottom-left is at y = 100 - 10 - 40 = 50 in a's y-up terms.
    EXPECT_EQ(b->convert(Point{0, 0}, nullptr), (Point{110, 50 + 50}));
    // A conversion to the window and back gives the starting point again, even with a flipped view
    // between b and the window.
    EXPECT_EQ(b->convertFrom(b->convert(Point{3, 7}, nullptr), nullptr), (Point{3, 7}));
    // A rectangle keeps its 10 by 10 size. Only its origin moves, to (100 + 10, 50 + 50) in root's
    // terms.
    Rect r = b->convert(Rect(0, 0, 10, 10), root.get());
    EXPECT_EQ(r, Rect(110, 100, 10, 10));
}

TEST(ViewGeometry, AutoresizingFollowsTheSuperview) {
    auto root = View::make({0, 0, 200, 100});
    auto fill = View::make({10, 10, 180, 80});
    fill->setAutoresizingMask(Autoresizing::WidthSizable | Autoresizing::HeightSizable);
    auto topRight = View::make({170, 70, 20, 20});
    topRight->setAutoresizingMask(Autoresizing::MinXMargin | Autoresizing::MinYMargin);
    root->addSubview(fill);
    root->addSubview(topRight);
    // The superview grows by 100 in width and 50 in height. The sizable view takes all of it,
    // becoming 180 + 100 = 280 wide and 80 + 50 = 130 tall at the same origin. The view with
    // flexible minimum margins keeps its size and moves: 170 + 100 = 270 and 70 + 50 = 120.
    root->setFrameSize({300, 150});
    EXPECT_EQ(fill->frame(), Rect(10, 10, 280, 130));
    EXPECT_EQ(topRight->frame(), Rect(270, 120, 20, 20));
}

TEST(ViewEvents, ClicksArriveYUpWithCountsAndDragsStayWithTheView) {
    Window win({100, 100, 200, 100}, WindowStyle::Borderless);
    auto v = std::make_shared<Recorder>(Rect{20, 10, 100, 50});
    win.contentView()->addSubview(v);
    QWidget* w = widget(*v);
    // Press, release and press again in quick succession: the second press counts as the second
    // click of a double click.
    send(w, QEvent::MouseButtonPress, {5, 45}, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, {5, 45}, Qt::LeftButton);
    send(w, QEvent::MouseButtonPress, {5, 45}, Qt::LeftButton);
    // A move with the left button held goes to the view that took the press, as a drag.
    send(w, QEvent::MouseMove, {30, 40}, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, {30, 40}, Qt::LeftButton);
    ASSERT_EQ(v->events.size(), 5u);
    EXPECT_EQ(v->events[0].type, EventType::LeftMouseDown);
    EXPECT_EQ(v->events[0].locationInWindow, (Point{25, 15}))
        << "widget (5,45) is 5 up from the view's bottom";
    EXPECT_EQ(v->events[0].clickCount, 1);
    EXPECT_EQ(v->events[0].window, &win);
    EXPECT_EQ(v->events[2].clickCount, 2);
    EXPECT_EQ(v->events[1].clickCount, 1);
    EXPECT_EQ(v->events[3].type, EventType::LeftMouseDragged);
    EXPECT_EQ(v->events[4].type, EventType::LeftMouseUp);
    EXPECT_EQ(v->events[4].clickCount, 2) << "the release of a double click carries its count";
    // The drag was sent at widget (30, 40). In the 50-tall view that becomes y-up (30, 50 - 40) =
    // (30, 10).
    EXPECT_EQ(v->convertFrom(v->events[3].locationInWindow, nullptr), (Point{30, 10}));
}

TEST(ViewEvents, UnhandledEventsClimbToTheSuperviewAndWindow) {
    RecordingWindow win({0, 0, 200, 100}, WindowStyle::Titled);
    auto outer = std::make_shared<Recorder>(Rect{0, 0, 200, 100});
    outer->passOn = true;
    auto inner = View::make({10, 10, 50, 50});  // handles nothing itself
    win.contentView()->addSubview(outer);
    outer->addSubview(inner);
    // inner is a plain View, so the press passes to outer. outer records it and passes it on to
    // the window, giving one event in each list.
    send(widget(*inner), QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton);
    ASSERT_EQ(outer->events.size(), 1u);
    EXPECT_EQ(win.mice.size(), 1u);
    // Qt's Control modifier has to arrive as the Command flag. The press goes to inner, climbs
    // through outer and ends at the window's keyDown.
    QKeyEvent k(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, 52, 0, 0, "z");
    QApplication::sendEvent(widget(*inner), &k);
    ASSERT_EQ(win.keys.size(), 1u);
    EXPECT_EQ(win.keys[0].keyCode, KeyCode::Z);
    EXPECT_TRUE(win.keys[0].has(ModifierFlag::Command));
}

TEST(ViewEvents, TrackingAreasSendEnterMoveAndExit) {
    Window win({0, 0, 200, 100}, WindowStyle::Borderless);
    auto v = std::make_shared<Recorder>(Rect{0, 0, 200, 100});
    win.contentView()->addSubview(v);
    win.orderFront();
    // The area covers only the left half of the 200-wide view. Widget x = 150 lies outside it and
    // x = 50 or 60 inside.
    v->addTrackingArea({0, 0, 100, 100}, TrackingOption::MouseEnteredAndExited | TrackingOption::MouseMoved |
                                             TrackingOption::ActiveAlways);
    QWidget* w = widget(*v);
    send(w, QEvent::MouseMove, {150, 50}, Qt::NoButton);  // outside the area
    EXPECT_TRUE(v->events.empty());
    // The first move inside the area reports only MouseEntered, and the next one MouseMoved. That
    // is why three moves in, in, out give exactly three events.
    send(w, QEvent::MouseMove, {50, 50}, Qt::NoButton);
    send(w, QEvent::MouseMove, {60, 50}, Qt::NoButton);
    send(w, QEvent::MouseMove, {150, 50}, Qt::NoButton);
    ASSERT_EQ(v->events.size(), 3u);
    EXPECT_EQ(v->events[0].type, EventType::MouseEntered);
    EXPECT_EQ(v->events[1].type, EventType::MouseMoved);
    EXPECT_EQ(v->events[2].type, EventType::MouseExited);
    // Re-entering gives the fourth event, MouseEntered. A Leave sent to the content view then ends
    // it with the fifth.
    send(w, QEvent::MouseMove, {50, 50}, Qt::NoButton);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget(*win.contentView()), &leave);
    ASSERT_EQ(v->events.size(), 5u);
    EXPECT_EQ(v->events[4].type, EventType::MouseExited) << "leaving the window exits every area";
    win.orderOut();
}

TEST(ViewEvents, FirstResponderGetsKeys) {
    Window win({0, 0, 200, 100}, WindowStyle::Titled);
    auto v = std::make_shared<Recorder>(Rect{0, 0, 50, 50});
    v->firstResponder = true;
    win.contentView()->addSubview(v);
    win.makeKeyAndOrderFront();
    // This succeeds only because firstResponder makes acceptsFirstResponder true. Turning the
    // event loop afterwards lets the widget focus settle before the window is asked which
    // responder it holds.
    ASSERT_TRUE(win.makeFirstResponder(v.get()));
    QApplication::processEvents();
    EXPECT_EQ(win.firstResponder(), v.get());
    QKeyEvent k(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 9, 0, 0, QString(QChar(27)));
    QApplication::sendEvent(qt::viewWidget(*v), &k);
    ASSERT_EQ(v->events.size(), 1u);
    EXPECT_EQ(v->events[0].keyCode, KeyCode::Escape);
    win.orderOut();
}

TEST(ViewDrops, FilesAreOfferedAndOurOwnDragsCanBeRefused) {
    auto v = std::make_shared<Recorder>(Rect{0, 0, 100, 100});
    v->registerForDraggedFilesAndImages(true);
    QMimeData mime;
    // One local file URL and one web URL. The file goes to filePaths and the other to urls, each
    // list holding only its own kind.
    mime.setUrls({QUrl::fromLocalFile("/tmp/a.png"), QUrl("https://example.org/x")});
    QDragEnterEvent enter(QPoint(10, 90), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget(*v), &enter);
    EXPECT_TRUE(enter.isAccepted());
    ASSERT_EQ(v->drops.size(), 1u);
    EXPECT_EQ(v->drops[0].filePaths, std::vector<std::string>{"/tmp/a.png"});
    EXPECT_EQ(v->drops[0].urls, std::vector<std::string>{"https://example.org/x"});
    // Qt's (10, 90) in the 100-tall view is y-up (10, 100 - 90) = (10, 10).
    EXPECT_EQ(v->drops[0].location, (Point{10, 10}));
    EXPECT_FALSE(v->drops[0].fromThisApplication);
    QDropEvent drop(QPointF(10, 90), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget(*v), &drop);
    // Accepted because the Recorder's performDragOperation always returns true.
    EXPECT_TRUE(drop.isAccepted());
}

// Another program's list of places, handed over as the X server hands it:
// bytes, counted each time the view fetches them.
class OfferedList : public QMimeData {
public:
    explicit OfferedList(QByteArray list) : list_(std::move(list)) {}
    QStringList formats() const override { return {"text/uri-list"}; }
    bool hasFormat(const QString& type) const override { return type == "text/uri-list"; }
    // Mutable because retrieveData is const. It counts each time the list is fetched, so a test
    // can see whether the drop fetched it again.
    mutable int fetched = 0;

protected:
    // Only the uri-list type yields data. Any other type returns an empty value without being
    // counted.
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (type != "text/uri-list") return {};
        ++fetched;
        return list_;
    }

private:
    QByteArray list_;
};

// What the view was told of a drag of `list` entering and dropped.
std::pair<DraggingInfo, DraggingInfo> dragged(const OfferedList& mime) {
    auto v = std::make_shared<Recorder>(Rect{0, 0, 100, 100});
    v->registerForDraggedFilesAndImages(true);
    QDragEnterEvent enter(QPoint(10, 90), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget(*v), &enter);
    QDropEvent drop(QPointF(20, 80), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The drop is sent only after an accepted enter, as a real drag would behave. The loop below
    // pads drops with empty infos, so a refused enter or an unrecorded drop still returns two
    // values, with no file paths in them.
    if (enter.isAccepted()) QApplication::sendEvent(widget(*v), &drop);
    while (v->drops.size() < 2) v->drops.emplace_back();
    return {v->drops[0], v->drops[1]};
}

// A folder's worth of files dragged from a file manager: the view takes the
// first, and the other 349,999 are not converted, nor the list fetched again
// at the drop (it held the main thread 5.5 s and added 130 MB).
TEST(ViewDrops, OnlyTheHeadOfALongListIsRead) {
    QByteArray list;
    for (int i = 0; i < 350000; ++i) list += "file:///tmp/many/picture-" + QByteArray::number(i) + ".png\r\n";
    OfferedList mime(list);
    const auto [entered, dropped] = dragged(mime);
    ASSERT_FALSE(entered.filePaths.empty());
    EXPECT_EQ(entered.filePaths.front(), "/tmp/many/picture-0.png");
    // The view keeps a bounded head of the list, at most 16 paths here, and the first entry must
    // still be converted correctly.
    EXPECT_LE(entered.filePaths.size(), 16u);
    EXPECT_EQ(dropped.filePaths, entered.filePaths);
    EXPECT_EQ(dropped.location, (Point{20, 20}));
    // One fetch in all: the drop reuses what the enter read instead of asking the other program
    // again.
    EXPECT_EQ(mime.fetched, 1);
}

// Lists as writers end them, and one whose first entry runs past what is
// read: no place is made of the part read.
TEST(ViewDrops, ListsAreReadByTheirLines) {
    // The cases: a comment line starting with '#' is skipped, %20 is decoded and the web URL left
    // out of the files. Next come an 18-byte list whose last byte is a NUL after the 17-character
    // URL, then lines ended by a bare LF with the final one unterminated. Last is a first entry
    // far longer than what is read, which yields no path, and the entry after it is not reached
    // either.
    const struct {
        QByteArray list;
        std::vector<std::string> files;
    } cases[] = {
        {"# from a file manager\r\nfile:///tmp/a%20b.png\r\nhttps://example.org/x\r\n", {"/tmp/a b.png"}},
        {QByteArray("file:///tmp/a.png\0", 18), {"/tmp/a.png"}},
        {"file:///tmp/a.png\nfile:///tmp/b.png", {"/tmp/a.png", "/tmp/b.png"}},
        {"file:///tmp/" + QByteArray(100000, 'x') + ".png\r\nfile:///tmp/a.png\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list.left(40).toStdString());
        OfferedList mime(c.list);
        const std::vector<std::string> files = dragged(mime).first.filePaths;
        // Compared with == so that a failure prints only a count and the first 40 characters,
        // never a path that can run to 100,000 characters.
        EXPECT_TRUE(files == c.files)
            << files.size() << " files, the first " << (files.empty() ? "" : files.front().substr(0, 40));
    }
}

TEST(ViewPainting, TheLayerTreeIsDrawnYUp) {
    auto root = View::make({0, 0, 40, 20});
    root->layer()->setBackgroundColor(Color::rgb(0, 0, 255));
    auto bottom = Layer::make();
    bottom->setFrame({0, 0, 40, 10});
    bottom->setBackgroundColor(Color::rgb(255, 0, 0));
    root->layer()->addSublayer(bottom);
    // Scale 2 doubles the 40 by 20 view into an 80 by 40 image, whose rows run from the top down.
    Image img = root->snapshot(2);
    ASSERT_EQ(img.width(), 80);
    ASSERT_EQ(img.height(), 40);
    // The red sublayer fills y-up 0..10 of the view, which is image rows 20 to 39 at scale 2. Row
    // 35 falls there and row 5 in the blue above it; PixelBGRA lists blue first.
    EXPECT_EQ(img.pixel(40, 35), (PixelBGRA{0, 0, 255, 255})) << "bottom rows are red";
    EXPECT_EQ(img.pixel(40, 5), (PixelBGRA{255, 0, 0, 255})) << "top rows are blue";
}

TEST(ViewPainting, ALayerOpacityDimsTheSubviewsToo) {
    auto root = View::make({0, 0, 40, 20});
    auto child = View::make({0, 0, 20, 20});
    child->layer()->setBackgroundColor(Color::rgb(255, 0, 0));
    root->addSubview(child);
    // The red child covers x 0 to 20, so pixel (10, 10) is the child's red at full alpha.
    EXPECT_EQ(root->snapshot(1).pixel(10, 10), (PixelBGRA{0, 0, 255, 255}));

    root->layer()->setOpacity(0.5);
    PixelBGRA dimmed = root->snapshot(1).pixel(10, 10);
    // At half opacity both alpha and red come out near half of 255, allowing 3 for rounding.
    EXPECT_NEAR(dimmed.a, 128, 3) << "the subview fades with its superview";
    EXPECT_NEAR(dimmed.r, 128, 3);

    // A subview added to a faded view fades at once; one taken out is whole again.
    auto late = View::make({20, 0, 20, 20});
    late->layer()->setBackgroundColor(Color::rgb(0, 255, 0));
    root->addSubview(late);
    // late covers x 20 to 40, so pixel (30, 10) is late's green, already faded.
    EXPECT_NEAR(root->snapshot(1).pixel(30, 10).a, 128, 3);
    late->removeFromSuperview();
    EXPECT_EQ(late->snapshot(1).pixel(10, 10), (PixelBGRA{0, 255, 0, 255}));

    root->layer()->setOpacity(1);
    EXPECT_EQ(root->snapshot(1).pixel(10, 10), (PixelBGRA{0, 0, 255, 255}));
}

TEST(ViewHierarchy, OrderRemovalAndLifetime) {
    auto root = View::make({0, 0, 100, 100});
    auto a = View::make(), b = View::make(), c = View::make();
    root->addSubview(a);
    root->addSubview(b);
    // Placed relative to b, below it: the order becomes a, c, b, and c sits at index 1.
    root->addSubview(c, false, b.get());  // below b
    ASSERT_EQ(root->subviews().size(), 3u);
    EXPECT_EQ(root->subviews()[1], c);
    b->removeFromSuperview();
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_EQ(root->subviews().size(), 2u);
    EXPECT_TRUE(c->isDescendantOf(*root));
    // a, b and c are still held by the test's own pointers. Dropping root only clears their
    // superview.
    root.reset();  // subviews outlive their superview
    EXPECT_EQ(a->superview(), nullptr);
    a->setFrame({1, 2, 3, 4});
    EXPECT_EQ(a->frame(), Rect(1, 2, 3, 4));
}

TEST(ViewEvents, AReleaseAndPressPairOfOneKeyIsARepeat) {
    Window win({0, 0, 100, 100}, WindowStyle::Titled);
    auto v = std::make_shared<Recorder>(Rect{0, 0, 100, 100});
    v->firstResponder = true;
    win.contentView()->addSubview(v);
    struct Ups : Recorder {
        using Recorder::Recorder;
        // Ups adds keyUp recording, so releases appear in its events list.
        void keyUp(const Event& e) override { record(e); }
    };
    auto ups = std::make_shared<Ups>(Rect{0, 0, 100, 100});
    win.contentView()->addSubview(ups);
    QWidget* w = widget(*ups);
    auto send = [w](QEvent::Type t) {
        QKeyEvent k(t, Qt::Key_A, Qt::NoModifier, 38, 0, 0, "a");
        QApplication::sendEvent(w, &k);
    };
    send(QEvent::KeyPress);
    send(QEvent::KeyRelease);  // X11's repeat pair, not marked by Qt
    send(QEvent::KeyPress);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(ups->events.size(), 2u) << "no release between the presses";
    EXPECT_FALSE(ups->events[0].isARepeat);
    EXPECT_TRUE(ups->events[1].isARepeat);
    send(QEvent::KeyRelease);
    // A release with no press behind it is held until the pairing time passes.
    EXPECT_EQ(ups->events.size(), 2u) << "held back for a moment";
    // It comes once the pairing time is over, however late a busy machine
    // turns the loop: the wait counts turns, so it cannot end before the last one.
    testsupport::waitFor([&] { return ups->events.size() >= 3; }, 5000, 10);
    ASSERT_EQ(ups->events.size(), 3u);
    EXPECT_EQ(ups->events[2].type, EventType::KeyUp);

    // The loop held up past the pairing time (a busy machine): the timers
    // run first, then the display's events, the press among them. Still a
    // repeat, and a release alone still comes.
    ups->events.clear();
    send(QEvent::KeyPress);
    send(QEvent::KeyRelease);
    // Sleeping without turning the loop lets the pairing time run out while the release is still
    // held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QApplication::processEvents();
    send(QEvent::KeyPress);
    t.restart();
    while (t.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(ups->events.size(), 2u) << "the release came before the press that paired it";
    EXPECT_TRUE(ups->events[1].isARepeat);
    send(QEvent::KeyRelease);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    testsupport::waitFor([&] { return ups->events.size() >= 3; }, 5000, 10);
    ASSERT_EQ(ups->events.size(), 3u);
    EXPECT_EQ(ups->events[2].type, EventType::KeyUp);
}

// Where the server sends a held key's repeats as presses alone, a release is
// the key let go: it comes at once, however busy the machine, and a press of
// a key already down is a repeat, until the keyboard goes to another program.
TEST(ViewEvents, WhereTheServerTellsRepeatsAReleaseIsTheKeyLetGo) {
    // This switches key handling for the whole process. Paired's destructor switches it back even
    // when an assertion leaves the test early, so later tests see the default pairing.
    qt::setServerTellsRepeats(true);
    struct Paired {
        ~Paired() { qt::setServerTellsRepeats(false); }
    } paired;
    Window win({0, 0, 100, 100}, WindowStyle::Titled);
    struct Keys : Recorder {
        using Recorder::Recorder;
        void keyUp(const Event& e) override { record(e); }
    };
    auto keys = std::make_shared<Keys>(Rect{0, 0, 100, 100});
    keys->firstResponder = true;
    win.contentView()->addSubview(keys);
    QWidget* w = widget(*keys);
    auto send = [w](QEvent::Type t, int key, quint32 code, const char* text) {
        QKeyEvent k(t, key, Qt::NoModifier, code, 0, 0, text);
        QApplication::sendEvent(w, &k);
    };
    const auto a = [&](QEvent::Type t) { send(t, Qt::Key_A, 38, "a"); };
    a(QEvent::KeyPress);
    a(QEvent::KeyPress);
    send(QEvent::KeyPress, Qt::Key_B, 56, "b");  // another key held meanwhile
    a(QEvent::KeyPress);
    a(QEvent::KeyRelease);
    // Five events arrive: press A, repeat A, press B, repeat A, and the release of A. Pressing B
    // between them does not end A's held state.
    ASSERT_EQ(keys->events.size(), 5u) << "the release waited";
    EXPECT_FALSE(keys->events[0].isARepeat);
    EXPECT_TRUE(keys->events[1].isARepeat);
    EXPECT_FALSE(keys->events[2].isARepeat) << "the first press of another key";
    EXPECT_TRUE(keys->events[3].isARepeat);
    EXPECT_EQ(keys->events[4].type, EventType::KeyUp);
    a(QEvent::KeyPress);
    // The release cleared A's held state, so this is a fresh press.
    EXPECT_FALSE(keys->events[5].isARepeat) << "pressed again after it was let go";
    send(QEvent::KeyPress, Qt::Key_B, 56, "b");
    // B was never released, so its second press is a repeat.
    EXPECT_TRUE(keys->events[6].isARepeat);
    // Let go in another program: the next press is a new one.
    qt::forgetKeysDown();
    a(QEvent::KeyPress);
    ASSERT_EQ(keys->events.size(), 8u);
    EXPECT_FALSE(keys->events[7].isARepeat);
}

// Watcher counts appearance-change calls and keeps the dark flag seen at the latest one. The test
// turns away from whatever appearance the platform starts with, then back, rather than assuming
// light or dark.
TEST(ViewAppearance, ATurnBetweenLightAndDarkIsReportedOnce) {
    struct Watcher : View {
        using View::View;
        int changes = 0;
        bool darkSeen = false;
        void viewDidChangeEffectiveAppearance() override {
            ++changes;
            darkSeen = isDarkAppearance();
        }
    };
    Window win({0, 0, 100, 100}, WindowStyle::Titled);
    auto v = std::make_shared<Watcher>(Rect{0, 0, 50, 50});
    win.contentView()->addSubview(v);
    // Palettes reach views from above, from the application's theme or a
    // window's own; the content view stands for both here.
    QWidget* above = widget(*win.contentView());
    const QPalette original = above->palette();
    const bool startDark = v->isDarkAppearance();
    // Copies the original palette and changes only the window colour, dark or light, and the text
    // colour. Only the window colour's darkness should decide the reported appearance.
    auto themed = [&](bool dark, QColor text) {
        QPalette p = original;
        p.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(240, 240, 240));
        p.setColor(QPalette::WindowText, text);
        return p;
    };
    above->setPalette(themed(!startDark, Qt::gray));
    EXPECT_EQ(v->changes, 1);
    EXPECT_EQ(v->darkSeen, !startDark);
    above->setPalette(themed(!startDark, Qt::red));  // same appearance, other colours
    // The text colour changed but the appearance did not, so the count stays at one.
    EXPECT_EQ(v->changes, 1);
    above->setPalette(themed(startDark, Qt::red));
    EXPECT_EQ(v->changes, 2);
    EXPECT_EQ(v->darkSeen, startDark);
}
