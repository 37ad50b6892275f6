#include "core/ScreenshotTurns.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kit/base/SyncWait.h"
#include "kit/base/WayOut.h"
#include "services/Console.h"

namespace core {

namespace {

enum class Kind {
    replacement,  // a new screenshot waiting for its picture
    capture,      // the same, and the later new screenshots wait for it to end
    addition,     // a picture or shapes to add, waiting for them
    command,      // a command waiting for its turn
};

const char* const kReplaced = "a later screenshot replaced it";
const char* const kAdditionReplaced = "a later screenshot replaced the one it was for";

// Whether a request still open of kind `earlier` holds a later one of kind
// `later`.
bool holds(Kind earlier, bool landed, Kind later) {
    switch (earlier) {
        case Kind::command:
            return true;
        case Kind::capture:
            if (later == Kind::replacement || later == Kind::capture) return true;
            // Its picture and its after-capture actions come before what is
            // added to it and before the commands on it.
            return !landed;
        case Kind::replacement:
            // What is added goes onto the picture being opened; a command
            // acts on the screenshot shown, and the open lands after it as
            // the newer one.
            return !landed && later == Kind::addition;
        case Kind::addition:
            return later == Kind::addition || later == Kind::command;
    }
    return false;
}

}  // namespace

struct ScreenshotTurns::State : std::enable_shared_from_this<ScreenshotTurns::State> {
    struct Open {
        Kind kind;
        std::string what;  // its name in the log
        bool landed = false;
        bool acting = false;  // a command under way: what it does is no drop (the quit that ends Kadrix)
        bool told = false;    // its drop is in the log
    };
    Tell tell;
    Turn next = 0;
    Turn landed = 0;                                // the turn of the screenshot shown
    std::map<Turn, Open> open;                      // the requests not yet ended
    std::map<Turn, std::function<void()>> giveUps;  // how to give up new screenshots still waiting
    struct Parked {
        Turn turn;
        Kind kind;
        std::function<void()> run;
    };
    std::vector<Parked> parked;  // waiting for an earlier turn to end, in turn order
    bool runningParked = false;
    bool lookingAfterTheWaits = false;  // a look is asked for once the synchronous waits return
    Turn current = 0;                   // the request running now: a command it gives is a step of its own

    // Runs a request in its turn; the requests it held may go on after it.
    void runIn(Turn turn, const std::function<void()>& run) {
        const Turn outer = std::exchange(current, turn);
        struct Restore {
            Turn& current;
            Turn outer;
            ~Restore() { current = outer; }
        } const restore{current, outer};
        run();
    }

    Turn take(Kind kind, std::string what) {
        open[++next] = {kind, std::move(what)};
        return next;
    }
    // A new screenshot or an addition overtaken by a later new screenshot is
    // dropped: it holds nothing back any more.
    bool dropped(Turn t, Kind kind) const {
        return kit::wayOutBegun() || (kind != Kind::command && landed > t);
    }
    bool mustWait(Turn t, Kind kind) const {
        if (kit::insideSynchronousWait()) return true;
        for (auto it = open.begin(); it != open.end() && it->first < t; ++it)
            if (!dropped(it->first, it->second.kind) && holds(it->second.kind, it->second.landed, kind))
                return true;
        return false;
    }

    void park(Turn turn, Kind kind, std::function<void()> run) {
        auto at = std::find_if(parked.begin(), parked.end(), [&](const Parked& p) { return p.turn > turn; });
        parked.insert(at, {turn, kind, std::move(run)});
        lookAgainAfterTheWaits();
    }
    // A synchronous wait holds everything: once the outermost has returned,
    // the parked requests are looked at again, whatever ended meanwhile.
    void lookAgainAfterTheWaits() {
        if (!kit::insideSynchronousWait() || parked.empty() || lookingAfterTheWaits) return;
        lookingAfterTheWaits = true;
        waitForTheSynchronousWait();
    }
    void waitForTheSynchronousWait();

    // One line for a request dropped before it could land or act.
    void tellDropped(Turn t, const char* why) {
        auto it = open.find(t);
        if (it == open.end() || it->second.told) return;
        it->second.told = true;
        tell(it->second.what + ": dropped, " + (kit::wayOutBegun() ? "Kadrix is ending" : why));
    }
    // The way out drops every request still open but those whose picture
    // is in (a capture's later steps end with the process) and the command
    // acting, which may be what ends Kadrix.
    void tellWayOut() {
        for (auto& [turn, o] : open)
            if (!o.landed && !o.acting) tellDropped(turn, "Kadrix is ending");
    }

    void end(Turn turn) {
        open.erase(turn);
        giveUps.erase(turn);
        runParked();
    }

    // The parked requests whose turn has come run, oldest first; those
    // overtaken go. A request that runs may end a turn (its own), so each
    // run is followed by a fresh look.
    void runParked() {
        if (runningParked) return;
        runningParked = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{runningParked};
        for (;;) {
            auto it = std::find_if(parked.begin(), parked.end(), [&](const Parked& p) {
                return dropped(p.turn, p.kind) || !mustWait(p.turn, p.kind);
            });
            if (it == parked.end()) return lookAgainAfterTheWaits();
            Parked p = std::move(*it);
            parked.erase(it);
            if (dropped(p.turn, p.kind))
                tellDropped(p.turn, p.kind == Kind::addition ? kAdditionReplaced : kReplaced);
            else
                runIn(p.turn, p.run);
        }
    }
};

void ScreenshotTurns::State::waitForTheSynchronousWait() {
    kit::afterSynchronousWaits([weak = weak_from_this()] {
        auto state = weak.lock();
        if (!state) return;
        state->lookingAfterTheWaits = false;
        state->runParked();
    });
}

ScreenshotTurns::ScreenshotTurns(Tell tell) : state_(std::make_shared<State>()) {
    state_->tell = tell ? std::move(tell) : [](const std::string& line) { services::consoleLine(line); };
    kit::onWayOut([weak = std::weak_ptr<State>(state_)] {
        if (auto state = weak.lock()) state->tellWayOut();
    });
}
ScreenshotTurns::~ScreenshotTurns() = default;

ScreenshotTurns::Replacement::Replacement(ScreenshotTurns& turns, std::string what, bool holdsLaterOnes)
    : state_(turns.state_),
      turn_(turns.state_->take(holdsLaterOnes ? Kind::capture : Kind::replacement, std::move(what))) {}

ScreenshotTurns::Replacement::~Replacement() {
    // The core may be gone by the time a wait inside it ends.
    if (auto state = state_.lock()) state->end(turn_);
}

bool ScreenshotTurns::Replacement::overtaken() const {
    auto state = state_.lock();
    return !state || state->landed > turn_;
}

void ScreenshotTurns::Replacement::landed() {
    auto state = state_.lock();
    if (!state) return;
    state->landed = std::max(state->landed, turn_);
    if (auto it = state->open.find(turn_); it != state->open.end()) it->second.landed = true;
    // Taken out first: giving one up may end its wait, and so its turn.
    std::vector<std::function<void()>> giveUps;
    for (auto it = state->giveUps.begin(); it != state->giveUps.end() && it->first < turn_;) {
        giveUps.push_back(std::move(it->second));
        it = state->giveUps.erase(it);
    }
    for (auto& giveUp : giveUps) giveUp();
}

void ScreenshotTurns::Replacement::whenOvertaken(std::function<void()> giveUp) {
    auto state = state_.lock();
    if (!state || state->landed > turn_) return giveUp();
    state->giveUps[turn_] = std::move(giveUp);
}

ScreenshotTurns::Addition::Addition(ScreenshotTurns& turns, std::string what)
    : state_(turns.state_), turn_(turns.state_->take(Kind::addition, std::move(what))) {}

ScreenshotTurns::Addition::~Addition() {
    if (auto state = state_.lock()) state->end(turn_);
}

bool ScreenshotTurns::Addition::dropped() const {
    auto state = state_.lock();
    return !state || state->dropped(turn_, Kind::addition);
}

void ScreenshotTurns::whenInTurn(std::shared_ptr<Replacement> replacement, std::function<void()> land) {
    const Turn turn = replacement->turn_;
    const Kind kind = state_->open.count(turn) ? state_->open[turn].kind : Kind::replacement;
    if (state_->dropped(turn, kind)) return state_->tellDropped(turn, kReplaced);
    if (state_->mustWait(turn, kind)) {
        // The landing keeps the replacement, and so its turn, until it runs.
        state_->park(turn, kind, [replacement = std::move(replacement), land = std::move(land)] { land(); });
        return;
    }
    state_->runIn(turn, land);
    // The requests that waited for its picture (commands, additions) may go on.
    state_->runParked();
}

void ScreenshotTurns::whenInTurn(std::shared_ptr<Addition> addition, std::function<void()> add) {
    const Turn turn = addition->turn_;
    if (state_->dropped(turn, Kind::addition)) return state_->tellDropped(turn, kAdditionReplaced);
    if (state_->mustWait(turn, Kind::addition)) {
        state_->park(turn, Kind::addition, [addition = std::move(addition), add = std::move(add)] { add(); });
        return;
    }
    state_->runIn(turn, add);
}

void ScreenshotTurns::command(std::function<void()> act, std::string what) {
    // Given by a request as it runs, it is a step of that request.
    if (state_->current && !kit::insideSynchronousWait()) return act();
    const Turn turn = ++state_->next;
    if (!state_->mustWait(turn, Kind::command)) return state_->runIn(turn, act);
    state_->open[turn] = {Kind::command, std::move(what)};
    // Its turn ends once it has acted.
    state_->park(turn, Kind::command, [weak = std::weak_ptr<State>(state_), turn, act = std::move(act)] {
        struct End {
            std::weak_ptr<State> state;
            Turn turn;
            ~End() {
                if (auto s = state.lock()) s->end(turn);
            }
        } const end{weak, turn};
        if (auto s = weak.lock())
            if (auto it = s->open.find(turn); it != s->open.end()) it->second.acting = true;
        act();
    });
}

void ScreenshotTurns::stepOf(const Replacement& replacement, const std::function<void()>& step) {
    state_->runIn(replacement.turn_, step);
    state_->runParked();
}

bool ScreenshotTurns::commandsWaiting() const {
    return std::any_of(state_->parked.begin(), state_->parked.end(),
                       [](const State::Parked& p) { return p.kind == Kind::command; });
}

bool ScreenshotTurns::commandWaits() const {
    if (state_->current && !kit::insideSynchronousWait()) return false;
    return state_->mustWait(state_->next + 1, Kind::command);
}

}  // namespace core
