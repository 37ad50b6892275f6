// The library view while the library works and what the user does with its
// items: visible areas, messages, the status line, indexing, search, actions
// and delete.
#include <algorithm>
#include <filesystem>

#include "controls/ImageAssets.h"
#include "kit/base/Dispatch.h"
#include "kit/ui/Box.h"
#include "kit/ui/Button.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/ProgressIndicator.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Window.h"
#include "library/GalleryDelegate.h"
#include "library/IndexMachine.h"
#include "library/LibViewController.h"
#include "library/LibViewHost.h"
#include "library/PathNames.h"
#include "library/QuickLookWinController.h"
#include "services/NamedTimers.h"
#include "services/Notifier.h"
#include "services/Settings.h"
#include "services/Telemetry.h"

namespace library {

namespace {

// While typing, a search starts once the keys pause this long.
constexpr double kSearchDebounce = 0.25;

// Lowercases each byte with std::tolower, then trims the standard ASCII whitespace from both ends.
// Empty or all-whitespace input gives an empty string. For example, " QuickLook\n" becomes
// "quicklook". performAction matches its action words against this form.
std::string lowerTrimmed(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const char* ws = " \t\n\r\f\v";
    size_t a = s.find_first_not_of(ws);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

}  // namespace

// The count of present records, capped by the libLimit setting. A negative limit counts as zero,
// and no model gives 0. For example, 1200 present with a limit of 1000 gives 1000.
int64_t LibViewController::visibleCount() const {
    auto lib = model();
    if (!lib) return 0;
    // Counted under the record lock: a walk marks entries gone meanwhile.
    return std::min(lib->presentCount(), std::max<int64_t>(0, services::Settings::shared().libLimit()));
}

// Gathers the library, indexing and settings state into a VisibilityInput and lets visibilityFor
// decide which areas show. Then it applies each flag, starts or stops the spinner's animation
// along with its holder, and lays the views out again.
void LibViewController::updateVisibility() {
    auto lib = model();
    IndexMachine* im = lib ? lib->indexMachine.get() : nullptr;
    VisibilityInput in;
    in.enabled = services::Settings::shared().libEnabled();
    in.loading = isLoading;
    in.bigMessage = isBigMsgOn;
    in.indexing = im && im->indexInitiated;
    in.queued = im ? int64_t(im->queuedFiles) : 0;
    in.visibleCount = visibleCount();
    in.offerAllowed = services::Settings::shared().libAllowPreexisting();
    Visibility v = visibilityFor(in);
    // Shown outside a run, the progress area always says what its button adds.
    if (v.progress) showAddFilesOffer(in.queued);
    cvGallery->setHidden(!v.gallery);
    vSearchHolder->setHidden(!v.search);
    vSpinnerHolder->setHidden(!v.spinner);
    if (v.spinner)
        vSpinner->startAnimation();
    else
        vSpinner->stopAnimation();
    vMessageHolder->setHidden(!v.message);
    vProgressHolder->setHidden(!v.progress);
    // An unset status flag leaves the status line as updateStatusLine last set it.
    if (v.status) txStatus->setHidden(!*v.status);
    layoutViews();
}

// An empty button title hides the button. The progress bar inside the message is hidden here, and
// only indexingProgress shows it again. Setting isBigMsgOn before updateVisibility is what lets
// the message area win over the gallery.
void LibViewController::showBigMessage(const std::string& image, const std::string& text,
                                       const std::string& button, std::function<void()> action) {
    imgMessageIcon->setImage(controls::ImageAssets::named(image));
    txMessageLabel->setStringValue(text);
    btnMessageAction->setTitle(button);
    messageAction = std::move(action);
    btnMessageAction->setHidden(button.empty());
    vProgressInMsg->setHidden(true);
    isBigMsgOn = true;
    updateVisibility();
}

// Picks exactly one state, in this order: nothing while an index run is initiated, a walk's
// failure, the gallery with its count, the folder prompt, the offer of queued files, and last the
// empty-library message.
void LibViewController::showLibraryState() {
    auto lib = model();
    // During an index run, the indexing display set by indexingStarted and indexingProgress owns
    // the view.
    if (lib && lib->indexMachine && lib->indexMachine->indexInitiated) return;
    if (lib && !walkFailure_.empty()) {
        // Until a walk reads the folder again, the reason stays in view.
        showBigMessage("lib-148-folder", "Can't read the folder " + lib->folder() + "\n" + walkFailure_,
                       "Try Again", [this] { initIndex(); });
        return;
    }
    int64_t n = visibleCount();
    if (lib && n > 0) {
        updateStatusLine(imagesText(n));
        isBigMsgOn = false;
        updateVisibility();
        return;
    }
    if (!services::Settings::shared().defaultFolderURL()) {
        std::weak_ptr<bool> alive = alive_;
        showBigMessage(
            "lib-148-folder",
            "Pick a folder for your screenshots.\nEvery time you save a screenshot with Kadrix, it will "
            "appear here.",
            "Select Folder", [] {
                // Once the user chooses a folder, this records the telemetry and shows the popover
                // again at the tray icon.
                viewHost().selectDefaultFolder([] {
                    services::Telemetry::shared().preset("lib:show", {{"method", "folderPicker"}});
                    viewHost().presentLibrary();
                });
            });
        return;
    }
    // The last walk's offer stays, whichever of the walk and a gallery
    // refresh comes back last.
    if (lib && lib->indexMachine && lib->indexMachine->queuedFiles > 0 &&
        services::Settings::shared().libAllowPreexisting()) {
        offerPreexisting(lib->indexMachine->queuedFiles);
        return;
    }
    // visibleCount is 0 here, so with nothing selected the status line is hidden.
    updateStatusLine(std::nullopt);
    showBigMessage("lib-148-pinned", "Screenshots that you save\nwith Kadrix will appear here", "", nullptr);
}

// An empty string hides the line and its icons, and any other string is shown as it is. Nothing
// (nullopt) derives the line from the selection: with no selection it shows the image count or
// hides the line, with several it shows "3 images selected", and with one it shows the record's
// time and size when the record is found.
void LibViewController::updateStatusLine(const std::optional<std::string>& text) {
    size_t selected = cvGallery->selectionIndexes().size();
    if (text && text->empty()) {
        txStatus->setHidden(true);
        stackStatusIcons->setHidden(true);
    } else if (text) {
        txStatus->setHidden(false);
        stackStatusIcons->setHidden(false);
        txStatus->setStringValue(*text);
    } else if (selected == 0) {
        int64_t n = visibleCount();
        if (model() && n > 0) {
            txStatus->setStringValue(imagesText(n));
            txStatus->setHidden(false);
            stackStatusIcons->setHidden(false);
        } else {
            txStatus->setHidden(true);
        }
    } else {
        std::string line = std::to_string(selected) + " image" + (selected == 1 ? "" : "s") + " selected";
        auto lib = model();
        // An empty file name skips the record lookup, so the line keeps the plain "1 image
        // selected".
        if (selected == 1 && lib && gallery) {
            std::string file =
                baseName(gallery->fileURL(*cvGallery->selectionIndexes().begin()).value_or(""));
            // A copy taken under the record lock: an index run merges into the entry meanwhile.
            if (auto content = file.empty() ? std::nullopt : lib->contentOf(file)) {
                GrabData rec(std::move(*content));
                line = selectedStatus(rec.ts(), rec.intValue("bytes"));
            }
        }
        txStatus->setStringValue(line);
        txStatus->setHidden(false);
        stackStatusIcons->setHidden(false);
    }
    // Cancels any pending hide from an earlier call first. A selection that empties and refills
    // within 0.04 s therefore never closes the preview.
    debounceUnselect.invalidate();
    // A quick look whose picture is still read follows the selection too.
    if (panelPreview->isOnOrLoading() && selected >= 1) {
        auto current = currentSelection();
        auto path = current && gallery ? gallery->fileURL(*current) : std::nullopt;
        if (path) performAction("quicklook", *path, "selection", true);
    } else if (selected == 0) {
        debounceUnselect = kit::Timer::once(0.04, [this] { panelPreview->hide(); });
    }
}

// Does nothing while the setting is off. When the library already shows items, the offer goes into
// the progress area and the gallery stays. An empty library gets a full message whose button
// starts indexing.
void LibViewController::offerPreexisting(int count) {
    if (!services::Settings::shared().libAllowPreexisting()) return;
    if (visibleCount() > 0) {
        showAddFilesOffer(count);
        updateVisibility();
        return;
    }
    showBigMessage(
        "lib-148-images",
        formatCount(count) + " pre-existing screenshots found.\nDo you want to add them to the library?",
        "Add Screenshots", [this] { initIndex(); });
}

// Fills the progress area only and changes no visibility; callers follow it with updateVisibility.
void LibViewController::showAddFilesOffer(int64_t count) {
    vProgressBar->setHidden(true);
    btnProgressAction->setTitle("Add Files");
    btnProgressAction->setHidden(false);
    txProgressLeft->setStringValue("");
    txProgressLabel->setStringValue(formatCount(count) +
                                    " new images found. Do you want\nto add them to the library?");
}

// ---- indexing ------------------------------------------------------------------------

void LibViewController::indexingStarted() {
    // Resets both progress bars to 0. The Cancel button stays hidden until the first progress
    // report shows it. The search field is cleared and disabled until the run ends or a stop is
    // asked for.
    txProgressLeft->setStringValue("");
    txProgressLabel->setStringValue("Preparing to index");
    vProgressBar->setDoubleValue(0);
    vProgressInMsg->setDoubleValue(0);
    vProgressBar->setHidden(false);
    btnProgressAction->setTitle("Cancel");
    btnProgressAction->setHidden(true);
    tbSearch->setEnabled(false);
    tbSearch->setStringValue("");
    isBigMsgOn = false;
    showBigMessage("lib-148-folder", "Preparing to index your files...", "Stop", [this] {
        auto lib = model();
        if (lib && lib->indexMachine) lib->indexMachine->pleaseStop = true;
        indexingStopping();
    });
    updateVisibility();
}

// Reports that arrive after a stop was requested are ignored unless total is 0, so the "Finishing
// indexing" display stays up. For example, done 250 of total 1000 sets both bars to 25. A total of
// 0 marks the end: the gallery is refreshed, the library state is chosen again and search is
// enabled.
void LibViewController::indexingProgress(int done, int total, const std::string& timeLeft,
                                         bool stopRequested) {
    if (stopRequested && total > 0) return;
    txProgressLabel->setStringValue("Indexing: " + formatCount(done) + " of " + formatCount(total));
    txProgressLeft->setStringValue(timeLeft);
    double percent = total > 0 ? double(done) * 100.0 / double(total) : 0;
    vProgressBar->setDoubleValue(percent);
    vProgressBar->setHidden(false);
    txMessageLabel->setStringValue("\n\n" + txProgressLabel->stringValue() +
                                   (timeLeft.empty() ? "" : "\n" + timeLeft + " left"));
    vProgressInMsg->setDoubleValue(percent);
    vProgressInMsg->setHidden(false);
    btnProgressAction->setHidden(false);
    // Undoes the half-transparent dimming that indexingStopping applies.
    vProgressBar->setAlphaValue(1.0);
    if (total == 0) {
        refreshGallery();
        showLibraryState();
        tbSearch->setEnabled(true);
    }
}

// Shows the stopping state while the index machine winds down. Search comes back at once, before
// the stop completes.
void LibViewController::indexingStopping() {
    btnProgressAction->setHidden(true);
    txProgressLeft->setStringValue("");
    txProgressLabel->setStringValue("Finishing indexing");
    vProgressBar->setAlphaValue(0.5);
    txMessageLabel->setStringValue(txProgressLabel->stringValue());
    vProgressInMsg->setHidden(true);
    tbSearch->setEnabled(true);
}

// When an index or scan is running, this asks it to stop. Otherwise it starts indexing.
void LibViewController::toggleIndexing() {
    auto lib = model();
    IndexMachine* im = lib ? lib->indexMachine.get() : nullptr;
    if (im && (im->indexInProgress || im->scanInProgress)) {
        im->pleaseStop = true;
        indexingStopping();
        return;
    }
    initIndex();
}

// ---- search --------------------------------------------------------------------------

void LibViewController::searchSoon() {
    // Replaces the held timer on each keystroke, so the search runs 0.25 s after the keys pause.
    // runSearch invalidates the timer when a search runs by any path.
    searchDebounce_ = kit::Timer::once(kSearchDebounce, [this] { runSearch(); });
}

// Puts the text in the field and searches at once, with no debounce.
void LibViewController::search(const std::string& text) {
    view();
    tbSearch->setStringValue(text);
    runSearch();
}

void LibViewController::runSearch() {
    searchDebounce_.invalidate();
    auto lib = model();
    if (!lib) return;
    std::string query = tbSearch->stringValue();
    // A query of only spaces and tabs shows the whole gallery again instead of searching.
    if (query.find_first_not_of(" \t") == std::string::npos) {
        refreshGallery();
        return;
    }
    isSearching = true;
    updateVisibility();
    // Each search takes a ticket; results of an older ticket are dropped,
    // so a slow early query never replaces what a later one found.
    uint64_t ticket = searches_.begin();
    std::weak_ptr<bool> alive = alive_;
    kit::globalQueue().async([this, alive, lib, ticket, query] {
        std::string timer = "Search#" + std::to_string(ticket);
        services::timerStart(timer);
        auto results = lib->search(query);
        std::string elapsed = services::timerElapsedText(timer);
        services::timerRemove(timer);
        kit::dispatchMain([this, alive, ticket, elapsed, results = std::move(results)]() mutable {
            // this is captured raw, so the alive token must be checked before touching it. A stale
            // ticket drops its results silently.
            if (alive.expired() || !searches_.isCurrent(ticket)) return;
            isSearching = false;
            services::Telemetry::shared().repeatableEvent(
                "lib:search", {{"count", int64_t(results.size())}, {"timer", elapsed}});
            if (results.empty()) {
                // The status line is hidden by the empty string below.
                ++galleryGeneration_;
                showBigMessage("lib-148-notfound", "Nothing found", "", nullptr);
                updateStatusLine("");
                return;
            }
            size_t n = results.size();
            showGallery(std::move(results));
            // showLibraryState may set the status line to the total count; the next line then
            // replaces it with the count found.
            showLibraryState();
            updateStatusLine(formatCount(int64_t(n)) + " images found");
        });
    });
}

// ---- actions -------------------------------------------------------------------------

void LibViewController::performAction(const std::string& word, const std::string& path,
                                      const std::string& method, bool besidePopover) {
    // A missing path, or an error while checking it, warns and returns before any telemetry.
    // Telemetry records the word as given, while matching uses its lowercased, trimmed form. Every
    // action but quicklook closes the popover first. Quicklook instead keeps the popover open and,
    // beside it, passes its frame to place the preview. Any unknown word falls through to
    // openImage.
    LibViewHost& host = viewHost();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        services::Notifier::shared().warning("File doesn't exist",
                                             "File " + baseName(path) + " doesn't seem to exist anymore");
        return;
    }
    services::Telemetry::shared().repeatableEvent("lib:action-" + word, {{"method", method}});
    std::string w = lowerTrimmed(word);
    if (w != "quicklook") host.closePopover();
    if (w == "quicklook") {
        host.setPopoverTransient(false);
        auto sender = besidePopover ? host.popoverFrame() : std::nullopt;
        panelPreview->loadImage(path, sender);
    } else if (w == "finder") {
        host.revealFile(path);
    } else if (w == "open") {
        host.openFile(path);
    } else if (w == "pin") {
        host.pinImage(path);
    } else if (w == "copy") {
        host.copyImageFile(
            path, [] { services::Notifier::shared().notify("Copied to the clipboard", "As an image"); });
    } else if (w == "info") {
        // Counted only.
    } else if (!host.openImage(path, [] { viewHost().yieldFocus(); })) {
        services::Notifier::shared().warning("Can't open file",
                                             "Can't open " + baseName(path) + ", not even sure why.");
    }
}

// Selected items without a file URL are skipped, so the list can be shorter than the selection.
std::vector<std::string> LibViewController::selectedURLs() const {
    std::vector<std::string> urls;
    if (!gallery) return urls;
    for (int i : cvGallery->selectionIndexes())
        if (auto p = gallery->fileURL(i)) urls.push_back(*p);
    return urls;
}

// The anchor and the count are read before the gallery is rebuilt, since rebuilding changes the
// selection. The count includes items that had no URL.
void LibViewController::deleteSelected(const std::string& method) {
    std::vector<std::string> urls = selectedURLs();
    std::optional<int> anchor = currentSelection();
    int deleted = int(cvGallery->selectionIndexes().size());
    auto lib = model();
    if (lib) lib->deleteFiles(urls);
    services::Telemetry::shared().event("lib:delete", {{"method", method}, {"count", int64_t(urls.size())}});
    // The list without the deleted files shows at once; the rebuild from the
    // model follows and keeps the selection made here.
    if (gallery) {
        std::set<std::string> gone(urls.begin(), urls.end());
        auto rest = gallery->records;
        std::erase_if(rest, [&](const LibObject& o) { return gone.count(o.path) > 0; });
        showGallery(std::move(rest));
    }
    refreshGallery();
    selectAfterDelete(anchor, deleted);
    updateStatusLine(std::nullopt);
}

// No anchor leaves the selection alone, and no index from reselectAfterDelete clears it. The
// gallery's lastSelectedItem is kept in step with the new selection.
void LibViewController::selectAfterDelete(std::optional<int> anchor, int deleted) {
    if (!anchor) return;
    auto next = reselectAfterDelete(*anchor, deleted, cvGallery->itemCount());
    if (!next) {
        cvGallery->deselectAll();
        return;
    }
    cvGallery->setSelectionIndexes({*next});
    cvGallery->scrollToItem(*next);
    if (gallery) gallery->lastSelectedItem = *next;
}

void LibViewController::openSettings() {
    viewHost().openPreferences();
}

// ---- layout and size ----------------------------------------------------------------

void LibViewController::selectLayout(const std::string& title) {
    // Only the title's first letter counts, case-insensitively; an empty title counts as 'S'. For
    // example, "Large" gives 'L' and then "large". Any other letter leaves the setting unchanged
    // but still reloads the gallery.
    char first = title.empty() ? 'S' : char(std::toupper(static_cast<unsigned char>(title[0])));
    static const std::pair<char, const char*> layouts[] = {
        {'F', "list"}, {'S', "square80"}, {'M', "medium"}, {'L', "large"}};
    for (auto [letter, value] : layouts)
        if (first == letter) services::Settings::shared().setLibLayout(value);
    if (gallery) gallery->applyLayout();
    cvGallery->reloadData();
    updateStatusLine(std::nullopt);
}

// Stores "medium" or "small". The size is then applied on the controller libController returns, or
// on this one when there is none.
void LibViewController::changePopoverSize(bool large) {
    services::Settings::shared().setLibPopoveerSize(large ? "medium" : "small");
    if (LibViewController* c = libController())
        c->applyPopoverSize();
    else
        applyPopoverSize();
}

}  // namespace library
