#pragma once
// kit-private: every top-level window drawing into a picture of its own that
// the server puts on the screen itself (the Composite extension's automatic
// redirection of the root's children), for as long as someone holds it.
// Without a compositor a window hides what it covers from the screen itself:
// when it goes, the windows beneath are asked to draw that part again and do
// so at their own pace, and a window that scrolls by copying its own rows
// cannot copy the rows hidden from it. With pictures of their own nothing
// they drew is lost: what lay beneath a window that goes shows at once, and
// no window is asked to draw again. Windows mapped while it is held have
// theirs too. One holding for the program, shared by all who hold it; the
// server ends it when the last lets go, or when our connection ends. Main
// thread only.
#include <memory>

namespace kit::x11 {

class OwnPictures {
public:
    // The holding, begun when none is held; null where the server can't
    // (no Composite extension, no server).
    static std::shared_ptr<OwnPictures> hold();
    ~OwnPictures();
    OwnPictures(const OwnPictures&) = delete;
    OwnPictures& operator=(const OwnPictures&) = delete;

private:
    OwnPictures() = default;
};

}  // namespace kit::x11
