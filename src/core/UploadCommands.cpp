// The upload command, the uploads gallery link and the companion uploader's
// hand-off and callbacks, as the application core runs them.
#include <chrono>
#include <cmath>

#include "core/AppExports.h"
#include "core/AppHost.h"
#include "core/AppLogic.h"
#include "core/FileNameTemplate.h"
#include "core/Uploader.h"
#include "kit/base/Dispatch.h"
#include "kit/base/Files.h"
#include "kit/base/Process.h"
#include "kit/desktop/Workspace.h"
#include "kit/ui/Pasteboard.h"
#include "services/Alerts.h"
#include "services/Console.h"
#include "services/Crypti.h"
#include "services/NamedTimers.h"
#include "services/Notifier.h"
#include "services/Random.h"
#include "services/Settings.h"
#include "services/Site.h"
#include "services/Telemetry.h"

namespace core {

namespace {

// Seconds since the epoch with the fraction kept; callers floor it where a whole second is needed.
double secondsNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Bytes from 0x80 up fail before isalnum sees them, which also keeps its argument in range; an
// empty string passes, as nothing is rejected.
bool lettersAndDigits(const std::string& text) {
    for (unsigned char c : text)
        if (!(c < 0x80 && std::isalnum(c))) return false;
    return true;
}

std::string trimmedToken(const std::string& text) {
    const char* space = " \t\r\n\v\f";
    size_t a = text.find_first_not_of(space);
    // All-whitespace input gives an empty string.
    if (a == std::string::npos) return {};
    return text.substr(a, text.find_last_not_of(space) - a + 1);
}

// Whether the desktop knows a program for plim:// links; true when it cannot tell.
bool companionHandlerKnown() {
    // Only the first of these tools that exists is asked: the loop returns on it either way.
    for (const char* tool : {"/usr/bin/xdg-mime", "/usr/local/bin/xdg-mime"}) {
        if (!kit::files::exists(tool)) continue;
        std::string out;
        kit::Process query(tool, {"query", "default", "x-scheme-handler/plim"});
        auto result = query.run([&out](std::string_view chunk) { out.append(chunk); });
        // A tool that exists but cannot be launched leaves the question open, so the handler
        // counts as known.
        if (!result.launched) return true;
        // Any non-whitespace output names a handler; empty output means none.
        return out.find_first_not_of(" \t\r\n") != std::string::npos;
    }
    return true;
}

// The function name given to telemetry for every failure of the hand-off.
constexpr const char* kHandOffFunction = "plimImage(callback:)";

// The desktop's opener for a link the URL parser of the toolkit refuses: the
// plim links carry their payload where a host name would be.
std::optional<std::string> desktopOpener() {
    // The first existing path wins; with neither, the caller falls back to the toolkit.
    for (const char* tool : {"/usr/bin/xdg-open", "/usr/local/bin/xdg-open"})
        if (kit::files::exists(tool)) return std::string(tool);
    return std::nullopt;
}

// Opens a plim:// link; a failure that shows only later is reported then.
bool openCompanionLink(const std::string& url, services::Notifier& notifier) {
    auto opener = desktopOpener();
    // Without the desktop opener the toolkit's result comes back directly, so a failure shows at
    // once.
    if (!opener) return kit::Workspace::openURL(url);
    // The opener runs off the main thread and true is returned before it ends; a launch failure or
    // nonzero exit becomes a warning on the main thread, through the notifier captured by
    // reference.
    kit::globalQueue().async([opener = *opener, url, &notifier] {
        kit::ProcessResult result = kit::Process(opener, {url}).run();
        if (!result.launched || result.exitCode != 0)
            kit::dispatchMain([&notifier] {
                notifier.warning("Can't hand the image over", "The companion uploader could not be reached.");
            });
    });
    return true;
}

}  // namespace

void AppLogic::openURLString(const std::string& text) {
    // Text that isWebLink rejects is ignored without a word.
    if (isWebLink(text)) kit::Workspace::openURL(text);
}

// ---- upload command ---------------------------------------------------------------------

void AppLogic::uploadImage(const std::string& method) {
    // When waitsItsTurn takes the retry, this call ends here and the lambda later calls
    // uploadImage again with the same method, making every check afresh.
    if (waitsItsTurn("Upload", [=, this] { uploadImage(method); })) return;
    if (imgPrecompiled_.isNull()) {
        services::consoleLine("NOTE: No image to upload");
        return;
    }
    // In plim mode the image goes to the companion uploader and the cloud path below is skipped;
    // the window hides only if the hand-off has begun.
    if (settings().uploadMode() == "plim") {
        if (plimImage()) hideMainWindow();
        return;
    }
    if (settings().token().empty()) {
        const std::string message =
            "You need a token to be able to upload image to the server. To get one, visit: \n\n " +
            services::productSiteURL("/kb/upload");
        // The token goes into the request as it is: letters and digits only.
        for (;;) {
            // askToken_, when set, replaces the standard prompt; the question repeats until the
            // input is empty or valid.
            std::string entered = askToken_ ? askToken_("Provide a Token", message)
                                            : services::promptText("Provide a Token", message, "");
            // Empty input ends the loop with no token stored, and the check below warns.
            if (entered.empty()) break;
            // Input " ab12 " is stored as "ab12"; whitespace-only input trims to an empty token,
            // which lettersAndDigits accepts, so it is stored as empty, the uploads item is hidden
            // and the upload stops with the warning below.
            std::string token = trimmedToken(entered);
            if (!lettersAndDigits(token)) {
                services::alert("Invalid Token",
                                "A token is made of letters and digits only. Please try again.");
                continue;
            }
            settings().setToken(token);
            shell().setUploadsItemVisible(!token.empty());
            break;
        }
    }
    // Read again from the settings, as the prompt may just have stored it.
    const std::string token = settings().token();
    if (token.empty()) {
        notifier().warning("Upload Failed", "Can't upload file without a token");
        return;
    }
    kit::Image image = compileImage();
    if (image.isNull()) {
        telemetry().oops("uploadImage(token:callback:)", "No image to save");
        return;
    }
    hideMainWindow();
    services::timerStart("uploadImage");
    const std::string name = exports().exporter.fileName(std::string(kUploadFileNameTemplate));
    std::weak_ptr<int> alive = life_;
    // The callback holds only a weak pointer, so a result arriving after this object is gone is
    // dropped.
    core::uploadImage(image, exports().host.dpr(), name, token,
                      uploadTarget(settings().storage().string("uploadEndpoint")), telemetry(),
                      [this, alive](const UploadResult& result) {
                          if (alive.lock()) uploadFinished(result.link, result.error);
                      });
}

void AppLogic::uploadFinished(const std::string& url, const std::string& error) {
    // An empty error means success: the link goes to the clipboard and the notice's Manage button
    // opens the uploads gallery.
    if (error.empty()) {
        telemetry().event("uploadImage", {{"objectsCount", exports().host.objectsCount()},
                                          {"objects", exports().host.typeLetters()},
                                          {"timer", services::timerElapsedText("uploadImage")}});
        auto& board = kit::Pasteboard::general();
        board.clearContents();
        board.setString(url);
        notifier().notify("URL copied to the clipboard", shownText(url), std::nullopt, std::string("Manage"),
                          std::nullopt, [this] {
                              telemetry().preset("goto:uploads", {{"method", "notificationClick"}});
                              gotoUploads("notification");
                          });
        return;
    }
    // Any error text containing "token" (case-sensitive) counts as a rejected token: it is cleared
    // and the uploads item hidden, so the next upload asks for one again.
    if (error.find("token") != std::string::npos) {
        settings().setToken("");
        shell().setUploadsItemVisible(false);
        services::alertOnMain("Upload Failed", "Invalid Token");
        return;
    }
    services::alertOnMain("Upload Failed", shownText(error));
    services::consoleLine("NOTE: Unknown Network Error " + shownText(error));
}

// ---- uploads gallery --------------------------------------------------------------------

bool AppLogic::gotoUploads(const std::string& method) {
    const std::string token = settings().token();
    // Without a token there is no gallery to show, and false tells the caller nothing opened.
    if (token.empty()) {
        telemetry().oops("gotoUploads(method:)", "User without token executed goToUploads()");
        return false;
    }
    const auto now = int64_t(std::floor(secondsNow()));
    // The code mixes the token with the current whole second and one more than
    // services::randomInt(0, 33).
    const std::string code = galleryCode(token, now, int(services::randomInt(0, 33)) + 1);
    telemetry().event("goto:uploads", {{"method", method}});
    const std::string url = services::productSiteURL("/gallery.html?code=" + code);
    // The built URL is checked like any link; if isWebLink rejects it, nothing opens.
    if (!isWebLink(url)) return false;
    // openURL_, when set, replaces the workspace and its result is returned; the workspace path
    // always reports true.
    if (openURL_) return openURL_(url);
    kit::Workspace::openURL(url);
    return true;
}

// ---- companion uploader -----------------------------------------------------------------

bool AppLogic::plimImage() {
    // True when the hand-off is queued, as uploadImage treats true as begun and hides the window.
    if (waitsItsTurn("Hand over", [this] { plimImage(); })) return true;
    auto warn = [this](const std::string& message) {
        notifier().warning("Can't hand the image over", message);
        return false;
    };
    kit::Image image = compileImage();
    if (image.isNull()) {
        telemetry().oops(kHandOffFunction, "No image to save");
        return false;
    }
    // Encoded to fit kUploadLimitMB; sized.suffix is appended to the file name below.
    SizedImage sized = getImgDataBelow(image, kUploadLimitMB, exports().host.dpr(), telemetry());
    if (!sized.data) {
        telemetry().oops(kHandOffFunction, "Can't get image data");
        return warn("The image could not be encoded.");
    }
    auto folder = companionFolder();
    if (!folder) return warn("The folder shared with the companion uploader could not be made.");
    const double now = secondsNow();
    // Old files in the shared folder are cleared, judged against now, before the new one is
    // written.
    cleanupCompanionFolder(*folder, now);
    const std::string name = exports().exporter.fileName(std::string(kUploadFileNameTemplate)) + sized.suffix;
    const std::string path = *folder + "/" + name;
    std::string error;
    // Written atomically with mode 0600, so only the owner can read or write it and no
    // half-written file appears under the name.
    if (!kit::files::writeAtomic(
            path, std::string_view(reinterpret_cast<const char*>(sized.data->data()), sized.data->size()),
            0600, &error)) {
        telemetry().oops(kHandOffFunction, error);
        return warn("The image could not be written: " + shownText(error));
    }
    Exporter::setXattr(path);
    // The message is built from now and the file name and sealed with the integration token; every
    // failure from here on removes the file just written.
    auto sealed = services::Crypti::sealForCompanion(companionMessage(now, name), integrationToken());
    if (!sealed || sealed->empty()) {
        kit::files::remove(path);
        telemetry().oops(kHandOffFunction, "Can't seal the message");
        return warn("The message to the companion uploader could not be sealed.");
    }
    // Strict percent-encoding keeps the whole sealed payload inside the link after upload=.
    const std::string url = "plim://upload=" + percentEncodeStrict(*sealed);
    // With openURL_ injected the handler check is skipped; otherwise a desktop that names no plim
    // handler stops the hand-off.
    if (!openURL_ && !companionHandlerKnown()) {
        kit::files::remove(path);
        return warn("No companion uploader is installed to take plim:// links.");
    }
    const bool opened = openURL_ ? openURL_(url) : openCompanionLink(url, notifier());
    // Only a false result removes the file; a failure the desktop opener reports later comes as a
    // notice and leaves the file in the folder.
    if (!opened) {
        kit::files::remove(path);
        telemetry().oops(kHandOffFunction, "Failed to construct URL");
        return warn("The companion uploader could not be reached.");
    }
    return true;
}

void AppLogic::handlePlimCommand(const std::string& command, const std::optional<std::string>& payload) {
    auto open = [this](const std::string& url) {
        // The result of the open is ignored here; the desktop opener reports its own failures.
        openURL_ ? openURL_(url) : openCompanionLink(url, notifier());
    };
    // Commands that match none of these are ignored; connect and disconnect switch the upload mode
    // and confirm with a plim link back.
    if (command == "plim/connect") {
        settings().setUploadMode("plim");
        open("plim://kadrix/connected");
    } else if (command == "plim/disconnect") {
        settings().setUploadMode("cloud");
        open("plim://kadrix/disconnected");
    } else if (command == "plim/pong") {
        services::timerLog("QuoberPing");
    } else if (command == "plim/ready") {
        const char* title = "Upload Succeeded";
        const char* message = "The image uploaded to your custom storage";
        // A link that companionReportLink accepts for the current time adds an Open button, which
        // opens it only if it is a web link; otherwise the notice has no button.
        if (auto link = companionReportLink(payload, secondsNow()))
            notifier().notify(title, message, std::nullopt, std::string("Open"), std::nullopt,
                              [link = *link] { openURLString(link); });
        else
            notifier().notify(title, message);
    } else if (command == "plim/fail") {
        notifier().warning("Upload Failed!",
                           "For better or worse, we failed to put the file in your storage");
    } else if (command == "plim/off") {
        notifier().warning("Upload Integration is Off", "Enable Kadrix integration in Quober");
    }
}

}  // namespace core
