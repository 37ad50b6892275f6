// The live editor pieces behind the window's one interface to them, and the
// wiring of the editor when its window is made: the dispatcher gets the crop
// tool, the ruler, the key table and the drag-out; the object hooks reach the
// canvas re-layout and the tool-settings bar.
#include "editor/CanvasLayers.h"
#include "editor/CropTool.h"
#include "editor/EditorHooks.h"
#include "editor/EditorKeys.h"
#include "editor/FrameHandlers.h"
#include "editor/Handlers.h"
#include "editor/MainWindowController.h"
#include "editor/MainWindowControllerParts.h"
#include "editor/ObjectHandlers.h"
#include "editor/Ruler.h"
#include "editor/ShotView.h"
#include "editor/ToolSettingsBar.h"
#include "editor/Undo.h"

namespace editor {

namespace {

// Forwards each window request to the shared object that owns that piece and keeps no state of its
// own; requests it does not override, such as `canvasImageShown`, keep the base do-nothing
// behaviour.
class LiveParts : public WindowParts {
public:
    void keyDown(const KeyEvt& key, const kit::Event* event) override {
        Handlers::shared().keyDown(key, event);
    }
    void keyUp(const KeyEvt& key, const kit::Event* event) override { Handlers::shared().keyUp(key, event); }
    void windowResignedKey() override { Handlers::shared().resignKey(); }

    // Builds a new canvas view on each call.
    std::shared_ptr<kit::View> makeCanvasView() override { return ShotView::make(); }
    void relayoutCanvas(bool animated) override { editor::relayoutCanvas(animated); }
    void flushRelayoutRequest() override { editor::flushRelayoutRequest(); }
    // Writes the level straight into the canvas layers' pending request, which
    // `flushRelayoutRequest` later runs and clears.
    void setRelayoutRequest(int level) override { canvasLayers().relayoutRequest = level; }
    void layoutChecker() override { editor::layoutChecker(); }

    bool cropOn() const override { return CropTool::shared().on(); }
    services::Rect cropSelection() const override { return CropTool::shared().selection(); }
    void growSelection() override { CropTool::shared().growSelection(); }
    void actionAdjust() override { CropTool::shared().actionAdjust(); }
    // Writes the crop tool's fields directly: off, mode "default" and no contrast; the selection
    // is not touched here.
    void resetCropTool() override {
        CropTool& c = CropTool::shared();
        c.on_ = false;
        c.mmode = "default";
        c.contrast.reset();
    }

    void zoomIn() override { FrameHandlers::zoomIn(); }
    void zoomOut() override { FrameHandlers::zoomOut(); }
    void zoomTo100() override { FrameHandlers::zoomToActualSize(); }

    std::string createOnClick() const override { return ObjectHandlers::shared().createOnClick; }
    void setCreateOnClick(const std::string& type) override { ObjectHandlers::shared().createOnClick = type; }
    void deactivate() override { ObjectHandlers::shared().deactivate(); }
    std::string activeType() const override { return ObjectHandlers::shared().activeType(); }
    // An object counts as active only when `activeObj` returns one, and it returns null for a
    // stale index. Without one, the value remembered for the armed tool answers, with "" as the
    // tool when none is armed.
    std::optional<std::string> toolValue(const std::string& key) const override {
        ObjectHandlers& m = ObjectHandlers::shared();
        auto o = m.active ? m.activeObj() : nullptr;
        return o ? o->getValue(key) : armedToolValue(m.createOnClick, key);
    }
    void setToolValue(const std::string& key, const std::string& value) override {
        ObjectHandlers& m = ObjectHandlers::shared();
        // With only a tool armed, the change is for the next object it makes.
        if (!(m.active ? m.activeObj() : nullptr)) {
            setArmedToolValue(m.createOnClick, key, value);
            return;
        }
        // The manager applies the value to the active object, re-lays out the canvas with
        // animation, logs the change and saves an undo step.
        m.setToolValue(key, value);
    }
    std::vector<std::string> activePalette() const override { return ObjectHandlers::shared().palette(); }
    // No fallback is passed, so a clipboard without a picture never inserts previously copied
    // objects; `noPicture` runs instead.
    void addImageFromClipboard(std::function<void()> noPicture) override {
        ObjectHandlers::shared().addImageFromPasteboard({}, std::move(noPicture));
    }
    bool isEditing() const override { return ObjectHandlers::shared().isEditing(); }
    void undo() override { Undo::shared().undo(); }
};

// Makes installation run once per process: a later call, even with another controller, returns at
// once, so the hooks keep pointing at the first controller.
bool installed = false;

}  // namespace

void installEditorParts(MainWindowController& controller) {
    if (installed) return;
    installed = true;
    // The static object lives for the whole process, because `setParts` keeps only the pointer. An
    // implementation installed earlier, such as a test double, is left in place.
    static LiveParts live;
    if (&parts() != &live && !partsInstalled()) setParts(&live);

    // The object manager is wired first; it fills the dispatcher's objects slot and the key-table
    // links.
    installObjectHandlers();
    Handlers& h = Handlers::shared();
    // Each slot is filled only when empty, so a value set earlier wins; the hooks below follow the
    // same rule.
    if (!h.crop) h.crop = &CropTool::shared();
    if (!h.ruler) h.ruler = &Ruler::shared();
    if (!h.keys) h.keys = &EditorKeys::shared();
    if (!h.dragOut) h.dragOut = dragOutToFile();

    EditorHooks& hooks = editorHooks();
    if (!hooks.relayoutCanvas) hooks.relayoutCanvas = [](bool animated) { editor::relayoutCanvas(animated); };
    // The view controller is made after this; the hooks find it when called.
    MainWindowController* c = &controller;
    if (!hooks.updateToolSettings)
        hooks.updateToolSettings = [c](const std::string& type) {
            if (c->viewController) c->viewController->updateToolSettings(type);
        };
    if (!hooks.refreshToolSettings)
        hooks.refreshToolSettings = [c] {
            // The type comes through the installed interface, so once the live parts are installed
            // it is the object manager's active type.
            if (c->viewController) c->viewController->updateToolSettings(parts().activeType());
        };
    if (!hooks.canvasView)
        hooks.canvasView = [c]() -> kit::View* {
            // Returns null until the view controller exists.
            return c->viewController ? c->viewController->shotView.get() : nullptr;
        };
    if (!hooks.muteToolSettings)
        hooks.muteToolSettings = [c] {
            if (c->viewController) c->viewController->muteToolSettingsSoon();
        };
    if (!hooks.unmuteToolSettings)
        hooks.unmuteToolSettings = [c] {
            // The settings editor may be missing even when the view controller exists, so both are
            // checked.
            if (c->viewController && c->viewController->toolSettings.svEditor)
                c->viewController->toolSettings.svEditor->unmute();
        };
}

}  // namespace editor
