#pragma once
// The core with its editor window, made in the order the program's start-up
// makes them: the core first, then the window it loads every image into. The
// core alone refuses to load an image, as it has nowhere to show it.
#include <memory>
#include <string>

#include "QuietClock.h"
#include "core/AppLogic.h"
#include "editor/MainWindowController.h"
#include "kit/base/Dispatch.h"

namespace benchsupport {

inline core::AppLogic& coreWithEditor() {
    core::AppLogic& logic = core::AppLogic::shared();
    editor::MainWindowController::shared();
    return logic;
}

// Opens a file in the editor as a user waits for it: the open begins its
// read and returns, and the picture lands from the event loop. False when
// it has not shown within a quiet machine's minute (refused, or too slow to
// measure); a machine the run finds busy gives it more.
inline bool openAndWait(core::AppLogic& logic, const std::string& file) {
    auto shown = std::make_shared<bool>(false);
    logic.openImage(file, [shown] { *shown = true; });
    for (QuietClock waited; !*shown && waited.seconds() < 60;)
        kit::runMainLoopUntil([shown] { return *shown; }, 0.2);
    return *shown;
}

}  // namespace benchsupport
