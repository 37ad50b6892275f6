#pragma once
// The order of the requests on the screenshot. Opening a file, pasting, a
// capture and a drop wait for their picture while the event loop goes on, so
// a request made during that wait can be answered before the one made
// first. What the editor ends up holding, and what the commands store or
// hand out, must be what the requests give run one after another in the
// order they were made, so each takes a turn when it is made:
//
// - a new screenshot (open, paste, capture) whose picture arrives after a
//   later one has landed is dropped: in order, it would be replaced at once;
// - a capture keeps the later new screenshots waiting until it has ended:
//   its after-capture actions (copy, save) take its picture after it lands,
//   so a later picture lands only after them;
// - a picture added to the screenshot (a paste, a drop on the canvas, an
//   added capture) goes onto the screenshot the earlier requests leave:
//   when one of them is still waiting, the addition waits for it; when a
//   later new screenshot has landed, the addition is dropped;
// - a command that saves, copies, prints or hands out the screenshot acts on
//   the screenshot shown when it is asked: once the additions and captures
//   asked before it have landed or been given up, not after an open whose
//   picture has not come (that one lands later as the newer screenshot);
//   the requests asked after it wait for it;
// - a new screenshot still waiting for its picture (a file on a folder that
//   does not answer) is given up once a later one has landed: it would be
//   dropped when its picture came.
//
// Nothing lands while a synchronous wait (a modal panel, the selection
// program) is under way: it waits for that to return, and whatever ends
// meanwhile has the waiting requests looked at again once it has. Nothing
// lands once Kadrix is ending. A request dropped (replaced, or by the way
// out) says so in one line. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace core {

class ScreenshotTurns {
    struct State;

public:
    using Turn = uint64_t;
    // Where the line of a dropped request goes (the console by default).
    using Tell = std::function<void(const std::string& line)>;

    explicit ScreenshotTurns(Tell tell = {});
    ~ScreenshotTurns();
    ScreenshotTurns(const ScreenshotTurns&) = delete;
    ScreenshotTurns& operator=(const ScreenshotTurns&) = delete;

    // A request for a new screenshot, open from its making until this ends.
    class Replacement {
    public:
        // `what` names it in the log ("Open image FILE"). `holdsLaterOnes`:
        // the later new screenshots land only once this one has ended (a
        // capture, whose actions follow its landing).
        Replacement(ScreenshotTurns& turns, std::string what, bool holdsLaterOnes = false);
        ~Replacement();
        Replacement(const Replacement&) = delete;
        Replacement& operator=(const Replacement&) = delete;
        // A later new screenshot has landed: this one's picture is dropped.
        bool overtaken() const;
        // This one's picture is now the screenshot; the earlier ones still
        // waiting are given up.
        void landed();
        // How to give this one up while it waits for its picture: run once,
        // when a later one lands first (at once if one has already).
        void whenOvertaken(std::function<void()> giveUp);

    private:
        friend class ScreenshotTurns;
        std::weak_ptr<State> state_;
        Turn turn_;
    };

    // A picture or shapes to add to the screenshot, open from the asking
    // until this ends: the commands asked meanwhile wait for it.
    class Addition {
    public:
        Addition(ScreenshotTurns& turns, std::string what);
        ~Addition();
        Addition(const Addition&) = delete;
        Addition& operator=(const Addition&) = delete;
        // A later new screenshot has landed: the addition is dropped.
        bool dropped() const;

    private:
        friend class ScreenshotTurns;
        std::weak_ptr<State> state_;
        Turn turn_;
    };

    // Runs `land` in the turn of a new screenshot whose picture has arrived:
    // now, or once the earlier ones that hold later ones have ended; never
    // when a later one has landed first. The turn stays open while `land`
    // waits, and until the last holder of `replacement` lets it go.
    void whenInTurn(std::shared_ptr<Replacement> replacement, std::function<void()> land);
    // Runs `add` in the addition's turn: now, once the earlier requests
    // still waiting have ended, or never when a later new screenshot has
    // landed before then.
    void whenInTurn(std::shared_ptr<Addition> addition, std::function<void()> add);
    // Runs `act` now when nothing asked before it that it waits for is still
    // open, otherwise in its turn, once all that has landed or been given
    // up. Given by a request as it runs in its turn (a capture's
    // after-capture copy), it is a step of that request and acts at once.
    // `what` names it in the log should the way out drop it.
    void command(std::function<void()> act, std::string what = "A command");
    // Whether a command asked now would have to wait.
    bool commandWaits() const;
    // Whether a command asked earlier is still waiting for its turn.
    bool commandsWaiting() const;
    // Runs `step` now as a later step of the request `replacement` (a
    // capture's save a moment after it landed, its actions after the first
    // capture's question): the commands it gives act at once, on that
    // request's picture, as those given while it landed do.
    void stepOf(const Replacement& replacement, const std::function<void()>& step);

private:
    std::shared_ptr<State> state_;
};

}  // namespace core
