/*
 * Takes screenshots by three routes: an external selection tool run as a child process for areas
 * and windows, a direct grab of the main screen, and a grab of the front window. Each route
 * records in the shared captureContext which screen, application and window the picture came from.
 * interactive runs selectWithTool, which builds the tool's arguments, watches its output for the
 * chosen area and window, and returns the path of the temporary file. That file is read off the
 * main thread and passed to applyWindowBackground, which can put the wallpaper or a solid colour
 * behind a window with transparent edges, or trim its shadow by scanning alpha inward from each
 * edge.
 */
#include "capture/Capturer.h"

#include <chrono>
#include <cmath>
#include <sstream>

#include "capture/CaptureHost.h"
#include "capture/ImageOps.h"
#include "capture/ToolOutput.h"
#include "imaging/PixelSampling.h"
#include "kit/base/Files.h"
#include "kit/base/Json.h"
#include "kit/base/Process.h"
#include "kit/base/Timer.h"
#include "kit/desktop/Grab.h"
#include "kit/image/ImageIO.h"
#include "services/Console.h"
#include "services/Str.h"

namespace capture {

namespace {

// The name under which interactive-capture problems are reported through host().oops.
const char* const kInteractiveFn = "interactive(mode:windowOnly:repeatArea:dontRememberArea:asyncMode:)";

// The do-while writes "0" for zero. Example: 71 = 1 × 36 + 35 gives "1z".
std::string base36(uint64_t v) {
    const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    do {
        out.insert(out.begin(), digits[v % 36]);
        v /= 36;
    } while (v);
    return out;
}

std::string textOr(const std::optional<std::string>& s) {
    return s.value_or("");
}

bool isLayerZero(const kit::WindowInfo& w) {
    return isWholeNumber(w.layer, 0);
}

// Truncates toward zero for the "-R" argument, as whole numbers in decimal.
std::string truncText(double v) {
    // Truncation goes toward zero, so −3.7 becomes "-3" and 300.9 becomes "300".
    return std::to_string(static_cast<long long>(std::trunc(v)));
}

}  // namespace

CaptureContext& captureContext() {
    // One function-local instance, shared by every capture and never reset as a whole; each
    // capture clears or overwrites the fields it sets.
    static CaptureContext ctx;
    return ctx;
}

bool isWholeNumber(const std::optional<double>& v, double want) {
    // A missing, NaN or infinite value never matches. Otherwise the value must be a whole number
    // equal to want.
    return v && std::isfinite(*v) && std::trunc(*v) == *v && *v == want;
}

std::string describeWindow(const kit::WindowInfo& w) {
    // Only the fields the window actually has appear in the JSON, which goes into the error report
    // for a failed grab.
    kit::Json j = kit::Json::object();
    j["number"] = w.number;
    if (w.title) j["title"] = *w.title;
    if (w.owner) j["owner"] = *w.owner;
    if (w.layer) j["layer"] = *w.layer;
    if (w.bounds)
        j["bounds"] = {{"X", w.bounds->x()},
                       {"Y", w.bounds->y()},
                       {"Width", w.bounds->width()},
                       {"Height", w.bounds->height()}};
    if (w.onScreen) j["onScreen"] = *w.onScreen;
    if (w.alpha) j["alpha"] = *w.alpha;
    return j.dump();
}

std::string Capturer::temporaryCapturePath() {
    std::string dir = kit::files::tempDir();
    // An empty path tells the caller that no temporary folder could be made.
    if (dir.empty() || !kit::files::makeDirs(dir)) return {};
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // Milliseconds past a fixed offset, or 0 for a clock earlier than that offset, written in base
    // 36 in the file name.
    uint64_t stamp = ms > 1576800000000LL ? uint64_t(ms - 1576800000000LL) : 0;
    // The random part keeps two captures in the same millisecond apart.
    return kit::files::uniqueTempPath("SCR-" + base36(stamp) + "-", ".png");
}

// ───────────────────────── interactive capture ─────────────────────────

void Capturer::interactive(WindowShadow mode, bool windowOnly, bool repeatArea, bool dontRememberArea,
                           const AsyncMode& asyncMode, std::function<void(const kit::Image&)> then) {
    const std::string path = selectWithTool(mode, windowOnly, repeatArea, dontRememberArea, asyncMode);
    // An empty path (a failure, a cancellation, or a picture already handled by asyncMode) calls
    // then with a null image at once, without a read.
    if (path.empty()) return then({});
    // The file is read at the scale of the screen the selection was on, or at 1 when that screen
    // is unknown.
    const double scale = captureContext().captureScreen ? captureContext().captureScreen->scale : 1.0;
    // The tool's file is read as any picture, off this thread and within a
    // bound of its own: the program goes on meanwhile.
    kit::ImageIO::readOwnThen(
        path, scale, [mode, path, then](const kit::Image& read, const std::string& why) {
            if (read.isNull()) host().oops(kInteractiveFn, "Can't read the screenshot tool's file: " + why);
            // No notice for it, as for any capture that gives no picture:
            // the log says why this one gave none.
            if (kit::ImageIO::tookTooLong(why)) {
                const char* which = kit::ImageIO::fileDidNotAnswer(why) ? "its file did not answer in time"
                                                                        : "its picture took too long to read";
                services::consoleLine(std::string("Capture given up: ") + which + " (" + path + ")");
            }
            // The temporary file is deleted one second later on the main loop, whatever the read
            // returned. A failed deletion is reported.
            kit::dispatchMainAfter(1.0, [path] {
                if (kit::files::exists(path) && !kit::files::remove(path))
                    host().oops(kInteractiveFn, "Can't delete temp image file (2)");
            });
            // The picture is copied into the capture layout before any background is added.
            then(read.isNull() ? kit::Image() : applyWindowBackground(mode, imgNS2CG(read)));
        });
}

std::string Capturer::selectWithTool(WindowShadow mode, bool windowOnly, bool repeatArea,
                                     bool dontRememberArea, const AsyncMode& asyncMode) {
    CaptureHost& h = host();
    CaptureContext& ctx = captureContext();
    // Cleared first, so names from an earlier capture cannot remain when this selection sets none.
    ctx.capturedAppName.clear();
    ctx.capturedWindowName.clear();

    std::string path = temporaryCapturePath();
    if (path.empty()) {
        h.oops(kInteractiveFn, "Can't create temp directory");
        h.notify("Area capture failed", "Failed to create temporary directory");
        return {};
    }

    // The flags belong to the tool; windowOnly chooses between its window and interactive
    // selection.
    std::vector<std::string> args{"-x", windowOnly ? "-w" : "-i", path};
    if (mode == WindowShadow::trimmed) args.push_back("-o");
    // With no area to repeat, the capture asks for one, and says why on the
    // selection screen: posted before the tool froze the screen, the notice
    // would be frozen into the picture (or taken off as a toast still
    // sliding in), so it waits for the tool's word that its screen shows.
    bool noticeDue = false, noticeShown = false;
    // Repeating a remembered area replaces the whole argument list with a -R rectangle, dropping
    // the window and trim flags. Example: area (10.7, 20.2, 300.9, 200) gives "-R10,20,300,200".
    if (repeatArea) {
        if (!ctx.rememberedArea) {
            noticeDue = true;
        } else {
            kit::Rect a = *ctx.rememberedArea;
            args = {"-x",
                    "-R" + truncText(a.x()) + "," + truncText(a.y()) + "," + truncText(a.width()) + "," +
                        truncText(a.height()),
                    path};
            noteWindowUnder(a.midX(), a.midY());
        }
    }

    // Set when asyncMode took the picture from a direct grab; the tool's file is then discarded.
    bool handled = false;
    // Called with each piece of the tool's output. Empty pieces and pieces that are not valid
    // UTF-8 are skipped. It captures locals by reference, so it must not run after this function
    // returns.
    auto onChunk = [&](std::string_view chunk) {
        std::string text(chunk);
        if (text.empty() || !services::Str::isValidUTF8(text)) return;
        // The notice is posted once, on the first piece showing the tool's selection screen, so
        // that it is not frozen into the picture.
        if (noticeDue && toolSelectingIn(text)) {
            noticeDue = false;
            noticeShown = true;
            h.notify(
                "No area to repeat",
                "Repeat Area Capture takes a screenshot of the previously captured area. You need to perform "
                "the area capture first.");
        }
        ToolArea area = toolAreaIn(text);
        // An output piece reporting no match forgets the remembered area, unless remembering is
        // turned off.
        if (area.kind == ToolArea::Kind::noMatch) {
            if (!dontRememberArea) ctx.rememberedArea.reset();
        } else if (area.kind == ToolArea::Kind::area) {
            kit::Rect r = area.rect;
            if (!dontRememberArea) ctx.rememberedArea = r;
            noteWindowUnder(r.x() + r.width() / 2, r.y() + r.height() / 2);
            // With asyncMode, the reported area is grabbed directly and handed over; a true answer
            // means the caller has taken the picture.
            if (asyncMode) {
                kit::Image img = kit::grabArea(r);
                if (!img.isNull()) handled = asyncMode(img, r.x(), r.y(), r.width(), r.height());
            }
        }
        if (auto number = toolWindowIn(text)) noteWindow(*number);
    };

    // The tool freezes the screen as it is: a toast on its way in would stay
    // there half-way.
    if (h.takeOffSlidingToast) h.takeOffSlidingToast();
    // The path and flags come from the host, so the tool can be replaced without touching this
    // code.
    kit::Process tool(h.toolPath(), args);
    kit::ProcessResult result = tool.runOnMain(onChunk);
    // Kadrix is ending: the tool and its selection are gone, and nothing is to be said or done.
    if (result.cancelled) return {};
    // The notice belongs to the selection screen: it goes with it.
    if (noticeShown && h.takeOffToast) h.takeOffToast();
    // The whole output has been read by now, so the end of output is handled
    // before the rectangle is read back from the file.
    if (!dontRememberArea) ctx.rememberedArea.reset();

    // Exit codes 0 and 1 both count as a run that worked. A failed launch, a crash or a higher
    // code is reported, shown as a notice, and the file is removed.
    if (!result.launched || result.crashed || result.exitCode > 1) {
        // A tool that failed is not a cancelled selection: say so.
        std::string why = !result.launched
                              ? "can't start the screenshot tool: " + result.error
                              : "the screenshot tool failed (exit " + std::to_string(result.exitCode) +
                                    (result.error.empty() ? "" : ", " + result.error) + ")";
        h.oops(kInteractiveFn, why);
        h.notify("Area capture failed", "The screenshot tool did not work");
        if (kit::files::exists(path)) kit::files::remove(path);
        return {};
    }

    // The picture already went to asyncMode, so the file is deleted and an empty path stops
    // interactive from reading it.
    if (handled) {
        if (kit::files::exists(path) && !kit::files::remove(path))
            h.oops(kInteractiveFn, "Can't delete temp image file (1)");
        return {};
    }
    // No file means no picture; this ends without a notice, as a cancelled selection does.
    if (!kit::files::exists(path)) return {};
    // When no area came through the output, the rectangle stored with the file is remembered
    // instead, standardized so its width and height are positive.
    if (!dontRememberArea && !ctx.rememberedArea) {
        if (auto r = getXattrRect(path)) {
            kit::Rect s = r->standardized();
            ctx.rememberedArea = s;
            noteWindowUnder(s.midX(), s.midY());
        }
    }
    return path;
}

void Capturer::noteWindowUnder(double x, double y) {
    CaptureContext& ctx = captureContext();
    // The screen is set even when no window is found under the point.
    ctx.captureScreen = screenAt(x, y);
    // The first window in the list that is on layer zero, has bounds and contains the point gives
    // the names.
    for (const auto& w : kit::onScreenWindows()) {
        if (!isLayerZero(w) || !w.bounds) continue;
        if (w.bounds->contains({x, y})) {
            ctx.capturedAppName = textOr(w.owner);
            ctx.capturedWindowName = textOr(w.title);
            return;
        }
    }
}

// Has no break, so when several windows share the number the last one wins. The screen changes
// only when that window has bounds.
void Capturer::noteWindow(uint32_t number) {
    CaptureContext& ctx = captureContext();
    for (const auto& w : kit::onScreenWindows()) {
        if (w.number != number) continue;
        ctx.capturedWindowName = textOr(w.title);
        ctx.capturedAppName = textOr(w.owner);
        if (w.bounds) ctx.captureScreen = screenAt(w.bounds->midX(), w.bounds->midY());
    }
}

// ───────────────────────── full screen and window ─────────────────────────

kit::Image Capturer::fullscreen() {
    if (host().takeOffSlidingToast) host().takeOffSlidingToast();
    // "include" and "exclude" take the grab that can show or hide the cursor. Any other value,
    // including the default "auto", grabs the area without choosing.
    std::string cursor = host().getString("captureCursor", "auto");
    if (cursor == "include") return fullscreen14(true);
    if (cursor == "exclude") return fullscreen14(false);
    auto screen = kit::mainScreen();
    // Runs before the null check because it handles a missing screen itself, using an empty
    // rectangle.
    noteFrontWindowOnMainScreen();
    if (!screen) return {};
    return kit::grabArea(screen->frame);
}

kit::Image Capturer::fullscreen14(bool cursor) {
    CaptureHost& h = host();
    const std::string name = "fullscreen14(cursor:)";
    // Timed from here, and the time is logged on both the early and the normal return.
    h.timerStart(name);
    auto screen = kit::mainScreen();
    if (!screen) {
        h.timerLog(name);
        return {};
    }
    noteFrontWindowOnMainScreen();
    kit::Image img = kit::grabScreen(screen->frame, cursor);
    if (img.isNull()) h.oops("completion(_:)", "Capturing error: the screen could not be grabbed");
    h.timerLog(name);
    return img;
}

void Capturer::noteFrontWindowOnMainScreen() {
    CaptureContext& ctx = captureContext();
    auto screen = kit::mainScreen();
    // May be empty when there is no main screen; screenIndexOfCapture then uses screen 0.
    ctx.captureScreen = screen;
    kit::Rect rect = screen ? screen->frame : kit::Rect();
    kit::Point screenCentre = rect.center();

    struct Pick {
        std::string title, owner;
        uint32_t number = 0;
        bool taken = false;
    } fallback, primary;
    for (const auto& w : kit::onScreenWindows()) {
        std::string title = textOr(w.title), owner = textOr(w.owner);
        if (!isLayerZero(w) || !w.bounds) continue;
        // The fallback is a window over the screen's centre. Later windows replace it until one
        // with a non-empty owner has been taken.
        if (w.bounds->contains(screenCentre) && !(fallback.taken && !fallback.owner.empty()))
            fallback = {title, owner, w.number, true};
        // The primary pick is a window whose centre lies on the screen, on screen, fully opaque,
        // and not matching the two excluded names. It is replaced until one with a non-zero number
        // has been taken.
        if (rect.contains(w.bounds->center()) && !(primary.taken && primary.number != 0)) {
            int onScreen = w.onScreen.value_or(0);
            bool alphaOne = isWholeNumber(w.alpha, 1);
            if (onScreen == 1 && alphaOne && title != "StatusIndicator" && owner != "Window Server")
                primary = {title, owner, w.number, true};
        }
    }
    // The primary pick wins only with a non-zero number. Otherwise the fallback is used, which may
    // be empty and then clears both names.
    const Pick& chosen = primary.taken && primary.number != 0 ? primary : fallback;
    ctx.capturedAppName = chosen.owner;
    ctx.capturedWindowName = chosen.title;
}

kit::Image Capturer::window(WindowShadow mode, bool* selectInstead) {
    CaptureHost& h = host();
    auto list = kit::onScreenWindows();
    auto noWindows = [&h] {
        h.notify("Can't take a screenshot",
                 "No windows are present, try taking a fullscreen screenshot instead");
    };
    if (list.empty()) {
        noWindows();
        return {};
    }
    const kit::WindowInfo* chosen = nullptr;
    bool opaque = false;
    for (const auto& w : list) {
        if (!isLayerZero(w)) continue;
        // A window without bounds cannot be the one we want; the others still can.
        if (!w.bounds) continue;
        // Sizes are truncated first, so 70.9 points counts as 70 and is too small; the limit is 71
        // in each direction.
        bool largeEnough = std::trunc(w.bounds->width()) >= 71 && std::trunc(w.bounds->height()) >= 71;
        int onScreen = w.onScreen.value_or(0);
        // The first window in the list that meets every condition is chosen; later ones are only
        // skipped.
        if (onScreen == 1 && largeEnough && w.number != 0 && !chosen) {
            chosen = &w;
            opaque = isWholeNumber(w.alpha, 1);
        }
    }
    if (!chosen) {
        noWindows();
        return {};
    }
    // Grabbed before the opacity check, so a translucent window is grabbed and then given up for a
    // full-screen capture.
    kit::Image img = kit::grabWindow(chosen->number);
    if (!opaque) return fullscreen();
    if (img.isNull()) {
        h.oops("window(mode:)", "Window grab failed, frontmost window: " + describeWindow(*chosen));
        // The user picks the window instead.
        if (selectInstead) *selectInstead = true;
        return {};
    }
    // A grab shorter than 40 points is treated as no real window. Example: at a pixel ratio of 2,
    // anything under 80 pixels tall gives a full-screen capture instead.
    if (img.height() < int(h.editorDpr() * 40.0)) return fullscreen();
    CaptureContext& ctx = captureContext();
    // The names are recorded only when the window capture is actually used.
    ctx.capturedAppName = textOr(chosen->owner);
    ctx.capturedWindowName = textOr(chosen->title);
    return applyWindowBackground(mode, std::move(img));
}

// ───────────────────────── window backgrounds ─────────────────────────

kit::Image Capturer::applyWindowBackground(WindowShadow mode, kit::Image img) {
    CaptureContext& ctx = captureContext();
    // Set only for the wallpaper and solid modes, and only when the window's top or bottom edge is
    // transparent; the other modes leave it false.
    ctx.backdropApplied =
        (mode == WindowShadow::wallpaper || mode == WindowShadow::solid) ? isEdgeTransparent(img) : false;
    if (mode == WindowShadow::wallpaper) img = addWallpaper(img);
    if (mode == WindowShadow::solid) {
        // The colour comes from the windowSolidColor setting, at full alpha, with a default when
        // it is not set.
        img = addColor(img, imaging::cgColor(host().getString("windowSolidColor", "#404448"), 1.0));
    }
    // Only a non-null image is trimmed; a null one passes through.
    if (mode == WindowShadow::trimmed && !img.isNull()) img = trimEdges(img);
    return img;
}

bool Capturer::isEdgeTransparent(const kit::Image& img) {
    if (img.isNull()) {
        host().oops("isEdgeTransparent(img:)", "Can't get pixelData");
        return false;
    }
    int mid = img.width() / 2;
    // Only two pixels are tested: the middle of the top row and the middle of the bottom row.
    // Alpha below 255 counts as transparent.
    return img.pixel(mid, 0).a < 255 || img.pixel(mid, img.height() - 1).a < 255;
}

int Capturer::scanToOpaque(int x, int y, int dx, int dy, size_t bytesPerRow, size_t byteCount,
                           const uint8_t* pixels, int width) {
    auto alphaAt = [&](int px, int py) -> int {
        // Left, top and right are checked directly; reading past the bottom is caught by the
        // byte-count test. Pixels are 4 bytes each, with alpha last.
        if (px < 0 || py < 0 || px >= width) return -1;
        size_t off = size_t(py) * bytesPerRow + size_t(px) * 4 + 3;
        if (off >= byteCount) return -1;
        return pixels[off];
    };
    int a0 = alphaAt(x, y);
    // A start pixel outside the image, or already at alpha 151 or more, gives 0, meaning no shadow
    // margin on that side.
    if (a0 < 0 || a0 >= 151) return 0;
    // Returns the number of steps to the first pixel with alpha 151 or more. Example: alpha 0 at x
    // = 0…19 and 200 at x = 20 gives 20. Leaving the image or going 299 steps without finding one
    // gives 0.
    for (int k = 1; k <= 299; ++k) {
        int a = alphaAt(x + k * dx, y + k * dy);
        if (a < 0) return 0;
        if (a >= 151) return k;
    }
    return 0;
}

EdgePaddings Capturer::shadowPaddings(const kit::Image& img) {
    if (img.isNull()) {
        host().oops("shadowPaddings(img:)", "Can't get pixelData");
        return {};
    }
    int w = img.width(), hgt = img.height();
    size_t bpr = img.bytesPerRow(), count = bpr * size_t(hgt);
    const uint8_t* px = img.bits();
    auto scan = [&](int x, int y, int dx, int dy) {
        // One less than the step count, never below 0: the example above gives a margin of 19.
        return std::max(0, scanToOpaque(x, y, dx, dy, bpr, count, px, w) - 1);
    };
    EdgePaddings p;
    p.left = scan(0, hgt / 2, 1, 0);
    p.right = scan(w - 1, hgt / 2, -1, 0);
    // Top and bottom are scanned down the column midway between the left and right margins.
    // Example: w = 1000, left 19, right 41 gives column 489.
    int middle = (w - p.left - p.right) / 2 + p.left;
    p.top = scan(middle, 0, 0, 1);
    p.bottom = scan(middle, hgt - 1, 0, -1);
    return p;
}

kit::Image Capturer::trimEdges(const kit::Image& img) {
    EdgePaddings p = shadowPaddings(img);
    int w = img.width(), hgt = img.height();
    // Margins that would leave no width or no height return the image uncropped.
    if (p.left + p.right >= w || p.top + p.bottom >= hgt) return img;
    kit::Image part = img.cropped(p.left, p.top, w - p.left - p.right, hgt - p.top - p.bottom);
    return part.isNull() ? img : part;
}

namespace {

// The image over a background of its own size, moved down by half the
// difference of its bottom and top margins so the window sits centred.
kit::Image composeOver(kit::Image background, const kit::Image& img) {
    EdgePaddings p = Capturer::shadowPaddings(img);
    // Half of the bottom margin minus the top margin, truncated. Example: top 10, bottom 50 moves
    // the window 20 pixels.
    int down = int(std::trunc((p.bottom - p.top) * 0.5));
    drawOver(background, img, 0, down);
    return background;
}

int screenIndexOfCapture() {
    auto& ctx = captureContext();
    // An unknown capture screen, or one no longer listed, falls back to index 0.
    if (!ctx.captureScreen) return 0;
    auto list = kit::screens();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].number == ctx.captureScreen->number) return int(i);
    return 0;
}

}  // namespace

kit::Image Capturer::addWallpaper(const kit::Image& img) {
    CaptureHost& h = host();
    const char* fn = "addWallpaper(img:)";
    if (img.isNull()) {
        h.oops(fn, "Can't get pixelData");
        return img;
    }
    int mid = img.width() / 2;
    // A window whose middle top and bottom pixels are both opaque gets no wallpaper and is
    // returned as it is.
    if (img.pixel(mid, 0).a == 255 && img.pixel(mid, img.height() - 1).a == 255) return img;
    kit::Image desktop = kit::grabWallpaper(screenIndexOfCapture());
    if (desktop.isNull()) {
        h.oops(fn, "Can't identify desktop");
        return img;
    }
    // Takes the centre of the desktop picture. Example: a 2560-wide picture and a 1000-wide window
    // start the crop at x = 780.
    int x = int(std::round((desktop.width() - img.width()) * 0.5));
    int y = int(std::round((desktop.height() - img.height()) * 0.5));
    kit::Image piece = desktop.cropped(x, y, img.width(), img.height());
    if (piece.isNull()) {
        h.oops(fn, "Wallpaper cropping failed");
        return img;
    }
    // A desktop picture smaller than the window is stretched over it.
    if (piece.width() != img.width() || piece.height() != img.height())
        piece = piece.scaled(img.width(), img.height());
    // Created at the window image's scale, so the result keeps its point size.
    kit::Image background(img.width(), img.height(), img.scale());
    if (background.isNull() || piece.isNull()) {
        h.oops(fn, "Can't create context");
        return img;
    }
    // The wallpaper piece fills the background first; composeOver then draws the window on top,
    // shifted by its shadow.
    copyInto(background, piece, 0, 0);
    return composeOver(std::move(background), img);
}

kit::Image Capturer::addColor(const kit::Image& img, kit::Color clr) {
    CaptureHost& h = host();
    if (img.isNull()) {
        h.oops("addColor(img:clr:)", "No image to add color to");
        return {};
    }
    // Unlike the other failures here, a null input gives a null result; only a failure to make the
    // background returns the input.
    kit::Image background = solidImage(img.width(), img.height(), clr, img.scale());
    if (background.isNull()) {
        h.oops("addColor(img:clr:)", "Can't create context");
        return img;
    }
    return composeOver(std::move(background), img);
}

kit::Image Capturer::getWallpaper(int screen) {
    // A negative screen index is clamped to 0, the first screen.
    kit::Image img = kit::grabWallpaper(std::max(0, screen));
    if (img.isNull()) host().oops("getWallpaper(screen:)", "Can't identify desktop");
    return img;
}

// ───────────────────────── support ─────────────────────────

bool Capturer::hasScreenRecordingPermission() {
    // X11 has no capture permission: any client of the display may read it.
    return !kit::screens().empty();
}

std::optional<kit::Rect> Capturer::getXattrRect(const std::string& path) {
    CaptureHost& h = host();
    const char* fn = "getXattrRect(url:)";
    // A missing file gives no rectangle and no report.
    if (!kit::files::exists(path)) return std::nullopt;
    // The attribute is tried first, and the PNG text chunk with the same key second.
    std::optional<std::string> value = kit::files::getXattr(path, kCaptureRectAttribute);
    if (!value) {
        // File systems without user attributes: the tool wrote a PNG text chunk too.
        auto chunks = kit::ImageIO::readPNGText(path);
        auto it = chunks.find(kCaptureRectAttribute);
        if (it != chunks.end()) value = it->second;
    }
    if (!value) {
        h.oops(fn, "getXattrRect() failed (1)");
        return std::nullopt;
    }
    kit::Json j = kit::Json::parse(*value, nullptr, false);
    if (j.is_discarded()) {
        h.oops(fn, "getXattrRect() failed (2)");
        return std::nullopt;
    }
    // At least four elements are needed, read as x, y, width and height. Extra elements are
    // ignored, and each of the four must be a finite number.
    if (!j.is_array() || j.size() < 4) {
        h.oops(fn, "getXattrRect() failed (3)");
        return std::nullopt;
    }
    double v[4];
    for (size_t i = 0; i < 4; ++i) {
        if (!j[i].is_number() || !std::isfinite(j[i].get<double>())) {
            h.oops(fn, "getXattrRect() failed (3)");
            return std::nullopt;
        }
        v[i] = j[i].get<double>();
    }
    return kit::Rect(v[0], v[1], v[2], v[3]);
}

std::optional<kit::ScreenInfo> Capturer::screenAt(double x, double y) {
    for (const auto& s : kit::screens()) {
        // A screen numbered 0 is skipped; the first remaining screen containing the point wins.
        if (s.number == 0) continue;
        if (s.frame.contains({x, y})) return s;
    }
    return std::nullopt;
}

kit::Image Capturer::imgNS2CG(const kit::Image& nsi) {
    if (nsi.isNull()) return {};
    // Always the capture layout, whatever the current screenshot uses: readers
    // on other threads must never see a layout that changes under them.
    kit::Image out = nsi.copy();
    return out;
}

}  // namespace capture
