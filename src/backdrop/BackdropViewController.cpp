/*
 * Builds and runs the backdrop panel: a view that accepts dropped files and holds a mode segment
 * control, a wrapped stack of tiles, colour wells, picture buttons, six slider rows, a ratio
 * pop-up and an auto-crop checkbox. Every control callback goes through a guard on alive_, so it
 * does nothing once the controller is destroyed. A callback edits backdrop_.c, tells the backdrop,
 * and usually ends in changed(), which resyncs the wells and tiles, lays the panel out again and
 * re-arms a delayed undo snapshot. updateControls goes the other way, writing the configuration
 * into the controls with updating_ set so that most handlers return at once.
 */
#include "backdrop/BackdropViewController.h"

#include <algorithm>
#include <cmath>

#include "backdrop/Backdrop.h"
#include "backdrop/CustomImages.h"
#include "backdrop/Templates.h"
#include "editor/Undo.h"
#include "kit/ui/FilePanels.h"
#include "services/Settings.h"

namespace backdrop {

namespace {

// Layout sizes in points: the outer margin, the height of one row, one tile's width and height,
// and the gap between tiles.
constexpr double kMargin = 12, kRow = 26, kTileW = 44, kTileH = 30, kTileGap = 8;

// The bubble takes image files dropped on it as the backdrop's picture.
class PanelView : public controls::CtrlHelper {
public:
    // Registering for dragged files here lets the bubble accept a picture dropped anywhere on the
    // panel.
    PanelView(const kit::Rect& frame, BackdropViewController& owner)
        : controls::CtrlHelper(frame), owner_(owner) {
        registerForDraggedFilesAndImages(true);
    }
    // A drag is accepted only when it carries at least one file path, so an image dragged without
    // a path is refused.
    bool draggingEntered(const kit::DraggingInfo& info) override { return !info.filePaths.empty(); }
    bool performDragOperation(const kit::DraggingInfo& info) override {
        // Only the first dropped path is used, and the drop counts as done only if the backdrop
        // actually began reading that file.
        return !info.filePaths.empty() && owner_.loadNewFile(info.filePaths.front(), "drop");
    }

private:
    // A plain reference: this view cannot keep its controller alive, so it relies on the
    // controller that created it.
    BackdropViewController& owner_;
};

// Unparseable text, including an empty setting, gives the fallback colour instead of failing.
kit::Color colorFromHex(const std::string& text, kit::Color fallback) {
    return kit::Color::fromHex(text).value_or(fallback);
}

// Alpha is dropped: the configuration keeps only red, green and blue.
RGBColor rgb(kit::Color c) {
    return {c.r, c.g, c.b};
}

std::shared_ptr<kit::Label> smallLabel(const std::string& text, kit::Rect frame) {
    auto l = std::make_shared<kit::Label>(frame);
    l->setStringValue(text);
    l->setFont(kit::Font::system(11));
    return l;
}

// A picture cut to the tile's shape (its middle) at two pixels a point.
kit::Image tileImage(const kit::Image& picture) {
    // A null picture gives a null tile, so the tile keeps its plain look.
    if (picture.isNull()) return {};
    // Crops the largest centred part with the tile's 44:30 shape. Example: a 1600×900 picture has
    // ratio 1.78, which is wider than 1.47, so w = lround(900 × 44/30) = 1320 and h = 900, and the
    // crop starts at x = 140.
    const double want = kTileW / kTileH, have = double(picture.width()) / picture.height();
    const int w = have > want ? int(std::lround(picture.height() * want)) : picture.width();
    const int h = have > want ? picture.height() : int(std::lround(picture.width() / want));
    // The scaled size is 80×52 pixels, which at scale 2 is 40×26 points: 2 points narrower than
    // the 44×30 tile on each side.
    kit::Image tile = picture.cropped((picture.width() - w) / 2, (picture.height() - h) / 2, w, h)
                          .scaled(int(kTileW * 2) - 8, int(kTileH * 2) - 8);
    // Scale 2 makes the 80×52 pixels draw as 40×26 points, so the tile stays sharp on dense
    // screens.
    tile.setScale(2);
    return tile;
}

// The custom tile's colours as last remembered.
std::vector<kit::Color> customGradient() {
    // Always exactly two colours, start then end, falling back to black and white; chooseCustom
    // indexes g[0] and g[1] without checking.
    return {colorFromHex(services::Settings::shared().customGradFrom(), kit::Color::black()),
            colorFromHex(services::Settings::shared().customGradTo(), kit::Color::white(1))};
}

}  // namespace

const std::vector<std::string>& BackdropViewController::modes() {
    // The order must match the segment titles set in the constructor: segment index i is mode
    // modes()[i], so "flat" is the "Solid" segment.
    static const std::vector<std::string> list = {"gradient", "mesh", "flat", "image"};
    return list;
}

const std::vector<std::string>& BackdropViewController::ratios() {
    // Index-for-index the same order as the pop-up's items, because ratioChanged and
    // updateControls convert only by index.
    static const std::vector<std::string> list = {"auto", "16:9", "4:3", "3:2", "1:1", "4:5", "9:16"};
    return list;
}

BackdropViewController::BackdropViewController(Backdrop& backdrop) : backdrop_(backdrop) {
    // The height of 400 is only a starting value: layoutPanel, called from updateControls at the
    // end of the constructor, gives the real height.
    view = std::make_shared<PanelView>(kit::Rect{0, 0, kWidth, 400}, *this);
    view->transient = false;
    view->awake();
    // Wraps a function of the controller into a control callback that ignores its arguments and
    // calls the function only while alive_ still exists. alive_ dies with the controller, so a
    // control that outlives it stays harmless.
    auto weak = [this, alive = std::weak_ptr<bool>(alive_)](auto fn) {
        return [this, alive, fn](auto&...) {
            if (alive.lock()) fn(this);
        };
    };

    // Every control starts at y = 0; layoutPanel sets the real vertical positions each time the
    // mode or the number of tiles changes.
    segMode = std::make_shared<kit::SegmentedControl>(kit::Rect{kMargin, 0, kWidth - 2 * kMargin, 24});
    segMode->setSegmentCount(4);
    const char* titles[] = {"Gradient", "Mesh", "Solid", "Image"};
    for (int i = 0; i < 4; ++i) segMode->setLabel(titles[i], i);
    // selectMode checks the index itself, so an out-of-range or negative segment is ignored.
    segMode->setAction(weak([](BackdropViewController* c) { c->selectMode(c->segMode->selectedSegment()); }));
    view->addSubview(segMode);

    // The stack is given the tile size and the gap; layoutPanel later reads its intrinsic height
    // to know how many rows of tiles it needs.
    stack = std::make_shared<controls::CtrlWrappedStack>(kit::Rect{kMargin, 0, kWidth - 2 * kMargin, kTileH});
    stack->subWidth = kTileW;
    stack->subHeight = kTileH;
    stack->gap = kTileGap;
    view->addSubview(stack);

    // Only the x positions set here last: layoutPanel moves the wells vertically but keeps their
    // x.
    wellFrom = std::make_shared<kit::ColorWell>(kit::Rect{kMargin + 70, 0, 44, 22});
    wellTo = std::make_shared<kit::ColorWell>(kit::Rect{kMargin + 122, 0, 44, 22});
    // true sends the colour to the flat colour or the gradient start; false sends it to the
    // gradient end.
    wellFrom->setAction(weak([](BackdropViewController* c) { c->colorChanged(true, c->wellFrom->color()); }));
    wellTo->setAction(weak([](BackdropViewController* c) { c->colorChanged(false, c->wellTo->color()); }));
    btnAddPicture =
        kit::Button::make("Add Picture\u2026", weak([](BackdropViewController* c) { c->addPicture(); }));
    btnAddPicture->setFrame({kMargin, 0, 130, 24});
    btnRemovePicture =
        kit::Button::make("Remove", weak([](BackdropViewController* c) { c->removePicture(); }));
    btnRemovePicture->setFrame({kMargin + 138, 0, 90, 24});
    labelColors = smallLabel("Colours", {kMargin, 0, 66, 18});
    // These are added once for every mode; layoutPanel hides the ones the current mode does not
    // use.
    for (auto v : std::initializer_list<std::shared_ptr<kit::View>>{labelColors, wellFrom, wellTo,
                                                                    btnAddPicture, btnRemovePicture})
        view->addSubview(v);

    // The ranges are in the configuration's units. Inset 0 means "none", which is stored as −1.
    // Shadow and grain run from 0 to 1 and are rounded to hundredths in sliderChanged.
    slPadding = slider("Padding", 0, 200);
    slInset = slider("Inset", 0, 60);
    slRadius = slider("Radius", 0, 40);
    slCorners = slider("Corners", 0, 40);
    slShadow = slider("Shadow", 0, 1);
    slNoise = slider("Grain", 0, 1);

    ddlRatio = std::make_shared<kit::PopUpButton>(kit::Rect{kMargin + 70, 0, 90, 24});
    ddlRatio->addItems({"Auto", "16:9", "4:3", "3:2", "1:1", "4:5", "9:16"});
    ddlRatio->setAction(weak([](BackdropViewController* c) { c->ratioChanged(); }));
    view->addSubview(ddlRatio);
    // A checkbox: autoCropChanged reads its state and converts it to the 0 or 1 the configuration
    // stores.
    swAutoCrop = kit::Button::make("Auto crop", weak([](BackdropViewController* c) { c->autoCropChanged(); }),
                                   kit::Button::Type::Checkbox);
    swAutoCrop->setFrame({kMargin + 170, 0, 110, 24});
    view->addSubview(swAutoCrop);
    // Fills every control and performs the first layout, with updating_ set so the values written
    // here do not come back as edits.
    updateControls();
}

// Destroying alive_ here turns every guarded callback created by this controller into a no-op.
BackdropViewController::~BackdropViewController() = default;

// Each row holds a label and a slider and is added to sliderRows_. layoutPanel stacks the rows top
// to bottom in the order they were created, and each row adds one kRow to the panel's height.
std::shared_ptr<kit::Slider> BackdropViewController::slider(const std::string& title, double min,
                                                            double max) {
    auto row = kit::View::make({kMargin, 0, kWidth - 2 * kMargin, 22});
    row->addSubview(smallLabel(title, {0, 2, 66, 18}));
    auto s = std::make_shared<kit::Slider>(kit::Rect{70, 0, kWidth - 2 * kMargin - 70, 22});
    s->setRange(min, max);
    // Built without the constructor's wrapper, but with the same alive_ guard. The control passed
    // in is the slider itself, so the cast is to its own type.
    s->setAction([this, alive = std::weak_ptr<bool>(alive_)](kit::Control& c) {
        if (alive.lock()) sliderChanged(static_cast<kit::Slider&>(c));
    });
    row->addSubview(s);
    view->addSubview(row);
    sliderRows_.push_back(row);
    return s;
}

// ---- following the configuration ----------------------------------------------------

void BackdropViewController::updateControls() {
    // Held for the whole sequence: setting segments, sliders, the pop-up and the checkbox must not
    // run their handlers and edit the configuration again.
    updating_ = true;
    const Config& c = backdrop_.c;
    const auto& m = modes();
    const auto it = std::find(m.begin(), m.end(), c.mode);
    // A mode missing from modes() shows the first segment, Gradient, without changing the stored
    // mode.
    segMode->setSelectedSegment(it == m.end() ? 0 : int(it - m.begin()));
    rebuildTiles();
    syncWells();
    slPadding->setDoubleValue(c.padding);
    // A stored inset of −1 ("none") shows as 0, the slider's far left.
    slInset->setDoubleValue(std::max(0.0, c.inset));
    slRadius->setDoubleValue(c.innerRadius);
    slCorners->setDoubleValue(c.outerRadius);
    slShadow->setDoubleValue(c.shadow);
    slNoise->setDoubleValue(c.noise);
    const auto& r = ratios();
    const auto rt = std::find(r.begin(), r.end(), c.ratio);
    // An unknown stored ratio shows as "Auto" in the pop-up but is left as it is in the
    // configuration.
    ddlRatio->selectItem(rt == r.end() ? 0 : int(rt - r.begin()));
    // Only exactly 1 counts as on; any other value shows the checkbox off.
    swAutoCrop->setState(c.autoCrop == 1 ? kit::ControlState::On : kit::ControlState::Off);
    // Laid out after rebuildTiles, so the panel's height allows for the current number of tile
    // rows.
    layoutPanel();
    updating_ = false;
}

// Tiles are built in three groups in this order: the mode's templates, then the custom swatch
// (flat and gradient only), then the stored pictures (image mode only). Their positions in tiles
// match their positions in the stack.
void BackdropViewController::rebuildTiles() {
    const Config& c = backdrop_.c;
    const std::vector<std::string> pictures =
        c.mode == "image" ? CustomImages::list() : std::vector<std::string>{};
    // The tiles are rebuilt only when the mode or the picture list has changed. Otherwise the
    // existing tiles only get new custom colours and a new chosen state.
    if (tilesFor_ != c.mode || pictures != pictures_) {
        for (auto& t : tiles) t->removeFromSuperview();
        tiles.clear();
        customTile.reset();
        pictures_ = pictures;
        tilesFor_ = c.mode;
        // Creates a tile whose action is guarded by alive_, and appends it to tiles and to the
        // stack together, which keeps the two in the same order.
        auto make = [this](std::function<void(BackdropViewController*)> fn) {
            auto t = std::make_shared<controls::CtrlRadioImage>(kit::Rect{0, 0, kTileW, kTileH});
            t->action = [this, alive = std::weak_ptr<bool>(alive_), fn](controls::ButtonBase&) {
                if (alive.lock()) fn(this);
            };
            tiles.push_back(t);
            stack->addSubview(t);
            return t;
        };
        const auto& list = templatesFor(c.mode);
        for (size_t i = 0; i < list.size(); ++i) {
            auto t = make([i](BackdropViewController* p) { p->chooseTemplate(i); });
            const Template& tp = list[i];
            // A flat template shows its first colour as a fill; any other template shows all of
            // its colours as a gradient.
            if (tp.mode == "flat") {
                t->backgroundColor = tp.colors[0].color();
            } else {
                for (const RGBColor& col : tp.colors) t->gradColors.push_back(col.color());
            }
        }
        // Mesh and image modes get no custom swatch, so customTile stays null there and the
        // picture index below counts no slot for it.
        if (c.mode == "flat" || c.mode == "gradient") {
            customTile = make([](BackdropViewController* p) { p->chooseCustom(); });
            customTile->setToolTip("Your own colours");
        }
        // Pictures come oldest first from CustomImages::list, so the newest one is the last tile.
        for (const std::string& name : pictures_) {
            auto t = make([name](BackdropViewController* p) { p->choosePicture(name); });
            // The tile shows its picture once the thumbnail has been read.
            CustomImages::thumbnailThen(name, [tile = std::weak_ptr<controls::CtrlRadioImage>(t)](
                                                  const kit::Image& thumb, const std::string&) {
                // The weak pointer lets a thumbnail that arrives after a rebuild be dropped
                // instead of keeping a discarded tile alive.
                if (auto held = tile.lock()) held->setImage(tileImage(thumb));
            });
        }
    }
    // The custom swatch shows the remembered colours.
    if (customTile) {
        // Refreshed on every call, not only on a rebuild, so that rememberCustomColors shows newly
        // remembered colours without new tiles.
        if (c.mode == "flat") {
            customTile->backgroundColor =
                colorFromHex(services::Settings::shared().customBackdropColor(), kit::Color::white(0.5));
            customTile->gradColors.clear();
        } else {
            customTile->gradColors = customGradient();
        }
    }
    // The chosen tile: the template the colours match, the custom swatch
    // for colours of the user's own, or the picture in use.
    const auto& list = templatesFor(c.mode);
    // any records whether an earlier tile was chosen. Templates come before the custom swatch, so
    // the swatch is chosen only when no template matches. Example: if the gradient's colours were
    // edited in a well, no template matches and the swatch is marked.
    bool any = false;
    for (size_t i = 0; i < tiles.size(); ++i) {
        bool chosen = false;
        if (i < list.size()) {
            chosen = list[i].matches(c);
        } else if (tiles[i] == customTile) {
            chosen = !any;
        } else {
            // The picture's index skips the templates and, when present, the custom slot. Example:
            // with 3 templates and no swatch, tile 4 is picture 1.
            const size_t p = i - list.size() - (customTile ? 1 : 0);
            chosen = p < pictures_.size() && pictures_[p] == c.imageName;
        }
        any = any || chosen;
        tiles[i]->setState(chosen ? 1 : 0);
        tiles[i]->repaint();
    }
}

void BackdropViewController::layoutPanel() {
    const std::string& mode = backdrop_.c.mode;
    // Never less than one row of tiles, even when the stack is empty.
    const double stackH = std::max(kTileH, stack->intrinsicContentSize().height);
    const bool colours = mode == "flat" || mode == "gradient", pictures = mode == "image";
    // Flat, gradient and image modes use one extra row (colour wells or picture buttons) plus 6
    // points of space below it.
    const double extras = (colours || pictures) ? kRow + 6 : 0;
    // Example for gradient mode with one row of tiles and six sliders: 12 + 24 + 10 + 30 + 8 + 32
    // + 156 + 26 + 12 = 310 points.
    const double height =
        kMargin + 24 + 10 + stackH + 8 + extras + sliderRows_.size() * kRow + kRow + kMargin;
    // Keep the top edge where it is: the bubble hangs from the window's top.
    const kit::Rect f = view->frame();
    // y grows upward here, so keeping y + height fixed holds the top edge still while the height
    // changes.
    view->setFrame({f.x(), f.y() + f.height() - height, kWidth, height});
    // Placed from the top down. Each step subtracts exactly one of the terms added up in height,
    // so the ratio row ends at y = kMargin.
    double y = height - kMargin - 24;
    segMode->setFrameOrigin({kMargin, y});
    y -= 10 + stackH;
    stack->setFrame({kMargin, y, kWidth - 2 * kMargin, stackH});
    stack->arrange();
    y -= 8;
    wellFrom->setHidden(!colours);
    labelColors->setHidden(!colours);
    // Only the gradient has an end colour; flat mode shows one well.
    wellTo->setHidden(mode != "gradient");
    btnAddPicture->setHidden(!pictures);
    btnRemovePicture->setHidden(!pictures);
    // Remove works only when the configuration names a picture.
    btnRemovePicture->setEnabled(!backdrop_.c.imageName.empty());
    if (extras > 0) {
        // Wells, label and buttons all share this row; the mode has already hidden the ones it
        // does not use.
        y -= kRow;
        for (auto v : std::initializer_list<std::shared_ptr<kit::View>>{wellFrom, wellTo})
            v->setFrameOrigin({v->frame().x(), y + 2});
        labelColors->setFrameOrigin({kMargin, y + 4});
        btnAddPicture->setFrameOrigin({kMargin, y});
        btnRemovePicture->setFrameOrigin({kMargin + 138, y});
        y -= 6;
    }
    for (auto& row : sliderRows_) {
        y -= kRow;
        row->setFrameOrigin({kMargin, y + 2});
    }
    // The ratio pop-up and the checkbox share the last row, at the bottom margin.
    y -= kRow;
    ddlRatio->setFrameOrigin({kMargin, y});
    swAutoCrop->setFrameOrigin({kMargin + 100, y});
}

void BackdropViewController::rememberCustomColors() {
    const Config& c = backdrop_.c;
    // Only the colours of the current mode are stored. Mesh and image modes store nothing and skip
    // the tile refresh.
    if (c.mode == "flat") {
        services::Settings::shared().setCustomBackdropColor(c.flatColor.color().hex());
    } else if (c.mode == "gradient") {
        services::Settings::shared().setCustomGradFrom(c.gradientStart.color().hex());
        services::Settings::shared().setCustomGradTo(c.gradientEnd.color().hex());
    } else {
        return;
    }
    // Refreshing the tiles makes the custom swatch show the new colours and recomputes which tile
    // is chosen.
    rebuildTiles();
}

// ---- the user's changes --------------------------------------------------------------

void BackdropViewController::syncWells() {
    const Config& c = backdrop_.c;
    // In flat mode the first well shows the flat colour. The second well always follows the
    // gradient end, even while it is hidden.
    wellFrom->setColor(c.mode == "flat" ? c.flatColor.color() : c.gradientStart.color());
    wellTo->setColor(c.gradientEnd.color());
}

void BackdropViewController::changed(bool refit) {
    // The backdrop is updated first, and the controls follow. updating_ is set around the well
    // updates so setColor cannot come back through colorChanged.
    backdrop_.configChanged(refit);
    updating_ = true;
    syncWells();
    rebuildTiles();
    layoutPanel();
    updating_ = false;
    // Armed after every change, so a series of changes produces a single pending save.
    debounceUndo();
}

void BackdropViewController::debounceUndo() {
    // A slider drag sends a stream of changes: one snapshot after it settles.
    editor::Undo::shared().tmDebounce = kit::Timer::once(0.33, [] { editor::Undo::shared().save(""); });
}

void BackdropViewController::selectMode(int segment) {
    // Ignored while updateControls sets the segment, and ignored for any index outside modes().
    if (updating_ || segment < 0 || segment >= int(modes().size())) return;
    Config& c = backdrop_.c;
    c.mode = modes()[size_t(segment)];
    // Clearing templateName lets the tiles' matches() decide which tile is chosen for the new
    // mode.
    c.templateName.clear();
    // A mode shows its first template until the user picks one, and the
    // picture mode the newest picture.
    const auto& list = templatesFor(c.mode);
    // The colours already in place are kept if they match one of the mode's templates; otherwise
    // the first template is applied.
    if (!list.empty() &&
        std::none_of(list.begin(), list.end(), [&](const Template& t) { return t.matches(c); }))
        list.front().applyTo(c);
    // Keeps the current picture if it is still stored; otherwise takes the newest, which is last
    // because list() returns oldest first.
    if (c.mode == "image") {
        const auto names = CustomImages::list();
        if (std::find(names.begin(), names.end(), c.imageName) == names.end())
            c.imageName = names.empty() ? "" : names.back();
        // With no stored picture, the mode falls back to gradient. The segment is reset through
        // updateControls, and the file panel opens. configChanged is used instead of changed(), so
        // no undo snapshot is armed.
        if (c.imageName.empty()) {
            // Nothing to show yet: ask for a picture, keep the look otherwise.
            c.mode = "gradient";
            backdrop_.configChanged(false);
            updateControls();
            addPicture();
            return;
        }
    }
    changed(false);
}

void BackdropViewController::chooseTemplate(size_t index) {
    const auto& list = templatesFor(backdrop_.c.mode);
    // An index from a tile built for another mode's list is ignored.
    if (index >= list.size()) return;
    list[index].applyTo(backdrop_.c);
    changed(false);
}

void BackdropViewController::chooseCustom() {
    Config& c = backdrop_.c;
    // Flat mode takes the remembered colour, or a mid grey when none is stored. Other modes take
    // the remembered gradient ends.
    if (c.mode == "flat") {
        c.flatColor =
            rgb(colorFromHex(services::Settings::shared().customBackdropColor(), kit::Color::white(0.5)));
    } else {
        const auto g = customGradient();
        c.gradientStart = rgb(g[0]);
        c.gradientEnd = rgb(g[1]);
    }
    c.templateName.clear();
    changed(false);
    // Also writes every control again: changed() alone updates the wells and tiles but not the
    // segment, sliders or pop-up.
    updateControls();
}

void BackdropViewController::choosePicture(const std::string& name) {
    // Also sets the mode, so a picture tile always switches to image mode.
    backdrop_.c.mode = "image";
    backdrop_.c.imageName = name;
    backdrop_.c.templateName.clear();
    changed(false);
}

void BackdropViewController::colorChanged(bool from, kit::Color color) {
    // Ignored while syncWells or updateControls writes the wells.
    if (updating_) return;
    Config& c = backdrop_.c;
    if (c.mode == "flat") {
        c.flatColor = rgb(color);
    } else if (from) {
        c.gradientStart = rgb(color);
    } else {
        c.gradientEnd = rgb(color);
    }
    c.templateName.clear();
    // Unlike changed(), this leaves the wells alone and does not lay out again. The tiles are
    // refreshed by rememberCustomColors, which marks the custom swatch unless the new colours
    // match a template.
    backdrop_.configChanged(false);
    rememberCustomColors();
    debounceUndo();
}

void BackdropViewController::sliderChanged(kit::Slider& s) {
    // Skipped while sliders are being set from the configuration.
    if (updating_) return;
    Config& c = backdrop_.c;
    const double v = s.doubleValue();
    bool refit = false;
    // Each slider is recognised by its address; a slider that matches none of them changes nothing
    // but still goes through changed().
    if (&s == slPadding.get()) {
        // Padding and inset change the composition's size, so they request a refit; radius,
        // corners, shadow and grain do not.
        c.padding = std::round(v);
        refit = true;
    } else if (&s == slInset.get()) {
        // The far left of the slider is "no inset" (stored as −1).
        c.inset = std::round(v) <= 0 ? -1 : std::round(v);
        refit = true;
    } else if (&s == slRadius.get()) {
        c.innerRadius = std::round(v);
    } else if (&s == slCorners.get()) {
        c.outerRadius = std::round(v);
    } else if (&s == slShadow.get()) {
        // Kept to hundredths: 0.347 becomes 0.35.
        c.shadow = std::round(v * 100) / 100;
    } else if (&s == slNoise.get()) {
        c.noise = std::round(v * 100) / 100;
    }
    changed(refit);
}

void BackdropViewController::ratioChanged() {
    if (updating_) return;
    // A negative index (nothing selected) or one past the ratio list leaves the configuration
    // unchanged.
    const int i = ddlRatio->indexOfSelectedItem();
    if (i < 0 || i >= int(ratios().size())) return;
    backdrop_.c.ratio = ratios()[size_t(i)];
    changed(true);
}

void BackdropViewController::autoCropChanged() {
    if (updating_) return;
    // The stored value is 1 or 0. The crop is applied to the backdrop before changed() refits the
    // composition.
    backdrop_.c.autoCrop = swAutoCrop->state() == kit::ControlState::On ? 1 : 0;
    backdrop_.applyAutoCrop();
    changed(true);
}

// ---- pictures ---------------------------------------------------------------------

void BackdropViewController::addPicture() {
    // The panel blocks until the user answers. Cancelling returns an empty list and changes
    // nothing.
    kit::OpenPanel panel;
    panel.title = "Choose a Backdrop Picture";
    panel.allowedTypes = {"png", "jpg", "jpeg", "gif", "bmp", "webp", "tif", "tiff"};
    panel.prompt = "Choose";
    const std::vector<std::string> chosen = panel.runModal();
    // When several files are chosen, only the first one is used.
    if (!chosen.empty()) loadNewFile(chosen.front(), "panel");
}

bool BackdropViewController::loadNewFile(const std::string& file, const std::string& method) {
    // The controls and the undo snapshot follow once the picture is stored.
    return backdrop_.loadNewFile(file, method);
}

void BackdropViewController::removePicture() {
    Config& c = backdrop_.c;
    const std::string name = c.imageName;
    // Nothing happens when no picture is named or the removal fails, so the configuration never
    // loses a picture that is still stored.
    if (name.empty() || !CustomImages::remove(name)) return;
    const auto names = CustomImages::list();
    // The newest remaining picture takes its place. When none is left, the mode falls back to
    // gradient.
    c.imageName = names.empty() ? "" : names.back();
    if (c.imageName.empty()) c.mode = "gradient";
    changed(false);
    // Needed because the mode may have changed, and changed() does not update the segment control.
    updateControls();
}

}  // namespace backdrop
