#pragma once
// The interactive capture as a test waits for it: the selection, then the
// picture the event loop brings.
#include <gtest/gtest.h>

#include <optional>

#include "capture/Capturer.h"
#include "kit/base/Dispatch.h"

namespace testing_capture {

// The picture handed over; null when none came.
inline kit::Image interactiveNow(capture::WindowShadow mode, bool windowOnly, bool repeatArea,
                                 bool dontRemember, const capture::Capturer::AsyncMode& asyncMode = {}) {
    std::optional<kit::Image> got;
    capture::Capturer::interactive(mode, windowOnly, repeatArea, dontRemember, asyncMode,
                                   [&got](const kit::Image& image) { got = image; });
    EXPECT_TRUE(kit::runMainLoopUntil([&] { return got.has_value(); }, 60));
    return got.value_or(kit::Image());
}

}  // namespace testing_capture
