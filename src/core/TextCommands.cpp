// Text (and QR codes) read from the screen or from the editor's selection,
// put on the clipboard with a notice that can switch the line breaks, and
// the plain text copy of the colour and crop read-outs.
#include "core/AppLogic.h"
#include "editor/Framer.h"
#include "imaging/Diagnostics.h"
#include "imaging/Recognition.h"
#include "kit/base/Dispatch.h"
#include "kit/base/WayOut.h"
#include "kit/ui/Pasteboard.h"
#include "services/Alerts.h"
#include "services/NamedTimers.h"
#include "services/Notifier.h"
#include "services/Settings.h"
#include "services/Str.h"
#include "services/Telemetry.h"

namespace core {

namespace {

// Recognition takes up to seconds a page: one serial worker, so two requests
// never compete for the engine and results come back in order.
kit::DispatchQueue& recognitionQueue() {
    // Built on the first call and reused after it, so every recognition in the process shares this
    // one serial queue.
    static kit::DispatchQueue queue("QueueIdentification");
    return queue;
}

// True for an empty string as well, since find_first_not_of then finds nothing; only these ASCII
// whitespace bytes count, so any other character makes the text non-blank.
bool blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

}  // namespace

// Either side over its limit is enough; a side exactly at kOcrMaxWidth or kOcrMaxHeight still
// passes.
bool AppLogic::ocrAreaTooLarge(int width, int height) {
    return height > kOcrMaxHeight || width > kOcrMaxWidth;
}

// Each run of consecutive newlines becomes a single space, so "a\n\nb" gives "a b"; a carriage
// return is not a newline here, so "a\r\nb" gives "a\r b".
std::string AppLogic::removeLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') {
            out += text[i];
            continue;
        }
        out += ' ';
        while (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

// Unlike removeLineBreaks, each newline becomes its own space, so a run of them stays a run of
// spaces.
std::string AppLogic::ocrPreview(const std::string& text) {
    std::string shown = text;
    for (char& c : shown)
        if (c == '\n') c = ' ';
    // Counted in characters, not bytes: text of 121 characters or more shows its first 107 plus
    // three dots, 110 in all, while 120 characters are shown whole.
    if (services::Str::characterCount(shown) >= 121) return services::Str::substring(shown, 0, 107) + "...";
    return shown;
}

// Without the screen recording permission nothing is captured and only an alert is shown.
void AppLogic::instantOCR(const std::string& method) {
    if (!routes_->hasScreenRecordingPermission()) {
        yieldFocus();
        services::alertOnMain(
            "Kadrix needs the screen recording permission to perform OCR",
            "Allow Kadrix to read the screen in your desktop's privacy settings, then try again.");
        telemetry().event("alert", {{"message", "Kadrix needs permission to record the screen"}});
        return;
    }
    // ocrFinished reads this timer for its telemetry event, so the elapsed time spans the capture
    // and the recognition.
    services::timerStart("OCR");
    // The weak pointer to life_ lets each later callback tell whether this AppLogic still exists,
    // and return at once when it does not.
    clearScreenForCapture([this, method, alive = std::weak_ptr<int>(life_)] {
        if (!alive.lock()) return;
        routes_->interactive(
            capture::WindowShadow::solid, false, false, true, [this, method, alive](const kit::Image& image) {
                // Ended with Kadrix: nothing to tell.
                if (!alive.lock() || kit::wayOutBegun()) return;
                // A null image means no area was selected: the user is told to try again and no
                // recognition starts.
                if (image.isNull()) {
                    telemetry().oops("instantOCR(method:)", "Failed to get screenshot image");
                    notifier().notify("You didn't select the area",
                                      "Activate the feature once again, and select the area containing the "
                                      "text or QR code.");
                    return;
                }
                telemetry().preset("ocr", {{"method", method}});
                recognize(image);
            });
    });
}

void AppLogic::ocrSelection(const std::string& /*method*/) {
    services::timerStart("OCR");
    std::optional<kit::Image> image = preCrop(std::nullopt);
    // A missing or null image ends the call before the main window is hidden.
    if (!image || image->isNull()) return;
    hideMainWindow();
    // The size check follows the hiding, so an oversized area still hides the window before its
    // alert.
    if (ocrAreaTooLarge(image->width(), image->height())) {
        services::alertOnMain("Area is too large", "Select a smaller area and try again");
        telemetry().event("alert", {{"message", "OCR: Area is too large"}});
        return;
    }
    recognize(*image);
}

void AppLogic::recognize(const kit::Image& image) {
    // A recognizer_ set on the object replaces the default reader; otherwise one is built around
    // imaging::ocr, with the framer's pixel ratio read now on the calling thread.
    std::function<std::optional<std::string>(const kit::Image&)> reader = recognizer_;
    if (!reader) {
        imaging::RecognitionSettings rs;
        rs.dpr = editor::Framer::shared().dpr();
        reader = [rs](const kit::Image& img) {
            std::optional<std::string> text;
            // text stays empty unless the callback delivers a result, and an empty optional makes
            // the worker drop the request.
            imaging::ocr(img, rs, [&text](const std::string& found) { text = found; });
            return text;
        };
    }
    recognitionQueue().async([this, image, reader, alive = std::weak_ptr<int>(life_)] {
        // The count taken before reading lets noticeSince see only the notices raised during this
        // recognition.
        const uint64_t noticesBefore = imaging::noticesGiven();
        // No text at all: the recognition could not run, and has said so.
        std::optional<std::string> text = reader(image);
        if (!text) return;
        // A notice told while reading (the language's data is missing) is
        // not replaced by the result before it could be read.
        const std::optional<double> told = imaging::noticeSince(noticesBefore);
        // A notice shown at time T holds the result's notice until T plus the warning duration;
        // with none, 0 lies in the past and nothing waits.
        const double notBefore = told ? *told + services::Notifier::kWarningDuration : 0;
        kit::dispatchMain([this, alive, notBefore, text = std::move(*text)] {
            if (!alive.lock()) return;
            // Kept as a member because showOCRNotice, reached through ocrFinished, reads it; each
            // result overwrites it.
            ocrNoticeNotBefore_ = notBefore;
            ocrFinished(text);
        });
    });
}

void AppLogic::showOCRNotice(std::function<void()> show) {
    // With notBefore 10.0 and the clock at 7.5, the notice is shown 2.5 seconds later.
    const double wait = ocrNoticeNotBefore_ - kit::wallNow();
    if (wait <= 0) {
        // Showing at once invalidates any delayed notice still pending first.
        ocrNotice_.invalidate();
        return show();
    }
    ocrNotice_ = kit::Timer::once(wait, std::move(show));
}

void AppLogic::ocrFinished(const std::string& text) {
    telemetry().event("ocr", {{"timer", services::timerElapsedText("OCR")},
                              {"length", int64_t(services::Str::characterCount(text))}});
    // Blank text gives only a warning and leaves lastOCROriginal and the clipboard as they were.
    if (blank(text)) {
        showOCRNotice([this] { notifier().warning("No text detected", "Selected area seems to be empty"); });
        return;
    }
    // The unchanged text is kept so the notice's buttons can switch between both forms later,
    // whichever was copied first.
    lastOCROriginal = text;
    if (settings().ocrRemoveBreaks())
        copyOCRText(removeLineBreaks(text), false);
    else
        copyOCRText(text, true);
}

// keptBreaks tells which form went to the clipboard and picks the button: Cut Breaks after text
// with breaks, Add Breaks after text without.
void AppLogic::copyOCRText(const std::string& text, bool keptBreaks) {
    kit::Pasteboard& pb = kit::Pasteboard::general();
    pb.clearContents();
    pb.setString(text);
    // The text is on the clipboard at once; only its notice may wait.
    showOCRNotice([this, keptBreaks, preview = ocrPreview(text)] {
        // Taken when the notice is shown; the button does nothing once this object is gone.
        auto alive = std::weak_ptr<int>(life_);
        if (keptBreaks) {
            notifier().notify("Text copied to the clipboard", preview, std::nullopt, "Cut Breaks", 5.0,
                              [this, alive] {
                                  // Both buttons copy again from lastOCROriginal, so a toggle uses
                                  // the latest recognised text, which may be newer than this
                                  // notice's preview.
                                  if (alive.lock()) copyOCRText(removeLineBreaks(lastOCROriginal), false);
                              });
        } else {
            notifier().notify("Text without line breaks copied", preview, std::nullopt, "Add Breaks", 5.0,
                              [this, alive] {
                                  if (alive.lock()) copyOCRText(lastOCROriginal, true);
                              });
        }
    });
}

void AppLogic::copyText(const std::string& text, const std::string& title, const std::string& message,
                        std::optional<kit::Color> swatch) {
    // Empty text leaves the clipboard untouched and shows no notice.
    if (text.empty()) return;
    kit::Pasteboard& pb = kit::Pasteboard::general();
    pb.clearContents();
    pb.setString(text);
    hideMainWindow();
    notifier().notify(title, message, swatch, "Show Kadrix", std::nullopt,
                      [this, alive = std::weak_ptr<int>(life_)] {
                          if (alive.lock()) yieldFocus();
                      });
}

}  // namespace core
