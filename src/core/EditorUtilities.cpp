// Small commands the editor, the library and the shell call: the editor's
// pointer, objects made from the crop selection, the sizes' units, pins,
// image files from the library and the open panel, and the first-hide hint.
#include <algorithm>
#include <cmath>

#include "core/AppExports.h"
#include "core/AppHost.h"
#include "core/AppLogic.h"
#include "core/Exporter.h"
#include "editor/Framer.h"
#include "kit/base/Displays.h"
#include "kit/image/ImageIO.h"
#include "kit/ui/Pasteboard.h"
#include "services/Notifier.h"
#include "services/Settings.h"
#include "services/Telemetry.h"

namespace core {

// ───────────────────────── pointer ─────────────────────────

std::optional<AppLogic::PointerChoice> AppLogic::pointerFor(const std::string& name) {
    // Opposite edges and corners share one drawn pointer, so "b-resize" gives the entry "t-resize"
    // and "tr-resize" gives "bl-resize"; a choice with no system cursor is looked up by its entry
    // in `cursors` by setCursor.
    if (name == "t-resize" || name == "b-resize") return PointerChoice{std::nullopt, "t-resize"};
    if (name == "l-resize" || name == "r-resize") return PointerChoice{std::nullopt, "l-resize"};
    if (name == "bl-resize" || name == "tr-resize") return PointerChoice{std::nullopt, "bl-resize"};
    if (name == "br-resize" || name == "tl-resize") return PointerChoice{std::nullopt, "tl-resize"};
    if (name == "point" || name == "move" || name == "zoom" || name == "pen")
        return PointerChoice{std::nullopt, name};
    // System pointers carry the cursor itself and an empty entry, so setCursor never looks them
    // up.
    if (name == "open-hand") return PointerChoice{kit::Cursor::openHand(), ""};
    if (name == "closed-hand") return PointerChoice{kit::Cursor::closedHand(), ""};
    if (name == "crosshair") return PointerChoice{kit::Cursor::crosshair(), ""};
    if (name == "ibeam") return PointerChoice{kit::Cursor::iBeam(), ""};
    if (name == "default") return PointerChoice{kit::Cursor::arrow(), ""};
    // An unknown name gives no choice; setCursor then falls back to the arrow.
    return std::nullopt;
}

void AppLogic::setCursor(const std::string& cursor) {
    // While pointer updates are off, nothing changes, not even currentCursor.
    if (!cursorUpdating_) return;
    std::optional<PointerChoice> choice = pointerFor(cursor);
    // An unrecognised name shows the arrow and is recorded as "default", not as the name asked
    // for.
    if (!choice) {
        editor_->setPointer(kit::Cursor::arrow());
        telemetry().oops("setCursor(cursor:dontRepeat:)", "Passed unrecognized cursor type: default");
        currentCursor = "default";
        return;
    }
    if (choice->system) {
        editor_->setPointer(*choice->system);
    } else if (auto it = cursors.find(choice->entry); it != cursors.end()) {
        editor_->setPointer(it->second);
    }
    currentCursor = cursor;
}

// ───────────────────────── objects from the selection ─────────────────────────

void AppLogic::selectRectangleTool() {
    // Only a crop selection can become a rectangle; it ends the selection, then asks for a
    // selection-mode refresh, which is skipped when the mode asked is already the current one.
    if (!editor_->cropToolOn()) return;
    editor_->addRectangle(editor_->cropSelection());
    editor_->endCropSelection();
    selectionModeChanged("default");
}

void AppLogic::selectConcealTool() {
    if (!editor_->cropToolOn()) return;
    editor_->addEraser(editor_->cropSelection());
    editor_->endCropSelection();
    selectionModeChanged("default");
}

// The selection may have been dragged up or left (negative width or height), so its corner is
// taken with min. Example, dpr 2, x1 100, y1 50, width -40, height 30: left 60, top 50; vertical
// ruler {106, 50, 2, 30} to the right, horizontal {60, 42, 40, 2} above.
std::pair<services::Rect, services::Rect> AppLogic::imprintRulers(const services::Rect& s, double dpr) {
    const double left = std::min(s.x1, s.x1 + s.width), top = std::min(s.y1, s.y1 + s.height);
    const double w = std::abs(s.width), h = std::abs(s.height);
    return {services::Rect{left + w + 3 * dpr, top, dpr, h}, services::Rect{left, top - 4 * dpr, w, dpr}};
}

void AppLogic::imprintSelectionSize() {
    if (!editor_->cropToolOn()) return;
    const double viewDpr = editor::Framer::shared().dpr();
    const auto [vertical, horizontal] = imprintRulers(editor_->cropSelection(), viewDpr);
    // The rulers are placed in view pixels, but their numbers are shown in real pixels (scale 1)
    // when that setting is on, otherwise in points.
    const double shownDpr = settings().getBool("realPixels", false) ? 1.0 : viewDpr;
    editor_->addRuler(vertical, true, shownDpr, 12.0);
    editor_->addRuler(horizontal, false, shownDpr, -20.0);
    editor_->endCropSelection();
    selectionModeChanged("default");
    // Leaves no object active, so neither new ruler stays selected.
    editor_->deactivateObjects();
    telemetry().event("draw", {{"object", "ObjRuler"},
                               {"color", settings().getString("defaultColor", "#F44723")},
                               {"method", "imprintSelectionSize"}});
}

// ───────────────────────── units ─────────────────────────

void AppLogic::setRealPixels(bool value) {
    // The setting is stored first because updateStatus and the crop labels read it back.
    settings().setRealPixels(value);
    if (editor_->cropToolOn()) editor_->refreshCropLabels();
    updateStatus();
    shell().syncRealPixelsState();
    editor_->relayoutCanvas();
}

// ───────────────────────── pins ─────────────────────────

void AppLogic::pinImage(const std::string& file) {
    // The file is read asynchronously; the weak pointer makes a read that ends after this object
    // is gone do nothing, and a cancelled read stays silent.
    readImageFileThen(
        file, nullptr,
        [this, alive = std::weak_ptr<int>(life_)](const kit::Image& image, const std::string& why) {
            if (!alive.lock() || kit::ImageIO::wasCancelled(why)) return;
            if (image.isNull()) {
                notifier().warning("Can't pin image", "Something went wrong. Is the image file okay?");
                return;
            }
            // With no display known, the pin goes to a fixed point; otherwise to the middle of the
            // main display in window-server coordinates.
            kit::Point mid{800, 500};
            if (!kit::Displays::all().empty())
                mid = kit::Displays::toWindowServer(kit::Displays::main().frame).center();
            pinImage(image, mid);
        });
}

void AppLogic::removePin(int64_t id) {
    routes_->removePin(id);
}

// ───────────────────────── image files ─────────────────────────

void AppLogic::copyImageFile(const std::string& file, std::function<void()> copied) {
    // Both counts are taken before the read begins and compared again in the command's turn, so
    // any copy made meanwhile wins over this one.
    const int before = kit::Pasteboard::general().changeCount();
    const uint64_t copies = exports().exporter.copiesStarted();
    readImageFileThen(file, nullptr,
                      [this, before, copies, copied = std::move(copied), alive = std::weak_ptr<int>(life_)](
                          const kit::Image& image, const std::string& why) {
                          if (!alive.lock() || kit::ImageIO::wasCancelled(why)) return;
                          if (image.isNull()) {
                              notifier().warning("Can't copy image",
                                                 "Something went wrong. Is the image file okay?");
                              return;
                          }
                          // It takes the clipboard in its turn, after a paste asked before it.
                          turns_.command(
                              [this, image, before, copies, copied] {
                                  // Something was copied while the file was read: in
                                  // order, this copy would be replaced at once.
                                  if (kit::Pasteboard::general().changeCount() != before ||
                                      exports().exporter.copiesStarted() != copies)
                                      return;
                                  copyImageToPasteboard(image);
                                  // `copied` runs only when this copy was not skipped.
                                  if (copied) copied();
                              },
                              "Copy image file");
                      });
}

void AppLogic::openImageDialog(std::function<void(const std::string&)> whenReady) {
    // The app may be running without a regular activation policy, so it is made active first for
    // the panel to show.
    activateForPanel();
    kit::OpenPanel panel;
    panel.title = "Open Image";
    panel.allowedTypes = kit::ImageIO::readableExtensions();
    // A chooser set on this object replaces the modal panel.
    std::vector<std::string> chosen = imageChooser_ ? imageChooser_(panel) : panel.runModal();
    // Only the first chosen path is used; an empty choice does nothing.
    if (chosen.empty() || chosen.front().empty()) return;
    // With no handler given, the shell opens the picked image itself.
    if (whenReady)
        whenReady(chosen.front());
    else
        shell().openPickedImage(chosen.front());
}

// ───────────────────────── first hide ─────────────────────────

void AppLogic::markFirstHide() {
    // The hint shows once ever: the flag is stored before the helper opens, so a later hide never
    // shows it again.
    if (settings().getBool("everHidMainWindow", false)) return;
    settings().storeBool("everHidMainWindow", true);
    // The helper opens after 0.1 s, through a timer held in firstHideOpen_.
    firstHideOpen_ = kit::Timer::once(0.1, [this] { showFirstHideHelper(); });
}

}  // namespace core
