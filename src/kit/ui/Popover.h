#pragma once
// A popover: a small panel with a coloured, rounded background, shown next to
// a rectangle of a view on one side, holding a content view. It takes the
// keyboard when shown, without grabbing it: the desktop's hot keys still
// work. A transient one closes on a press outside it and its anchor, or when
// another window takes the keyboard. A change of size while shown places it
// beside its anchor again, on the anchor's screen.
#include <functional>
#include <memory>

#include "kit/base/Color.h"
#include "kit/base/Geometry.h"

namespace kit {

class View;

enum class RectEdge { MinX, MaxX, MinY, MaxY };  // MaxY: above the rect (y up)

class Popover {
public:
    enum class Behavior { Transient, ApplicationDefined };

    // The panel's margin around its content on each side: a panel is its
    // content's size and twice this.
    static constexpr double kContentInset = 6;

    Popover();
    ~Popover();
    Popover(const Popover&) = delete;
    Popover& operator=(const Popover&) = delete;

    void setContentView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& contentView() const { return content_; }
    void setContentSize(Size size);
    Size contentSize() const { return size_; }
    void setBackgroundColor(Color color);
    Color backgroundColor() const { return background_; }
    void setBehavior(Behavior b);
    Behavior behavior() const { return behavior_; }

    // Shows the popover beside `rect` (in `view`'s space) on `edge`, kept
    // on the view's display.
    void show(const Rect& rect, View& view, RectEdge edge);
    // Beside a rectangle on screen (y up), e.g. the tray icon.
    void show(const Rect& screenRect, RectEdge edge);
    // Takes the panel off the screen. Where the windows beneath kept
    // pictures of their own while it showed (without a compositor), they
    // keep them until the window manager's frame is off the screen too, so
    // none of them is asked to draw its place again. Where a compositing
    // manager runs, the panel turns wholly transparent before it goes, so a
    // manager that fades closing windows out has nothing of it to fade.
    void close();
    // Closes the popover for a capture of the screen, or joins the close
    // under way. `ready` is called from the event loop once the screen shows
    // what lay beneath it, as drawn: where the windows beneath kept pictures
    // of their own, once the window manager's frame is off the screen (they
    // keep them until `ready` returns, so a capture taken in it never makes
    // them draw again); where a compositor runs, once the place shows what
    // lies beneath, as its pixels tell, with no step of a fade left; within
    // two seconds in any case, later by the time a busy machine kept the
    // program waiting (the log says when it was the bound), and the screen
    // is then taken as it is. A show asked meanwhile comes after `ready`. A
    // null `ready`: the caller takes the screen as this returns.
    void closeForCapture(std::function<void()> ready);
    // Closed, and its place on the screen not yet known to show what lay
    // beneath: a capture asked now waits for it (closeForCapture).
    bool isLeaving() const;
    bool isShown() const;
    // Gives the keyboard to the popover's window again.
    void makeKey();
    // The popover's frame on screen (AppKit space) while shown.
    Rect frame() const;

    std::function<void()> onDidClose;

    struct Private;

private:
    std::unique_ptr<Private> d_;
    std::shared_ptr<View> content_;
    Size size_{200, 100};
    Color background_ = Color::white(0.97);
    Behavior behavior_ = Behavior::Transient;
};

}  // namespace kit
