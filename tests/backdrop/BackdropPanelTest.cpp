/*
 * Tests that drive the backdrop panel's controller as a user would and check the backdrop
 * configuration, the stored settings and the undo stack that follow. Each test builds a Panel,
 * which installs its backdrop as the editor's, starts it in gradient mode with padding 20 and puts
 * a controller over it. The tests then call the controller's handlers directly (slider changes,
 * mode, templates, colours) and read back the live config, the controls, the Settings record or
 * the undo states. storedBackdropConfig parses the Settings record so it can be compared with the
 * live config. Picture tests empty the custom image folder first and last so their counts start
 * from zero.
 */
#include <gtest/gtest.h>

#include "BackdropFixture.h"
#include "backdrop/BackdropViewController.h"
#include "backdrop/CustomImages.h"
#include "backdrop/Templates.h"
#include "editor/Undo.h"
#include "kit/base/Dispatch.h"
#include "kit/base/Files.h"
#include "kit/base/Json.h"
#include "kit/base/Timer.h"
#include "kit/image/ImageIO.h"
#include "services/Settings.h"
#include "support/SlowDecoder.h"

namespace {

using backdrop::BackdropViewController;
using backdrop::CustomImages;

// The panel over a shown backdrop, installed as the editor's, so undo
// snapshots carry its configuration.
struct Panel : BackdropFixture {
    // Declared in the derived struct, the controller is destroyed before the fixture's backdrop it
    // was built over.
    std::unique_ptr<BackdropViewController> vc;
    Panel() {
        editor::setBackdrop(&b);
        on({{"mode", "gradient"}, {"padding", 20}});
        // Built only after `on`, so its controls start from gradient mode and padding 20.
        vc = std::make_unique<BackdropViewController>(b);
    }
    ~Panel() { editor::setBackdrop(nullptr); }
    // Sets the slider and then calls the controller's handler itself, standing in for a user's
    // drag.
    void slide(kit::Slider& s, double v) {
        s.setDoubleValue(v);
        vc->sliderChanged(s);
    }
};

TEST(BackdropPanel, ControlsFollowTheConfiguration) {
    Panel p;
    // An inset of -1 is shown as the slider at 0, the reverse of the rule checked in the next
    // test.
    p.b.applyConfig({{"mode", "flat"}, {"padding", 64}, {"inset", -1}, {"ratio", "4:3"}, {"autoCrop", 1}});
    p.vc->updateControls();
    // Flat is segment 2 here; mesh is segment 1 in the next test.
    EXPECT_EQ(p.vc->segMode->selectedSegment(), 2);
    EXPECT_EQ(p.vc->slPadding->doubleValue(), 64);
    EXPECT_EQ(p.vc->slInset->doubleValue(), 0);
    EXPECT_EQ(p.vc->ddlRatio->titleOfSelectedItem(), "4:3");
    EXPECT_EQ(p.vc->swAutoCrop->state(), kit::ControlState::On);
    // The solid colours and the custom swatch; the wells show one colour.
    EXPECT_EQ(p.vc->tiles.size(), backdrop::solidTemplates().size() + 1);
    EXPECT_TRUE(p.vc->wellTo->isHidden());
    EXPECT_FALSE(p.vc->wellFrom->isHidden());
}

TEST(BackdropPanel, ModesTemplatesAndSlidersChangeTheBackdrop) {
    Panel p;
    p.vc->segMode->setSelectedSegment(1);
    p.vc->selectMode(1);
    EXPECT_EQ(p.b.c.mode, "mesh");
    EXPECT_TRUE(backdrop::meshTemplates().front().matches(p.b.c));
    p.vc->chooseTemplate(2);
    EXPECT_EQ(p.b.c.templateName, backdrop::meshTemplates()[2].name);
    EXPECT_EQ(p.vc->tiles[2]->state(), 1);
    EXPECT_EQ(p.vc->tiles[0]->state(), 0);

    // Padding is rounded to a whole number (33.4 gives 33), and the layout's padding follows at
    // once.
    p.slide(*p.vc->slPadding, 33.4);
    EXPECT_EQ(p.b.c.padding, 33);
    EXPECT_EQ(p.b.padBL, 33);
    p.slide(*p.vc->slInset, 0);
    EXPECT_EQ(p.b.c.inset, -1);  // the slider's far left is "no inset"
    p.slide(*p.vc->slInset, 12);
    EXPECT_EQ(p.b.c.inset, 12);
    EXPECT_EQ(p.b.padCL, 12);
    // Shadow keeps two decimals: 0.333 gives 0.33, and noise's 0.256 gives 0.26, so the value is
    // rounded, not cut off.
    p.slide(*p.vc->slShadow, 0.333);
    EXPECT_DOUBLE_EQ(p.b.c.shadow, 0.33);
    p.vc->ddlRatio->selectItem(1);
    p.vc->ratioChanged();
    EXPECT_EQ(p.b.c.ratio, "16:9");
    // Every change is stored for the next screenshot.
    EXPECT_NE(services::Settings::shared().bdrConfig().find("\"ratio\":\"16:9\""), std::string::npos);
}

// The configuration the next screenshot starts from, as stored.
backdrop::Config storedBackdropConfig() {
    // If the stored text does not parse, the defaults of a fresh Config come back.
    backdrop::Config stored;
    auto json = kit::json::parse(services::Settings::shared().bdrConfig());
    if (json) stored.apply(*json);
    return stored;
}

TEST(BackdropPanel, RadiusCornersAndGrainEachSetTheirOwnValue) {
    Panel p;  // both radii 0
    p.slide(*p.vc->slRadius, 7.4);
    EXPECT_EQ(p.b.c.innerRadius, 7);
    EXPECT_EQ(p.b.c.outerRadius, 0);
    p.slide(*p.vc->slCorners, 15);
    EXPECT_EQ(p.b.c.outerRadius, 15);
    EXPECT_EQ(p.b.c.innerRadius, 7);
    p.slide(*p.vc->slNoise, 0.256);
    EXPECT_DOUBLE_EQ(p.b.c.noise, 0.26);
    EXPECT_EQ(p.b.c.innerRadius, 7);
    const backdrop::Config stored = storedBackdropConfig();
    EXPECT_EQ(stored.innerRadius, 7);
    EXPECT_EQ(stored.outerRadius, 15);
    // And back: each slider shows its own value.
    p.b.applyConfig({{"innerRadius", 5}, {"outerRadius", 31}});
    p.vc->updateControls();
    EXPECT_EQ(p.vc->slRadius->doubleValue(), 5);
    EXPECT_EQ(p.vc->slCorners->doubleValue(), 31);
}

TEST(BackdropPanel, EveryTemplateSetsItsColoursAndItsAngle) {
    Panel p;
    for (std::string mode : {"gradient", "mesh", "flat"}) {
        const auto& list = backdrop::templatesFor(mode);
        p.b.applyConfig({{"mode", mode}});
        p.vc->updateControls();
        for (size_t i = 0; i < list.size(); ++i) {
            const backdrop::Template& t = list[i];
            // An angle, a seed and colours no template has, so each one shows.
            p.b.c.angle = 17;
            p.b.c.meshSeed = 99;
            p.b.c.gradientStart = p.b.c.gradientEnd = p.b.c.flatColor = {0.5, 0.5, 0.5};
            p.b.c.meshColors.assign(4, {0.5, 0.5, 0.5});
            p.vc->chooseTemplate(i);
            SCOPED_TRACE(mode + " " + t.name);
            EXPECT_EQ(p.b.c.templateName, t.name);
            EXPECT_TRUE(t.matches(p.b.c));
            const backdrop::Config stored = storedBackdropConfig();
            EXPECT_TRUE(t.matches(stored));
            // Only gradient templates are checked for their angle; mesh and flat are checked
            // through `matches` alone.
            if (mode == "gradient") {
                EXPECT_EQ(p.b.c.angle, t.angle);
                EXPECT_EQ(stored.angle, t.angle);
            }
        }
    }
}

TEST(BackdropPanel, CustomColoursAreRememberedAndChosenAgain) {
    Panel p;
    // `true` sets the start colour and `false` the end colour, each kept in Settings as a hex
    // string.
    p.vc->colorChanged(true, kit::Color{1, 0, 0, 1});
    p.vc->colorChanged(false, kit::Color{0, 0, 1, 1});
    EXPECT_EQ(services::Settings::shared().customGradFrom(), "#FF0000");
    EXPECT_EQ(services::Settings::shared().customGradTo(), "#0000FF");
    // Picking a colour by hand leaves no template chosen and lights the custom swatch.
    EXPECT_TRUE(p.b.c.templateName.empty());
    EXPECT_EQ(p.vc->customTile->state(), 1);

    p.vc->chooseTemplate(0);
    EXPECT_EQ(p.vc->customTile->state(), 0);
    // The custom swatch puts back the two remembered colours after a template replaced them.
    p.vc->chooseCustom();
    EXPECT_EQ(p.b.c.gradientStart, (backdrop::RGBColor{1, 0, 0}));
    EXPECT_EQ(p.b.c.gradientEnd, (backdrop::RGBColor{0, 0, 1}));
}

TEST(BackdropPanel, ABurstOfChangesLeavesOneUndoSnapshotAfterItSettles) {
    // Time moves only when the test calls `advance`, so the settling delay is exact: changes 0.1 s
    // apart never settle, while 0.4 s after the last one a snapshot has been taken.
    kit::ManualClockScope clock;
    Panel p;
    editor::Undo& undo = editor::Undo::shared();
    undo.reset();
    const size_t before = undo.states.size();
    for (int i = 1; i <= 8; ++i) {
        p.slide(*p.vc->slPadding, 20 + i * 5);
        clock.advance(0.1);
    }
    EXPECT_EQ(undo.states.size(), before);
    clock.advance(0.3);
    ASSERT_EQ(undo.states.size(), before + 1);
    // The last padding is 20 + 8 × 5 = 60; the config sits as a string inside the snapshot's JSON,
    // hence the escaped quotes.
    EXPECT_NE(undo.states.back().full.find("\\\"padding\\\":60"), std::string::npos);
}

// The picture tiles come at once and show their thumbnails once read: the
// panel does not wait for them, and nothing waiting in the event loop runs
// inside its update. A picture whose thumbnail was lost shows itself.
TEST(BackdropPanel, PictureTilesShowTheirThumbnailsOnceRead) {
    for (const std::string& n : CustomImages::list()) CustomImages::remove(n);
    Panel p;
    for (kit::PixelBGRA colour : {kit::PixelBGRA{0, 0, 220, 255}, kit::PixelBGRA{0, 220, 0, 255}}) {
        const std::string path = kit::files::uniqueTempPath("pick-", ".png");
        const auto png = kit::ImageIO::encodePNG(filled(90, 60, colour));
        kit::files::writeAtomic(path, {reinterpret_cast<const char*>(png.data()), png.size()});
        const size_t before = CustomImages::list().size();
        ASSERT_TRUE(p.b.loadNewFile(path, "drop"));
        // Waiting for each store before the next keeps the list in order, red then green.
        ASSERT_TRUE(kit::runMainLoopUntil([&] { return CustomImages::list().size() == before + 1; }, 10));
    }
    const auto names = CustomImages::list();  // red, then green
    // The thumbnail's name is the picture's name without its four-character ".jpg", plus
    // "-thumb.jpg".
    ASSERT_TRUE(kit::files::remove(CustomImages::folder() + "/" + names[1].substr(0, names[1].size() - 4) +
                                   "-thumb.jpg"));
    // Slowed reads keep the tiles blank long enough to see that the update did not wait for them.
    testsupport::SlowDecoder slow(0.2);
    bool ranInside = false;
    kit::dispatchMain([&] { ranInside = true; });
    p.vc->updateControls();
    EXPECT_FALSE(ranInside) << "the event loop turned inside the panel's update";
    ASSERT_GE(p.vc->tiles.size(), 2u);
    // The picture tiles come last, after the template tiles and the custom swatch.
    const auto red = p.vc->tiles[p.vc->tiles.size() - 2], green = p.vc->tiles.back();
    EXPECT_TRUE(red->image().isNull());
    // The green tile, with no thumbnail left, gets its image from the full picture instead.
    ASSERT_TRUE(
        kit::runMainLoopUntil([&] { return !red->image().isNull() && !green->image().isNull(); }, 10));
    EXPECT_NEAR(red->image().colorAt(10, 10).red8(), 220, 8);
    EXPECT_NEAR(green->image().colorAt(10, 10).green8(), 220, 8);
    for (const std::string& n : CustomImages::list()) CustomImages::remove(n);
}

}  // namespace
