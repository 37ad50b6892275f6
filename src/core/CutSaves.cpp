#include "core/CutSaves.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "core/Exporter.h"
#include "core/SaveRecord.h"
#include "kit/base/Files.h"
#include "kit/base/WayOut.h"
#include "kit/image/ImageIO.h"
#include "services/Console.h"

namespace core {

const char* const kSaveFactsAttribute = "kadrix.save-facts";

namespace {

// Left out, in this order, while the facts are too long: free texts of any
// length, which the line only stores.
const char* const kLongFacts[] = {"labels", "window", "app"};

// A write younger than this may still go on where the file system keeps no
// locks to say otherwise; removeUnfinishedWrites waits as long.
constexpr double kUnfinishedAgeSeconds = 60;

std::string fileNameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

bool pictureName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return name.ends_with(".png") || name.ends_with(".jpeg") || name.ends_with(".jpg");
}

// A picture the folder writer makes, left by a save of ours: where the file
// system keeps attributes, the save put the mark on it before anything else.
bool cutSaveOfOurs(const kit::files::LeftNewFile& left) {
    if (!pictureName(fileNameOf(left.path))) return false;
    return kit::files::getXattr(left.temporary, kScreenCaptureAttribute) ||
           !kit::files::keepsXattrs(left.temporary);
}

// The whole picture under the name it was to have: over our own empty claim
// of it, else by the clash rule, never replacing a file.
WriteResult finish(const kit::files::LeftNewFile& left) {
    if (left.emptyClaim) {
        if (kit::files::fillClaim(left)) return {left.path, {}};
        // It holds nothing, and should the picture find no name now, an
        // empty file is all its name would show.
        kit::files::removeClaim(left);
    }
    const std::string name = fileNameOf(left.path);
    const size_t dot = name.rfind('.');
    const std::string folder = left.path.substr(0, left.path.size() - name.size());
    return putUnderFreeName(folder, name.substr(0, dot), name.substr(dot),
                            [&](const std::string& path, std::string* error) {
                                return kit::files::nameNew(left.temporary, path, error);
                            });
}

// The facts a hidden file carries; none when it carries none (another file
// system, an older save), or they are not as a save writes them (then the
// log says so).
std::optional<SaveFacts> carriedFacts(const std::string& temporary) {
    const auto text = kit::files::getXattr(temporary, kSaveFactsAttribute);
    if (!text) return std::nullopt;
    std::string why;
    auto facts = parseSaveFacts(*text, &why);
    if (!facts)
        services::consoleLine("kadrix: the facts kept with " + temporary + " are left out, " + why +
                              ": it gets the line of a file found");
    return facts;
}

// The facts of the line of a file found in the folder.
SaveFacts foundFileFacts() {
    return {{"mode", "file"}};
}

// Says the lines of the saves cut short; each once, whichever road comes
// first. The lines are gathered under the lock and said after it: the log
// may be slow to take them.
std::mutex g_toldLock;
std::set<std::string> g_told;  // temporary files and owed lines, under g_toldLock
bool g_toldUnwritten = false;  // under g_toldLock
std::atomic<int> g_savesUnderWay{0};

void tellCutSaves(void (*say)(const std::string&), bool linesToo) {
    const auto cut = kit::files::newFilesUnderWay();
    const auto owed = linesToo ? linesOwed() : std::vector<std::string>();
    std::vector<std::string> lines;
    {
        std::lock_guard lock(g_toldLock);
        for (const auto& write : cut)
            if (g_told.insert(write.temporary).second)
                lines.push_back("kadrix: a save was cut short as Kadrix ended: " + write.path +
                                " is left as " + write.temporary +
                                ", to be finished at the next start if it is whole");
        if (size_t(std::max(0, g_savesUnderWay.load())) > cut.size() && !g_toldUnwritten) {
            g_toldUnwritten = true;
            lines.push_back("kadrix: a save was cut short as Kadrix ended, before its file was written");
        }
        for (const auto& path : owed)
            if (g_told.insert(path).second)
                lines.push_back("kadrix: the library line of " + path +
                                " is not written as Kadrix ended: the next start writes it");
    }
    for (const auto& line : lines) say(line);
}

// From the hard end's thread: straight to the log, past the standard
// output's lock, which the main thread may hold.
void sayNow(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
}

}  // namespace

SaveFacts saveFacts(const kit::Json& metadata) {
    SaveFacts facts;
    if (!metadata.is_object()) return facts;
    for (const auto& [key, value] : metadata.items()) {
        if (value.is_string())
            facts[key] = value.get<std::string>();
        else if (value.is_number_integer())
            facts[key] = std::to_string(value.get<int64_t>());
        else if (value.is_number())
            facts[key] = kit::json::doubleText(value.get<double>());
    }
    return facts;
}

std::string saveFactsAttributeValue(SaveFacts facts) {
    // Where the save went, which the finished file does not keep.
    facts.erase("autoName");
    facts.erase("autoFolder");
    std::string text = kit::json::dump(kit::Json(facts));
    for (const char* key : kLongFacts) {
        if (text.size() <= kSaveFactsMaxBytes) break;
        facts.erase(key);
        text = kit::json::dump(kit::Json(facts));
    }
    // Only short facts are left past that: the mode, the time, the scale.
    return text.size() <= kSaveFactsMaxBytes ? text : std::string();
}

namespace {

enum class Pass { goOn, stop };

// What a folder's thread tells the watch on its folder (eachFolderInTime):
// `heard` that the folder has just answered, false once the folder was left
// or the way out has begun; `aside` that the thread's time from now until
// its next `heard` is its own (a picture decoded from memory), which the
// folder's bound does not count.
struct FolderWatch {
    std::function<bool()> heard;
    std::function<void()> aside;
};

// The picture in the hidden file `left` is: its bytes read under the
// folder's watch, each piece telling it the folder answered, then decoded
// from memory under the decode's own bound. `stopped` when the folder was
// left or the way out ended the read.
kit::Image readHidden(const kit::files::LeftNewFile& left, const FolderWatch& watch, std::string& error,
                      bool& stopped) {
    kit::Descriptor opened;
    if (!left.lock.valid())
        opened.reset(::open(left.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    const int fd = left.lock.valid() ? left.lock.get() : opened.get();
    const kit::Descriptor bytes =
        fd < 0 ? kit::Descriptor()
               : kit::memoryFileOf("kadrix-cut-save", fd, kit::ImageIO::kMaxImageFileBytes, watch.heard);
    if (!bytes.valid()) {
        stopped = errno == ECANCELED;
        error = std::strerror(errno);
        return {};
    }
    if (!watch.heard()) {
        stopped = true;
        return {};
    }
    watch.aside();
    kit::Image picture =
        kit::ImageIO::decodeHeld(bytes.get(), std::chrono::steady_clock::time_point::max(), 1.0, &error);
    // The folder's bound counts again from here, whatever the decoder said.
    stopped = !watch.heard() || (picture.isNull() && kit::ImageIO::wasCancelled(error));
    return stopped ? kit::Image() : picture;
}

// Gives the whole picture in `left.temporary` its name and says so; one cut
// off before its picture was all written is removed when `removable`.
// The path it now has, if any; `stopped` when the way out ended the read or
// the folder was left (`watch`) before the naming or during it: then the
// save is left as it is, or as it was named, to a later start.
std::optional<std::string> finishWhole(const kit::files::LeftNewFile& left, bool hasFacts, bool removable,
                                       const FolderWatch& watch, bool& stopped, bool reportedFailed = false) {
    const std::string shown = fileNameOf(left.temporary);
    std::string error;
    stopped = false;
    if (readHidden(left, watch, error, stopped).isNull()) {
        if (stopped) return std::nullopt;
        if (!kit::ImageIO::refusedForItsBytes(error)) {
            // Not the picture's fault: it stays for a later start.
            services::consoleLine("kadrix: a save cut short is kept as " + left.temporary +
                                  ": it could not be read (" + error + ")");
        } else if (removable) {
            services::consoleLine("kadrix: a save cut off before its picture was all written is removed: " +
                                  left.temporary);
            kit::files::removeLeft(left);
        }
        return std::nullopt;
    }
    const WriteResult r = finish(left);
    stopped = !watch.heard();
    if (!r) {
        services::consoleLine("kadrix: a save cut short could not be given its name " + left.path + " (" +
                              r.error + "): it stays as " + shown);
        return std::nullopt;
    }
    Exporter::setXattr(*r.path);
    // Its line holds them now; the file goes on without them, as any save's.
    kit::files::removeXattr(*r.path, kSaveFactsAttribute);
    services::consoleLine((reportedFailed ? "kadrix: a save that was told as failed, its folder gone away as "
                                            "its file was named, is finished: "
                                          : "kadrix: a save cut short as Kadrix ended is finished: ") +
                          *r.path + (hasFacts ? "" : " (how it was taken was not kept)") +
                          (reportedFailed ? "; it may have been saved again since" : ""));
    return r.path;
}

// Finishes one hidden file a save left in `folder`, if it is whole and the
// time has come.
Pass finishLeft(const kit::files::LeftNewFile& left, const SaveFinished& finished, const FolderWatch& watch) {
    // Ended as the name was given: only the temporary name is left.
    if (left.named) {
        kit::files::removeLeft(left);
        return Pass::goOn;
    }
    const bool old = left.ageSeconds >= kUnfinishedAgeSeconds;
    if (!left.unlocked && !old) return Pass::goOn;
    // Another program's, or a kind of file this does not finish: only the
    // temporary file goes, as any unfinished write.
    if (!cutSaveOfOurs(left)) {
        if (old) kit::files::remove(left.temporary);
        return Pass::goOn;
    }
    const auto facts = carriedFacts(left.temporary);
    bool stopped = false;
    const auto path = finishWhole(left, facts.has_value(), old, watch, stopped);
    if (path && !stopped) finished({*path, facts ? *facts : foundFileFacts()});
    return stopped ? Pass::stop : Pass::goOn;
}

// The hidden files of saves an earlier Kadrix's way out told of, outside
// the save folder, before it kept a record of every save: a JSON list of
// their paths, oldest first, until a start has finished them.
std::string rememberedPath() {
    return kit::files::dataDir() + "/cut-saves.json";
}
constexpr size_t kRememberedMaxBytes = 64 * 1024;

std::vector<std::string> remembered() {
    std::vector<std::string> out;
    const auto text = kit::files::readAll(rememberedPath(), kRememberedMaxBytes);
    const auto json = text ? kit::json::parse(*text) : std::nullopt;
    if (!json || !json->is_array()) return out;
    for (const auto& item : *json)
        if (item.is_string() && item.get<std::string>().starts_with("/"))
            out.push_back(item.get<std::string>());
    return out;
}

bool sameFile(const struct stat& st, const std::optional<FileIdentity>& identity) {
    return identity && uint64_t(st.st_dev) == identity->first && uint64_t(st.st_ino) == identity->second;
}

// Whether the file `st` (`born`: bornAt; `marked`: whether it carries the
// mark of a screen capture) is the one the save made. On the device the
// record names: its inode, and its birth time, for a file made since, after
// the save's was removed, may have taken the inode (ext4 gives one out again
// at once); an identity kept without a birth time, or a file given none, is
// taken as the same. A disk back under another device number (another port,
// a mount made again) keeps its inodes and birth times: there, the inode, a
// birth time both give and equal, and the mark; an inode alone is any
// disk's.
bool madeBySave(const RecordedSave& save, const struct stat& st, int64_t born,
                const std::function<bool()>& marked) {
    if (!save.made || uint64_t(st.st_ino) != save.made->second) return false;
    if (uint64_t(st.st_dev) == save.made->first)
        return save.madeBorn == 0 || born == 0 || born == save.madeBorn;
    return save.madeBorn != 0 && born == save.madeBorn && marked();
}

bool markedAsCapture(const std::string& path) {
    return kit::files::getXattr(path, kScreenCaptureAttribute).has_value();
}

// Whether the folder of the save's hidden file lies on another device than
// the one its file was made on: its disk away, the folder its empty mount
// point (or one that cannot be looked at now).
bool awayFromItsDisk(const RecordedSave& save) {
    struct stat folder {};
    return save.made && (::stat(kit::files::folderOf(save.temporary).c_str(), &folder) != 0 ||
                         uint64_t(folder.st_dev) != save.made->first);
}

// The record's save as a left file: its claim of the name only when the
// record knows it and the name still holds it, empty.
kit::files::LeftNewFile leftOf(const RecordedSave& save) {
    kit::files::LeftNewFile left;
    left.temporary = save.temporary;
    left.path = save.path;
    struct stat at {};
    left.emptyClaim = ::lstat(save.path.c_str(), &at) == 0 && S_ISREG(at.st_mode) && at.st_size == 0 &&
                      sameFile(at, save.claim);
    return left;
}

// A save whose hidden file is gone: named, its record not yet told so, when
// the name holds the very file it made; else given up, or named where the
// file system keeps no stable identity, or cut before it made its file.
void finishGone(EndedSaves& ended, RecordedSave& save, const SaveFinished& finished) {
    const SaveFacts facts = save.facts ? *save.facts : foundFileFacts();
    struct stat at {};
    const bool there = ::lstat(save.path.c_str(), &at) == 0 && S_ISREG(at.st_mode);
    if (there &&
        madeBySave(save, at, kit::files::bornAt(save.path), [&] { return markedAsCapture(save.path); })) {
        if (!save.lineOwed) {
            ended.drop(save);
            return;
        }
        ended.named(save, save.path);
        finished({save.path, facts});
        return;
    }
    // Cut before its hidden file was made, or forged: there is nothing of
    // the save's, and what holds the name keeps its line as it is.
    if (!save.made) {
        ended.drop(save);
        return;
    }
    // Told as failed, it was never named: its file is where its disk is.
    if (save.failed && awayFromItsDisk(save)) {
        services::consoleLine("kadrix: the save to " + save.path + ", told as failed, waits for its disk: " +
                              save.temporary + " is not there, its folder lies on another disk now");
        return;
    }
    const kit::files::LeftNewFile left = leftOf(save);
    if (left.emptyClaim) {
        // Cut between claiming the name and moving the picture over it,
        // with its picture gone since: the claim holds nothing.
        kit::files::removeClaim(left);
        ended.drop(save);
        return;
    }
    if (!there || !save.lineOwed) {
        ended.drop(save);
        return;
    }
    // What is under the name cannot be shown to be the save's, nor not to
    // be: its line is that of a file found in the folder.
    services::consoleLine("kadrix: " + save.path +
                          " gets the line of a file found: it cannot be shown to hold the save cut as it "
                          "was named");
    ended.named(save, save.path);
    finished({save.path, foundFileFacts()});
}

// Finishes one save the record names, when its hidden file is shown to be
// the one the save made; its record then waits for the line. Stops, the
// record kept, when the open comes back after the folder was left.
Pass finishRecorded(EndedSaves& ended, RecordedSave& save, const SaveFinished& finished,
                    const FolderWatch& watch) {
    const SaveFacts facts = save.facts ? *save.facts : foundFileFacts();
    if (save.temporary.empty()) {
        // Named, and its line owed.
        if (!kit::files::exists(save.path)) {
            ended.drop(save);
            return Pass::goOn;
        }
        ended.named(save, save.path);
        finished({save.path, facts});
        return Pass::goOn;
    }
    // A folder not there now (a network folder not mounted yet) waits.
    if (!kit::files::isDirectory(kit::files::folderOf(save.temporary))) return Pass::goOn;
    auto leftAlone = [&](const std::string& why) {
        ended.drop(save, save.temporary + " is left as it is, " + why);
        return Pass::goOn;
    };
    kit::files::LeftNewFile left = leftOf(save);
    left.lock = kit::Descriptor(
        ::open(save.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const int opened = errno;
    if (!watch.heard()) return Pass::stop;
    if (!left.lock.valid()) {
        errno = opened;
        if (errno != ENOENT)
            return leftAlone(std::string("it could not be opened (") + std::strerror(errno) + ")");
        finishGone(ended, save, finished);
        return Pass::goOn;
    }
    if (::flock(left.lock.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return Pass::goOn;  // someone writes it still
    struct stat st {
    }, at{};
    if (::fstat(left.lock.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
        return leftAlone("it is no file of Kadrix's");
    // Killed between making its file and recording it, a save leaves an
    // empty file no one can tell from one of the user's.
    if (!save.made) return leftAlone("its record does not say which file the save made");
    if (!madeBySave(save, st, kit::files::bornAt(left.lock.get()),
                    [&] { return markedAsCapture(save.temporary); }))
        return leftAlone("it is not the file the save made");
    if (::lstat(save.path.c_str(), &at) == 0 && at.st_dev == st.st_dev && at.st_ino == st.st_ino) {
        // Ended as the name was given: only the hidden name is left.
        ::unlink(save.temporary.c_str());
        if (!save.lineOwed) {
            ended.drop(save);
            return Pass::goOn;
        }
        ended.named(save, save.path);
        finished({save.path, facts});
        return Pass::goOn;
    }
    if (st.st_nlink != 1) return leftAlone("it has other names now");
    if (st.st_size == 0) {
        // Killed once it had said which file it made, before its picture
        // was written: an empty file of the save's own, which holds nothing.
        ::unlink(save.temporary.c_str());
        ended.drop(save, "the empty file " + save.temporary +
                             " of a save cut before its picture was written is removed");
        return Pass::goOn;
    }
    if (kit::files::keepsXattrs(save.temporary) &&
        !kit::files::getXattr(save.temporary, kScreenCaptureAttribute))
        return leftAlone("it is not marked as a screen capture");
    bool stopped = false;
    const auto path = finishWhole(left, save.facts.has_value(), true, watch, stopped, save.failed);
    if (path && !stopped) {
        ended.named(save, *path);
        finished({*path, facts});
    } else if (!path && !stopped && !kit::files::exists(save.temporary)) {
        ended.drop(save);
    }
    return stopped ? Pass::stop : Pass::goOn;
}

// Runs `work` for each folder on a thread of its own, and waits until each
// has ended or has not been heard from for `answer`, its time aside not
// counted: then it is left to its thread, which ends as soon as it is heard
// from again (`heard` is false from then on, and so once the way out has
// begun). The saves the work
// finishes (`tell`) are handed to `finished` here, one after another, on
// this thread; none from a folder once it is left. The work may outlive
// this, and so must all it holds.
using FolderWork =
    std::function<void(const std::string& folder, const FolderWatch& watch, const SaveFinished& tell)>;

void eachFolderInTime(const std::set<std::string>& folders, std::chrono::milliseconds answer,
                      const SaveFinished& finished, const FolderWork& work) {
    using Clock = std::chrono::steady_clock;
    struct Folders {
        std::mutex lock;
        std::condition_variable ended;
        std::map<std::string, Clock::time_point> heardAt;  // those still at work, under lock
        std::set<std::string> left;                        // under lock
        std::set<std::string> aside;                       // at work of their own, under lock
        std::deque<FinishedSave> told;                     // to hand on, under lock
    };
    auto pass = std::make_shared<Folders>();
    for (const auto& folder : folders) {
        {
            std::lock_guard lock(pass->lock);
            pass->heardAt[folder] = Clock::now();
        }
        auto run = [pass, folder, work = FolderWork(work)]() mutable {
            const FolderWatch watch{[&] {
                                        std::lock_guard lock(pass->lock);
                                        if (pass->left.contains(folder) || kit::wayOutBegun()) return false;
                                        // Counted again from now: the wait below learns when it ends.
                                        if (pass->aside.erase(folder)) pass->ended.notify_all();
                                        pass->heardAt[folder] = Clock::now();
                                        return true;
                                    },
                                    [&] {
                                        std::lock_guard lock(pass->lock);
                                        pass->aside.insert(folder);
                                    }};
            const SaveFinished tell = [&](const FinishedSave& save) {
                std::lock_guard lock(pass->lock);
                if (pass->left.contains(folder)) return;
                pass->told.push_back(save);
                pass->ended.notify_all();
            };
            work(folder, watch, tell);
            // What the work holds goes before the pass is told it ended.
            work = nullptr;
            std::lock_guard lock(pass->lock);
            pass->heardAt.erase(folder);
            pass->ended.notify_all();
        };
        try {
            std::thread(run).detach();
        } catch (const std::system_error&) {
            run();  // no thread to be had: one after another, here
        }
    }
    std::unique_lock lock(pass->lock);
    for (;;) {
        while (!pass->told.empty()) {
            const FinishedSave save = std::move(pass->told.front());
            pass->told.pop_front();
            lock.unlock();
            finished(save);
            lock.lock();
        }
        std::optional<Clock::time_point> due;
        bool working = false;
        for (const auto& [folder, at] : pass->heardAt) {
            if (pass->left.contains(folder)) continue;
            working = true;
            if (!pass->aside.contains(folder) && (!due || at + answer < *due)) due = at + answer;
        }
        if (!working) return;
        if (!due) {
            // Only work of their own: its end, or its next question to the folder.
            pass->ended.wait(lock);
            continue;
        }
        if (Clock::now() < *due) {
            pass->ended.wait_until(lock, *due);
            continue;
        }
        for (const auto& [folder, at] : pass->heardAt)
            if (!pass->left.contains(folder) && !pass->aside.contains(folder) &&
                at + answer <= Clock::now()) {
                pass->left.insert(folder);
                services::consoleLine("kadrix: the saves cut short in " + folder +
                                      " are left for a later start: the folder has not answered for " +
                                      std::to_string(answer.count() / 1000) + " s");
            }
    }
}

}  // namespace

void finishRecordedSaves(const SaveFinished& finished, std::chrono::milliseconds folderAnswer) {
    auto ended = std::make_shared<EndedSaves>();
    auto byFolder = std::make_shared<std::map<std::string, std::vector<RecordedSave*>>>();
    for (auto& save : ended->saves) (*byFolder)[kit::files::folderOf(save.path)].push_back(&save);
    std::set<std::string> folders;
    for (const auto& [folder, saves] : *byFolder) folders.insert(folder);
    eachFolderInTime(folders, folderAnswer, finished,
                     [ended, byFolder](const std::string& folder, const auto& watch, const auto& tell) {
                         for (RecordedSave* save : byFolder->at(folder))
                             if (!watch.heard() || finishRecorded(*ended, *save, tell, watch) == Pass::stop)
                                 return;
                     });
}

void finishRememberedCutSaves(const SaveFinished& finished, std::chrono::milliseconds folderAnswer) {
    const auto told = std::make_shared<const std::vector<std::string>>(remembered());
    if (told->empty()) return;
    struct Gone {
        std::mutex lock;
        std::set<std::string> files;  // under lock
    };
    auto gone = std::make_shared<Gone>();
    std::set<std::string> folders;
    for (const auto& temporary : *told) folders.insert(kit::files::folderOf(temporary));
    eachFolderInTime(folders, folderAnswer, finished,
                     [told, gone](const std::string& folder, const auto& watch, const auto& tell) {
                         // A folder not there now (a network folder not mounted yet) waits.
                         if (!watch.heard() || !kit::files::isDirectory(folder)) return;
                         for (const auto& left : kit::files::leftNewFiles(folder)) {
                             // Only what the way out told of: the folder is the user's, and
                             // what else is in it none of ours.
                             if (std::find(told->begin(), told->end(), left.temporary) == told->end())
                                 continue;
                             if (!watch.heard() || finishLeft(left, tell, watch) == Pass::stop) return;
                         }
                         for (const auto& temporary : *told)
                             if (kit::files::folderOf(temporary) == folder &&
                                 !kit::files::exists(temporary) && watch.heard()) {
                                 std::lock_guard lock(gone->lock);
                                 gone->files.insert(temporary);
                             }
                     });
    // Those still there wait for a later start, and so do those in a
    // folder not there now or not answering.
    std::vector<std::string> left;
    {
        std::lock_guard lock(gone->lock);
        for (const auto& temporary : *told)
            if (!gone->files.contains(temporary)) left.push_back(temporary);
    }
    if (left.empty()) {
        kit::files::remove(rememberedPath());
    } else if (left.size() != told->size()) {
        kit::files::writeAtomic(rememberedPath(), kit::json::dump(kit::Json(left)), 0600);
    }
}

SaveUnderWay::SaveUnderWay() {
    ++g_savesUnderWay;
}

SaveUnderWay::~SaveUnderWay() {
    --g_savesUnderWay;
}

void logCutSaves() {
    // The way out writes the lines still owed itself.
    tellCutSaves([](const std::string& line) { services::consoleLine(line); }, false);
}

void tellCutSavesAtHardEnd() {
    static std::once_flag once;
    std::call_once(once, [] { kit::onHardEnd([] { tellCutSaves(sayNow, true); }); });
}

}  // namespace core
