// Bringing a picture in without capturing: from the clipboard, from a file,
// or by dropping a file on the editor.
#include "core/AppLogic.h"
#include "editor/Framer.h"
#include "kit/base/WayOut.h"
#include "kit/image/ImageIO.h"
#include "kit/ui/Application.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/Window.h"
#include "services/Console.h"
#include "services/Notifier.h"
#include "services/Telemetry.h"

namespace core {

namespace {

// Normalises the rectangle first, so a negative width or height still works, and points on an edge
// count as outside. For example, x1 = 10 and width = -4 give the range 6 to 10, and a point with x
// = 10 is not inside.
bool strictlyInside(kit::Point p, const services::Rect& r) {
    const double lx = std::min(r.x1, r.x1 + r.width), hx = std::max(r.x1, r.x1 + r.width);
    const double ly = std::min(r.y1, r.y1 + r.height), hy = std::max(r.y1, r.y1 + r.height);
    return p.x > lx && p.x < hx && p.y > ly && p.y < hy;
}

// A new screenshot whose picture is still being read is given up once a
// later one lands: its read ends at once, and nothing of it is told but a
// line in the log.
std::shared_ptr<kit::ImageIO::ReadHandle> givenUpWhenOvertaken(ScreenshotTurns::Replacement& turn) {
    // The reader and the turn's callback share one handle, so when the turn is overtaken the read
    // in flight is abandoned rather than left to finish.
    auto handle = std::make_shared<kit::ImageIO::ReadHandle>();
    turn.whenOvertaken([handle] { handle->abandon(); });
    return handle;
}

// Returns true only when the turn was overtaken and no way out has begun. Otherwise it returns
// false, and the caller handles the null image as an ordinary failure.
bool tellGivenUp(const ScreenshotTurns::Replacement& turn, const std::string& what) {
    if (!turn.overtaken() || kit::wayOutBegun()) return false;
    services::consoleLine(what + ": given up, a later picture replaced it");
    return true;
}

}  // namespace

kit::Image AppLogic::readImageFile(const std::string& file, std::string* error) {
    // Reads the file at a fixed scale of 1.0 and blocks until the read ends; the error text goes
    // to the caller's string.
    return kit::ImageIO::read(file, 1.0, error);
}

void AppLogic::readImageFileThen(const std::string& file, std::shared_ptr<kit::ImageIO::ReadHandle> handle,
                                 kit::ImageIO::ReadDone done) {
    kit::ImageIO::readThen(file, 1.0, std::move(handle), std::move(done));
}

void AppLogic::tellImageNotOpened(const std::string& why) {
    notifier().warning("Can't open image", why);
}

// Uses the main display's scale when any display is known, else the first window's backing factor,
// else 1.0. The result is stored as the framer's dpr, which later drop and placement maths read.
void AppLogic::setLoadScale() {
    double scale = 1.0;
    if (!kit::Displays::all().empty()) {
        scale = kit::Displays::main().scale;
    } else if (auto windows = kit::Application::shared().windows(); !windows.empty()) {
        scale = windows.front()->backingScaleFactor();
    }
    editor::Framer::shared()._dpr.set(scale);
}

void AppLogic::loadFromClipboard(const std::string& method) {
    // Each load gets its own Replacement turn, so a later screenshot can overtake this one.
    auto turn = std::make_shared<ScreenshotTurns::Replacement>(turns_, "Load from clipboard");
    auto landOrTell = [this, turn, method, alive = std::weak_ptr<int>(life_)](const kit::Image& image,
                                                                              const std::string& why) {
        // The weak pointer to life_ stops the callback from touching this object once it has gone.
        if (!alive.lock()) return;
        // A null image from an abandoned read is logged as given up and shows no notice.
        if (image.isNull() && tellGivenUp(*turn, "Load from clipboard")) return;
        if (image.isNull()) {
            // The notice stays general; the reason is kept for whoever looks.
            if (!why.empty()) services::consoleLine("Load from clipboard: " + why);
            notifier().notify("Can't load image from the clipboard",
                              "Make sure your clipboard contains an image and try again");
            telemetry().oops("loadFromClipboard(method:)", "Failed to load image from the clipboard");
            return;
        }
        // Dropped when a later screenshot came first: in order this one would
        // be gone at once.
        turns_.whenInTurn(turn, [this, turn, image, method] {
            setLoadScale();
            if (loadImage(image, false)) {
                // The mode tag and landed() happen only when loadImage succeeds. The telemetry
                // event and yieldFocus run either way.
                metadata_["mode"] = "clipboard";
                turn->landed();
            }
            telemetry().event("loadClipboard", {{"method", method}});
            yieldFocus();
        });
    };
    // When the clipboardImage_ hook is set, it gives the image at once with an empty reason.
    // Otherwise the pasteboard read runs asynchronously and can be abandoned.
    if (clipboardImage_) return landOrTell(clipboardImage_(), {});
    kit::Pasteboard::general().imageThen(givenUpWhenOvertaken(*turn), std::move(landOrTell));
}

bool AppLogic::openImage(const std::string& file, std::function<void()> shown) {
    auto turn = std::make_shared<ScreenshotTurns::Replacement>(turns_, "Open image " + file);
    // Returns true as soon as the read starts. Success or failure is reported later through the
    // callback, and shown runs only after the image is loaded.
    readImageFileThen(
        file, givenUpWhenOvertaken(*turn),
        [this, turn, file, shown = std::move(shown), alive = std::weak_ptr<int>(life_)](
            const kit::Image& image, const std::string& why) mutable {
            if (!alive.lock()) return;
            if (image.isNull() && tellGivenUp(*turn, "Open image " + file)) return;
            // A cancelled read is silent. It is checked after tellGivenUp, so an overtaken turn
            // still gets its log line.
            if (kit::ImageIO::wasCancelled(why)) return;
            if (image.isNull()) {
                telemetry().oops("openImage(file:)", "Failed to open image file");
                tellImageNotOpened(why);
                return;
            }
            // Dropped when already replaced by a later screenshot.
            turns_.whenInTurn(turn, [this, turn, image, file, shown = std::move(shown)] {
                setLoadScale();
                // If loadImage fails, the turn is not marked landed and shown is not called.
                if (!loadImage(image, false)) return;
                turn->landed();
                telemetry().event("openImage", {{"width", image.width()}, {"height", image.height()}});
                metadata_["mode"] = "file";
                openedURL = file;
                if (shown) shown();
            });
        });
    return true;
}

AppLogic::DropZone AppLogic::dropZone(kit::Point p, const services::Rect& canvas,
                                      const services::Rect& composition) {
    if (strictlyInside(p, canvas)) return DropZone::Canvas;
    if (strictlyInside(p, composition)) return DropZone::Backdrop;
    return DropZone::Outside;
}

bool AppLogic::droppedImageAt(const std::string& file, double x, double y) {
    const editor::Framer& f = editor::Framer::shared();
    const double d = f.dpr();
    // The view point is scaled by dpr and x is moved back one pixel before conversion. For
    // example, x = 100, y = 50 and d = 2 give (199, 100).
    const kit::Point p = f.viewToImage({x * d - 1, y * d});
    const auto pads = editor::backdrop().paddings();
    // The canvas grows the source by the backdrop paddings. With padCL = padCR = 10 and a width of
    // 800, it spans x from -10 with a width of 820.
    const services::Rect canvas{-pads.padCL, -pads.padCB, f.source.width + pads.padCL + pads.padCR,
                                f.source.height + pads.padCB + pads.padCT};
    // With no outer origin, the composition equals the canvas, so the Backdrop zone can never be
    // hit.
    const services::Rect composition = editor::backdrop().outerOrigin().value_or(canvas);
    switch (dropZone(p, canvas, composition)) {
        case DropZone::Canvas: {
            // An Addition turn is used instead of a Replacement, and the read gets no handle, so
            // later screenshots don't abandon a dropped picture.
            auto addition = std::make_shared<ScreenshotTurns::Addition>(turns_, "Drop " + file);
            readImageFileThen(file, nullptr,
                              [this, addition, alive = std::weak_ptr<int>(life_)](const kit::Image& image,
                                                                                  const std::string& why) {
                                  if (!alive.lock() || kit::ImageIO::wasCancelled(why)) return;
                                  if (image.isNull()) {
                                      telemetry().oops("droppedImageAt(file:x:y:)",
                                                       "Failed to open image file");
                                      tellImageNotOpened(why);
                                      return;
                                  }
                                  // The picture is added only when the turn's order allows it.
                                  turns_.whenInTurn(addition, [this, image] { addImageObject(image); });
                              });
            return true;
        }
        case DropZone::Backdrop:
            return editor::backdrop().loadNewFile(file, "drop");
        case DropZone::Outside:
            break;
    }
    // A drop outside both zones opens the file as the new image, and this returns true at once.
    return openImage(file);
}

kit::Point AppLogic::imageObjectOrigin(const services::Rect& source, const services::Rect& bounds, double w,
                                       double h, double dpr) {
    auto right = [](const services::Rect& r) { return std::max(r.x1, r.x1 + r.width); };
    // Takes the smaller of a spot near the right edge of a 1920-wide frame past the source and a
    // spot 20 px past the bounds. For example, source right = 1000, dpr = 1 and w = 300 give 2600;
    // bounds right = 1200 gives 1220; so x1 = 1220.
    const double x1 = std::min(right(source) + 1920 * dpr - 20 * dpr - w, right(bounds) + 20 * dpr);
    // Puts the object's bottom edge on the bottom of the bounds, whichever sign the height has.
    const double y1 = std::max(bounds.y1, bounds.y1 + bounds.height) - h;
    return {x1, y1};
}

void AppLogic::addImageObject(const kit::Image& image) {
    // The bounds are read before the object is added, so placement uses the overlay as it was
    // before the addition.
    const services::Rect bounds = editor_->imageOverlayValue();
    std::optional<kit::Size> size = editor_->addImageObject(image);
    // If the editor refuses the image, nothing is moved, logged or saved for undo.
    if (!size) return;
    const double dpr = editor::Framer::shared().dpr();
    editor_->moveActiveObject(
        imageObjectOrigin(editor::Framer::shared().source, bounds, size->width, size->height, dpr));
    telemetry().event("draw", {{"object", editor_->activeType()},
                               {"width", size->width},
                               {"height", size->height},
                               {"method", "capture"}});
    // The backdrop is laid out first, then the canvas is refitted and relaid, so the canvas works
    // from the new backdrop size.
    editor::backdrop().layout();
    editor_->refitCanvas();
    editor_->relayoutCanvas();
    updateStatus();  // the zoom and the composition's size have changed
    // A dropped picture or an added capture is a step of its own: undo takes
    // it back and nothing drawn before it.
    editor_->saveUndo();
}

}  // namespace core
