/*
 * Carries out one URL command that the shell has already split apart. The "plim" host goes
 * straight to its own handler; every other command first needs deep links allowed in the settings.
 * A "then" query value becomes after-capture actions, and a capture is dropped while another one
 * runs. Each command string is matched exactly to one action on the given `UrlActions`. Commands
 * that change the token or the library ask `consent` first and do nothing on a no, and text from
 * the URL passes through `shown` before it reaches a warning.
 */
#include "core/UrlCommands.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "services/Settings.h"

namespace core {

namespace {

// A text that came from a URL, fit to be shown: no control characters, at
// most `max` bytes cut at a character boundary.
std::string shown(const std::string& text, size_t max = 160) {
    std::string out;
    // Each control byte, tab and newline included, becomes a space; bytes from 0x80 up pass
    // unchanged, so UTF-8 characters stay whole.
    for (unsigned char c : text) out += (c < 0x20 || c == 0x7f) ? ' ' : char(c);
    if (out.size() <= max) return out;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut falls before the first byte
    // of a character: with max 160 and a three-byte character at bytes 159 to 161, the text is cut
    // before byte 159.
    size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    return out.substr(0, cut) + "…";
}

bool isCapture(const std::string& command) {
    // Every "grab/..." command counts as a capture, even one that none of the branches below
    // matches, except "grab/append".
    return command.rfind("grab/", 0) == 0 && command != "grab/append";
}

// The captures whose screen is taken by the core's own capture road, which
// shows a warning once it has the picture.
bool warnsOnceCaptured(const std::string& command) {
    // So only "grab/scrolling" and "grab/scrolling/reverse" are captures with no warning to hold
    // back.
    return isCapture(command) && command.rfind("grab/scrolling", 0) != 0;
}

std::string lower(std::string s) {
    // The cast to unsigned char keeps bytes from 0x80 up from reaching tolower as negative values.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void setToken(const std::string& command, const std::optional<std::string>& payload, UrlActions& actions) {
    std::string token = tokenFromPayload(payload);
    // Lengths 11 to 36 after cleaning count as a token; "none" has four characters, so it can
    // never fall in that range and the branch order does not matter.
    if (token.size() >= 11 && token.size() <= 36) {
        // Uploads would go wherever this token points: the user says yes first.
        if (!actions.consent("Apply a new upload token?", "A link asks to change your upload token to " +
                                                              token + ". Your next uploads will use it."))
            return;
        services::Settings::shared().setToken(token);
        actions.notify("Token Updated", "New token is applied successfully: " + token);
    } else if (token == "none") {
        if (!actions.consent("Remove the upload token?", "A link asks to remove your upload token.")) return;
        services::Settings::shared().setToken("");
        actions.notify("Token Was Removed", "Upload feature will not work until you add a new token");
    } else {
        // Any other length, an empty payload included, only warns, naming the command, and changes
        // nothing.
        actions.warning("Kadrix: no valid token provided", "URL Scheme command failed:\n" + shown(command));
    }
}

void setLibraryLimit(const std::optional<std::string>& payload, UrlActions& actions) {
    // A missing payload becomes "0", which the `limit <= 0` test below turns away.
    std::string text = payload.value_or("0");
    int64_t limit = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    // Only a whole positive integer passes: "500" does, while "500x", "-3", "0" and numbers beyond
    // int64 return without a word to the user.
    if (ec != std::errc() || end != text.data() + text.size() || limit <= 0) return;
    if (!actions.consent(
            "Change the library size?",
            "A link asks to keep the newest " + std::to_string(limit) + " screenshots in the library."))
        return;
    services::Settings::shared().setLibLimit(limit);
    // The new limit is stored either way; the view is rescanned only while the library is on.
    if (services::Settings::shared().libEnabled()) actions.rescanLibraryView();
}

void searchLibrary(const std::optional<std::string>& payload, const std::map<std::string, std::string>& query,
                   UrlActions& actions) {
    // The popover opens even when there turns out to be nothing to search.
    actions.showLibraryPopover();
    auto it = query.find("search");
    // A "search" query value wins over the payload: with search=a in the query and payload "b",
    // the search is for "a".
    std::optional<std::string> text = it != query.end() ? std::optional<std::string>(it->second) : payload;
    if (!text) return;
    actions.searchLibrary(*text);
}

}  // namespace

AppLogic::AfterGrab afterGrabFromThen(const std::string& value, bool& recognised) {
    std::set<std::string> words;
    // Lower-cases the value and splits it on commas only, with no trimming: "Copy,PIN" sets copy
    // and pin, while the " pin" of "copy, pin" matches nothing.
    std::stringstream in(lower(value));
    std::string word;
    while (std::getline(in, word, ',')) words.insert(word);
    AppLogic::AfterGrab a;
    a.copy = words.count("copy");
    a.save = words.count("save");
    a.edit = words.count("edit");
    a.pin = words.count("pin");
    a.thumbnail = words.count("thumbnail");
    // An empty value, or one holding only unknown words, leaves every flag false and `recognised`
    // false.
    recognised = a.copy || a.save || a.edit || a.pin || a.thumbnail;
    return a;
}

double delayFromPayload(const std::optional<std::string>& payload) {
    constexpr double fallback = 3.0;
    // A missing or empty payload takes the 3-second default.
    if (!payload || payload->empty()) return fallback;
    const std::string& s = *payload;
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text must be the number: "2.5" gives 2.5, while "2.5s" or " 2" gives 3.
    if (ec != std::errc() || end != s.data() + s.size()) return fallback;
    // A link must not schedule a capture for next year, or for never.
    if (!std::isfinite(value) || value < 0 || value > 3600) return fallback;
    return value;
}

std::string tokenFromPayload(const std::optional<std::string>& payload) {
    std::string out;
    for (char c : payload.value_or(""))
        if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) out += c;
    return out;
}

void handleURLCommand(const std::string& host, const std::string& command,
                      const std::optional<std::string>& payload,
                      const std::map<std::string, std::string>& query, UrlActions& actions) {
    // This host is handled before the deep-link setting is read, so it works even with deep links
    // turned off.
    if (host == "plim") {
        actions.handlePlimCommand(command, payload);
        return;
    }
    if (!services::Settings::shared().allowDeeplinks()) {
        actions.warning("Kadrix: URL Scheme (deeplinks) is disabled",
                        "You could enable URL Scheme in Settings, on the Advanced tab");
        return;
    }
    std::optional<AppLogic::AfterGrab> then;
    std::optional<AppLogic::Warning> thenWarning;
    // Parsed before the busy check, so an unknown "then" value is still reported when the capture
    // is dropped.
    if (auto it = query.find("then"); it != query.end()) {
        bool recognised = false;
        then = afterGrabFromThen(it->second, recognised);
        if (!recognised)
            thenWarning = AppLogic::Warning{"Unrecognized \"then\" parameter",
                                            "Available options: \"copy\", \"save\", \"edit\", \"pin\", or a "
                                            "comma-separated combination"};
    }
    // One capture at a time: a link arriving meanwhile is dropped.
    const bool dropped = isCapture(command) && actions.captureRunning();
    // A capture taken as the link asks shows the warning once it has its
    // picture; any other command, or one dropped, now.
    if (thenWarning && (dropped || !warnsOnceCaptured(command))) {
        actions.warning(thenWarning->title, thenWarning->message);
        thenWarning.reset();
    }
    if (dropped) return;

    // An empty command brings the application forward, as "show" does.
    if (command == "show" || command.empty()) {
        actions.yieldFocus();
    } else if (command == "grab/fullscreen") {
        actions.grab("fullscreen", then, thenWarning);
    } else if (command == "grab/area") {
        actions.grab("interactive", then, thenWarning);
    } else if (command == "grab/repeat") {
        actions.grab("interactive-repeat", then, thenWarning);
    } else if (command == "grab/window") {
        actions.grab("interactive-window", then, thenWarning);
    } else if (command == "grab/window/active") {
        actions.grab("window", then, thenWarning);
    } else if (command == "grab/scrolling") {
        // Scrolling captures take a direction (-1 for the normal run, 1 for reverse) and get no
        // warning.
        actions.startScrollingCapture(-1, then);
    } else if (command == "grab/scrolling/reverse") {
        actions.startScrollingCapture(1, then);
    } else if (command == "grab/delayed") {
        actions.grabDelayed(delayFromPayload(payload), then, thenWarning);
    } else if (command == "grab/append") {
        actions.addCaptureToScreenshot();
    } else if (command == "ocr") {
        actions.instantOCR();
    } else if (command == "load/clipboard") {
        actions.loadFromClipboard();
    } else if (command == "load/file") {
        actions.openImageDialogSoon();
    } else if (command == "uploads") {
        // A false result means the past uploads could not be opened.
        if (!actions.gotoUploads())
            actions.warning("Can't open past uploads ",
                            "This may happen if the upload feature is not activated with a valid token.");
    } else if (command == "settings") {
        actions.openPreferences();
    } else if (command == "lib" || command == "lib/search") {
        searchLibrary(payload, query, actions);
    } else if (command == "settings/token") {
        // The command goes along only so that a failure warning can name it.
        setToken(command, payload, actions);
    } else if (command == "settings/library/enable") {
        if (!actions.consent(
                "Turn the screenshot library on?",
                "A link asks to turn on the screenshot library, which indexes the text of your saved "
                "screenshots."))
            return;
        services::Settings::shared().setLibEnabled(true);
        actions.setupLibraryStatusItem();
    } else if (command == "settings/library/disable") {
        if (!actions.consent("Turn the screenshot library off?",
                             "A link asks to turn off the screenshot library."))
            return;
        services::Settings::shared().setLibEnabled(false);
        actions.buildMenu();
    } else if (command == "settings/library/limit") {
        setLibraryLimit(payload, actions);
    } else {
        // Every other command, an unmatched "grab/..." one included, lands here, its text cleaned
        // by `shown`.
        actions.warning("Kadrix: command is not recognized",
                        "Unknown URL Scheme command:\n" + shown(command));
    }
}

}  // namespace core
