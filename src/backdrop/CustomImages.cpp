/*
 * Keeps the user's backdrop pictures as JPEG files, each with a smaller JPEG thumbnail, in one
 * data folder, and hands them back by file name. storeThen reads any image file asynchronously;
 * storePicture then writes a copy under a fresh time-stamped name and a thumbnail beside it. list,
 * loadThen, thumbnailThen and remove all check names with validName first: a name must carry the
 * prefix and ".jpg" ending, must not be a thumbnail name, and may use only lowercase letters,
 * digits, dashes and dots. A refused name is answered on the main loop, just as a real read is.
 */
#include "backdrop/CustomImages.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "kit/base/Dispatch.h"
#include "kit/base/Files.h"
#include "kit/base/WayOut.h"
#include "kit/image/ImageIO.h"
#include "services/Telemetry.h"

namespace backdrop {

namespace {

// Every stored picture's name starts with this prefix; validName requires it.
constexpr const char* kPrefix = "backdrop-";
// Thumbnail file names end with this suffix; validName refuses them, so list() never shows a
// thumbnail as a picture.
constexpr const char* kThumbSuffix = "-thumb.jpg";

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Assumes a ".jpg" ending and replaces those four characters: "backdrop-123.jpg" becomes
// "backdrop-123-thumb.jpg".
std::string thumbName(const std::string& name) {
    return name.substr(0, name.size() - 4) + kThumbSuffix;
}

// A name no earlier picture has: the time in milliseconds, counted up past
// any file already there.
std::string freshName(const std::string& dir) {
    // Milliseconds of the system clock. The loop counts up past any existing file: if
    // backdrop-1000.jpg is taken, backdrop-1001.jpg is tried next.
    long long stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    for (;; ++stamp) {
        std::string name = kPrefix + std::to_string(stamp) + ".jpg";
        if (!kit::files::exists(dir + "/" + name)) return name;
    }
}

}  // namespace

std::optional<std::string> saveImageAsJPEG(const kit::Image& image, const std::string& name,
                                           const std::string& folder, double quality) {
    const char* function = "saveImageAsJPEG(image:name:folder:quality:)";
    // The folder is not created here: a missing folder is reported and nothing is written.
    if (!kit::files::isDirectory(folder)) {
        services::Telemetry::shared().oops(function, "Folder doesn't exist");
        return std::nullopt;
    }
    const kit::ImageIO::Bytes data = kit::ImageIO::encodeJPEG(image, quality);
    const std::string path = folder + "/" + name;
    // An encoder that produced no bytes gives no path and is not reported.
    if (data.empty()) return std::nullopt;
    std::string error;
    // Written atomically with mode 0644, so a reader never sees a half-written picture.
    if (!kit::files::writeAtomic(path, {reinterpret_cast<const char*>(data.data()), data.size()}, 0644,
                                 &error)) {
        services::Telemetry::shared().oops(function, "Save error " + error);
        return std::nullopt;
    }
    return path;
}

namespace {

// Stores a copy and a thumbnail of a picture read in.
StoreResult storePicture(const kit::Image& image) {
    const std::string dir = CustomImages::folder();
    const std::string name = freshName(dir);
    // The copy is kept at quality 0.9. Only a failure here counts as a failed store.
    if (!saveImageAsJPEG(image, name, dir, 0.9)) return {std::nullopt, "The picture could not be stored."};
    // Scales the long side down to 160 pixels. Example: 3200×1800 gives f = 0.05 and a 160×90
    // thumbnail. An image no larger than 160 is used as it is, and max(1, …) keeps a very thin
    // side at least one pixel.
    const double f = double(CustomImages::kThumbnailSide) / std::max(image.width(), image.height());
    const kit::Image thumb = f < 1 ? image.scaled(std::max(1, int(std::lround(image.width() * f))),
                                                  std::max(1, int(std::lround(image.height() * f))))
                                   : image;
    // A failed thumbnail is not reported to the caller; thumbnailThen shows the full picture in
    // that case.
    saveImageAsJPEG(thumb, thumbName(name), dir, 0.8);
    return {name, {}};
}

}  // namespace

// The folder is created if needed on every call, so callers can list, read and write in it at
// once.
std::string CustomImages::folder() {
    const std::string dir = kit::files::dataDir() + "/backdrops";
    kit::files::makeDirs(dir);
    return dir;
}

bool CustomImages::validName(const std::string& name) {
    // The prefix (9 characters) plus ".jpg" (4) make 13, so 14 requires at least one character
    // between them.
    if (name.size() < 14 || name.rfind(kPrefix, 0) != 0 || !endsWith(name, ".jpg") ||
        endsWith(name, kThumbSuffix))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char ch) {
                           return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || ch == '-' ||
                                  ch == '.';
                       }) &&
           name.find("..") == std::string::npos;
}

void CustomImages::storeThen(const std::string& file, std::function<void(const StoreResult&)> done) {
    kit::ImageIO::readThen(
        file, 1.0, nullptr, [done = std::move(done)](const kit::Image& image, const std::string& error) {
            // A null image means the read failed; the reader's message is passed on, or a default
            // message when it gave none.
            if (image.isNull())
                return done({std::nullopt, error.empty() ? "The file is not a picture." : error});
            done(storePicture(image));
        });
}

std::vector<std::string> CustomImages::list() {
    std::vector<std::string> names;
    // A folder that cannot be listed gives an empty list, not an error.
    if (auto entries = kit::files::listFolder(folder()))
        for (const std::string& e : *entries)
            if (validName(e)) names.push_back(e);
    // The names carry their time of storing, so sorting them sorts by age.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Shorter names sort first, then by text. The time stamps then sort numerically:
        // "backdrop-999.jpg" comes before "backdrop-1000.jpg".
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

void CustomImages::loadThen(const std::string& name, kit::ImageIO::ReadDone done) {
    if (!validName(name)) {
        // Told on a later turn all the same, as a read's answer is.
        kit::dispatchMain([done = std::move(done)] {
            if (!kit::wayOutBegun()) done({}, "The backdrop picture's name is not valid.");
        });
        return;
    }
    kit::ImageIO::readOwnThen(folder() + "/" + name, 1.0, std::move(done));
}

void CustomImages::thumbnailThen(const std::string& name, kit::ImageIO::ReadDone done) {
    // An invalid name goes through loadThen, which answers with the invalid-name error.
    if (!validName(name)) return loadThen(name, std::move(done));
    kit::ImageIO::readOwnThen(
        folder() + "/" + thumbName(name), 1.0,
        [name, done = std::move(done)](const kit::Image& thumb, const std::string& error) {
            // A picture whose thumbnail was lost shows itself, made small by its tile.
            if (thumb.isNull()) return loadThen(name, done);
            done(thumb, error);
        });
}

bool CustomImages::remove(const std::string& name) {
    if (!validName(name)) return false;
    const std::string dir = folder();
    // A missing picture gives false. A missing thumbnail does not matter: its removal result is
    // ignored and the picture's removal decides the answer.
    if (!kit::files::exists(dir + "/" + name)) return false;
    kit::files::remove(dir + "/" + thumbName(name));
    return kit::files::remove(dir + "/" + name);
}

}  // namespace backdrop
