#include "core/SaveRecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>

#include "kit/base/Json.h"
#include "services/Console.h"

namespace core {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordEnding = ".save";
constexpr const char* kMadeEnding = ".made";
constexpr const char* kClaimEnding = ".claim";
constexpr const char* kUnreadEnding = ".unread";
constexpr const char* kOwnerEnding = ".owner";
// Two paths and the facts: far less, as a save writes them.
constexpr size_t kRecordMaxBytes = 16 * 1024;

std::string token() {
    static std::mutex m;
    static std::mt19937_64 rng{std::random_device{}()};
    static const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::lock_guard lock(m);
    std::string s;
    for (int i = 0; i < 12; ++i) s += alphabet[rng() % 36];
    return s;
}

std::string ownerFile(const std::string& folder, const std::string& owner) {
    return folder + "/" + owner + kOwnerEnding;
}

// A record's file with another ending: its additions, or itself set aside.
std::string besideRecord(const std::string& record, const char* ending) {
    return record.substr(0, record.size() - std::string_view(kRecordEnding).size()) + ending;
}

// The owner a file's name gives: all before its last "-".
std::string ownerOf(const std::string& name) {
    const size_t dash = name.rfind('-');
    return dash == std::string::npos ? std::string() : name.substr(0, dash);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool hasRecordsOf(const std::string& owner, const std::string& folder) {
    const auto names = kit::files::listFolder(folder);
    if (!names) return true;  // cannot tell: keep it
    return std::any_of(names->begin(), names->end(), [&](const std::string& name) {
        return name.ends_with(kRecordEnding) && ownerOf(name) == owner;
    });
}

// Whether the owner file at `file` is still the one `lock` holds.
bool holds(const std::string& file, const kit::Descriptor& lock) {
    struct stat held {
    }, named{};
    return lock.valid() && ::fstat(lock.get(), &held) == 0 && ::lstat(file.c_str(), &named) == 0 &&
           sameFile(held, named);
}

// The owner file at `file`, when it is still the one `lock` holds.
void removeOwnerFile(const std::string& file, const kit::Descriptor& lock) {
    if (holds(file, lock)) ::unlink(file.c_str());
}

// This process's owner in one folder of records: its owner file lies there,
// locked from the first save that needed it until the process ends (the
// lock goes with it, however it ends).
struct Owner {
    std::string name;
    kit::Descriptor lock;
};

// The owners of this process, one for each folder it saved in. A process
// forked from one that had owners is another owner: it makes its own.
std::mutex g_ownerLock;
pid_t g_ownersOf = 0;                   // the process they are of, under g_ownerLock
std::map<std::string, Owner> g_owners;  // folder of records → its owner, under g_ownerLock
bool g_forgetAtEnd = false;             // forgetOwners is to run at the end, under g_ownerLock

// On the way out: an owner file whose process keeps no records beside it
// says nothing a start needs.
void forgetOwners() {
    std::unique_lock lock(g_ownerLock, std::try_to_lock);
    if (!lock.owns_lock() || g_ownersOf != ::getpid()) return;
    // Each in the folder it was made in, made again by nothing here: a home
    // removed before the end (a test's) stays removed.
    for (const auto& [folder, owner] : g_owners)
        if (!hasRecordsOf(owner.name, folder)) removeOwnerFile(ownerFile(folder, owner.name), owner.lock);
}

// Makes and locks an owner file of a new name in `folder`. A start that
// finds it not yet locked may take it as an ended owner's and remove it:
// then it is no longer the file under its name, and another name is tried.
std::optional<Owner> makeOwner(const std::string& folder) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        Owner owner{std::to_string(::getpid()) + "-" + token(), {}};
        const std::string file = ownerFile(folder, owner.name);
        // Never closed while the process runs: the descriptor is the lock.
        owner.lock.reset(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!owner.lock.valid()) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        if (::flock(owner.lock.get(), LOCK_EX | LOCK_NB) == 0 && holds(file, owner.lock)) return owner;
    }
    return std::nullopt;
}

// This process's owner in `folder`, made at the first save there, and again
// at a later one when it could not be made (the folder read-only or full)
// or its file is gone (the folder removed and made again).
std::optional<std::string> thisOwner(const std::string& folder) {
    std::lock_guard lock(g_ownerLock);
    if (g_ownersOf != ::getpid()) {
        g_ownersOf = ::getpid();
        g_owners.clear();  // the parent's locks stay its own
    }
    auto it = g_owners.find(folder);
    if (it != g_owners.end() && holds(ownerFile(folder, it->second.name), it->second.lock))
        return it->second.name;
    auto made = makeOwner(folder);
    if (!made) return std::nullopt;
    // Registered once, and only once there is an owner file to forget.
    if (!g_forgetAtEnd) g_forgetAtEnd = std::at_quick_exit(forgetOwners) == 0;
    return (g_owners[folder] = std::move(*made)).name;
}

// This process's owner in `folder` when it has one; makes none.
std::optional<std::string> thisOwnerIfAny(const std::string& folder) {
    std::lock_guard lock(g_ownerLock);
    if (g_ownersOf != ::getpid()) return std::nullopt;
    const auto it = g_owners.find(folder);
    return it == g_owners.end() ? std::nullopt : std::optional(it->second.name);
}

std::string absolute(const std::string& path) {
    std::error_code ec;
    const fs::path abs = fs::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The one shape of a record: without `temporary` it is of a save named.
kit::Json recordJson(const std::string& owner, int64_t begun, const std::string& path,
                     const std::string& temporary, bool lineOwed, const kit::Json& facts) {
    kit::Json record = {{"owner", owner}, {"begun", begun}, {"path", path}, {"lineOwed", lineOwed}};
    if (!temporary.empty()) record["temporary"] = temporary;
    if (facts.is_object()) record["facts"] = facts;
    return record;
}

kit::Json factsJson(const std::string& facts) {
    auto json = facts.empty() ? std::nullopt : kit::json::parse(facts);
    return json && json->is_object() ? *json : kit::Json();
}

bool writeRecord(const std::string& file, const kit::Json& record, std::string* error) {
    return kit::files::writeAtomic(file, kit::json::dump(record), 0600, error);
}

// A new, empty file beside a record, for an identity to be added to.
kit::Descriptor makeIdentityFile(const std::string& file) {
    return kit::Descriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

// A file's identity written to `fd`, with when it was made unless 0,
// flushed when `durable`; false, with errno set, when it is not all there.
bool writeIdentity(int fd, uint64_t device, uint64_t inode, int64_t born, bool durable) {
    const std::string text = std::to_string(device) + " " + std::to_string(inode) +
                             (born > 0 ? " " + std::to_string(born) : std::string()) + "\n";
    return kit::writeAll(fd, text.data(), text.size()) && (!durable || ::fdatasync(fd) == 0);
}

// A proof a save's record keeps that could not be written, said as a
// record's own failure is: what a start does without it, should Kadrix
// end before the file has its name.
void proofNotWritten(const std::string& what, int error, const std::string& without) {
    services::consoleLine("kadrix: " + what + " could not be written (" + std::strerror(error) +
                          "): should Kadrix end before the file has its name, " + without);
}

void madeNotWritten(const std::string& temporary, int error) {
    proofNotWritten("the proof that the save made " + temporary, error,
                    "a later start leaves that file as it is");
}

// The identity in `file`, and when the file was made where it says (0
// otherwise: written before it was kept, or where no birth time is given).
std::optional<FileIdentity> readIdentity(const std::string& file, int64_t* born = nullptr) {
    const auto text = kit::files::readAll(file, 80);
    if (!text || text->empty() || text->back() != '\n') return std::nullopt;  // none, or cut short
    const size_t space = text->find(' ');
    if (space == std::string::npos) return std::nullopt;
    const size_t third = text->find(' ', space + 1);
    const size_t end = third == std::string::npos ? text->size() - 1 : third;
    const std::string device = text->substr(0, space), inode = text->substr(space + 1, end - space - 1);
    auto number = [](const std::string& digits) -> std::optional<uint64_t> {
        if (digits.empty() || digits.size() > 20 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return std::strtoull(digits.c_str(), nullptr, 10);
    };
    const auto d = number(device), i = number(inode);
    if (!d || !i) return std::nullopt;
    if (third != std::string::npos) {
        const auto b = number(text->substr(third + 1, text->size() - third - 2));
        if (!b || *b > uint64_t(INT64_MAX)) return std::nullopt;
        if (born) *born = int64_t(*b);
    }
    return FileIdentity{*d, *i};
}

// The record goes, and its additions after it: an addition left without
// its record is swept by a start.
void removeRecord(const std::string& file) {
    ::unlink(file.c_str());
    ::unlink(besideRecord(file, kMadeEnding).c_str());
    ::unlink(besideRecord(file, kClaimEnding).c_str());
}

}  // namespace

// An ended owner's lock, held by a start while its records are at work,
// and by each of its lines owed until that is settled. The last to let go
// forgets the owner when none of its records is left.
struct EndedSaves::OwnerHold {
    std::string file;  // the owner file
    std::string owner;
    std::string folder;
    kit::Descriptor lock;
    ~OwnerHold() {
        if (lock.valid() && !hasRecordsOf(owner, folder)) removeOwnerFile(file, lock);
    }
};

namespace {

// Named saves whose line is owed: named path → their records, oldest first,
// each with the hold of the ended owner it is of (none for this process's).
struct Owed {
    std::string file;
    std::shared_ptr<EndedSaves::OwnerHold> owner;
};
std::mutex g_owedLock;
std::map<std::string, std::deque<Owed>> g_owed;  // under g_owedLock

void owe(const std::string& path, const std::string& file,
         std::shared_ptr<EndedSaves::OwnerHold> owner = nullptr) {
    std::lock_guard lock(g_owedLock);
    g_owed[path].push_back({file, std::move(owner)});
}

bool allDigits(const std::string& text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string saveRecordFolder() {
    const std::string folder = kit::files::dataDir() + "/saves";
    kit::files::makeDirs(folder, 0700);
    return folder;
}

std::optional<SaveFacts> parseSaveFacts(const std::string& text, std::string* why) {
    auto refuse = [&](const std::string& reason) -> std::optional<SaveFacts> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (text.size() > kSaveFactsMaxBytes)
        return refuse("they are longer (" + std::to_string(text.size()) + " bytes) than a save writes");
    const auto json = kit::json::parse(text);
    if (!json || !json->is_object()) return refuse("they are no JSON object");
    SaveFacts facts;
    for (const auto& [key, value] : json->items()) {
        if (!value.is_string()) return refuse("\"" + key + "\" is no text");
        facts[key] = value.get<std::string>();
    }
    // A line dated by a time that is no number would sort as taken in 1970.
    if (auto ts = facts.find("timestamp"); ts != facts.end() && !allDigits(ts->second))
        return refuse("their time is no number");
    if (facts.empty()) return refuse("they are empty");
    return facts;
}

SaveRecord::SaveRecord(std::string facts, bool lineOwed) : facts_(std::move(facts)), lineOwed_(lineOwed) {}

void SaveRecord::beginning(const std::string& temporary, const std::string& path) {
    std::string why = "no owner file could be made";
    const std::string folder = saveRecordFolder();
    if (const auto owner = thisOwner(folder)) {
        const std::string file = folder + "/" + *owner + "-" + token() + kRecordEnding;
        // The file the identity goes in is made first: the flush of the
        // record's folder carries its name to the disk with the record's.
        kit::Descriptor identity = makeIdentityFile(besideRecord(file, kMadeEnding));
        const int identityError = errno;
        if (writeRecord(file,
                        recordJson(*owner, nowNanoseconds(), absolute(path), absolute(temporary), lineOwed_,
                                   factsJson(facts_)),
                        &why)) {
            files_[temporary] = file;
            if (identity.valid())
                identities_[temporary] = std::move(identity);
            else
                madeNotWritten(temporary, identityError);
            return;
        }
        if (identity.valid()) ::unlink(besideRecord(file, kMadeEnding).c_str());
    }
    services::consoleLine("kadrix: the record of the save to " + path + " could not be written (" + why +
                          "): should Kadrix end before the file has its name, it will not be found");
}

void SaveRecord::made(const std::string& temporary, uint64_t device, uint64_t inode, int64_t born) {
    // Flushed before a byte of the picture is written: a power cut that
    // keeps the picture keeps the proof that the save made it. A hidden
    // file left without it can only be empty, or partly written (never
    // flushed), and a start leaves it alone.
    auto it = identities_.find(temporary);
    if (it == identities_.end()) return;
    if (!writeIdentity(it->second.get(), device, inode, born, true)) madeNotWritten(temporary, errno);
    identities_.erase(it);
}

void SaveRecord::claimed(const std::string& temporary, uint64_t device, uint64_t inode) {
    // Lost, the claim is one a start leaves alone: an empty file.
    auto it = files_.find(temporary);
    if (it == files_.end()) return;
    const kit::Descriptor fd = makeIdentityFile(besideRecord(it->second, kClaimEnding));
    if (!fd.valid() || !writeIdentity(fd.get(), device, inode, 0, false))
        proofNotWritten("the proof that the save of " + temporary + " claimed its name with an empty file",
                        errno, "a later start leaves that empty file and finishes the save beside it");
}

void SaveRecord::ended(const std::string& temporary, const std::string* named) {
    auto it = files_.find(temporary);
    if (it == files_.end()) return;
    const std::string file = it->second;
    files_.erase(it);
    identities_.erase(temporary);
    if (named && lineOwed_) {
        const std::string path = absolute(*named);
        // Under the owner it was begun by, whose owner file lies beside it.
        const std::string owner = ownerOf(fs::path(file).filename().string());
        if (writeRecord(file, recordJson(owner, nowNanoseconds(), path, {}, true, factsJson(facts_)),
                        nullptr)) {
            ::unlink(besideRecord(file, kMadeEnding).c_str());
            ::unlink(besideRecord(file, kClaimEnding).c_str());
            owe(path, file);
            return;
        }
    }
    removeRecord(file);
}

void SaveRecord::left(const std::string& temporary) {
    auto it = files_.find(temporary);
    if (it == files_.end()) return;
    const std::string file = it->second;
    files_.erase(it);
    identities_.erase(temporary);
    // The record stays, for a later start to finish the save once the
    // folder is there again; it says the save was told as failed, for the
    // user may have saved again since. Not rewritten, it says no less than
    // it did.
    if (auto record = kit::json::parse(kit::files::readAll(file, kRecordMaxBytes).value_or(""));
        record && record->is_object()) {
        (*record)["failed"] = true;
        writeRecord(file, *record, nullptr);
    }
    services::consoleLine("kadrix: a save failed and its file " + temporary +
                          " could not be removed: a later start finishes it once its folder is there");
}

void lineSettled(const std::string& path) {
    Owed owed;
    {
        std::lock_guard lock(g_owedLock);
        auto it = g_owed.find(path);
        if (it == g_owed.end()) return;
        owed = std::move(it->second.front());
        it->second.pop_front();
        if (it->second.empty()) g_owed.erase(it);
    }
    removeRecord(owed.file);
    // Its owner's last line settled, the owner is forgotten with it.
    owed.owner.reset();
}

std::vector<std::string> linesOwed() {
    std::lock_guard lock(g_owedLock);
    std::vector<std::string> paths;
    for (const auto& [path, files] : g_owed) paths.push_back(path);
    return paths;
}

namespace {

// Kadrix's name for the hidden file of a save to `path`: "." + its name +
// ".new-" + eight letters or digits, beside it.
bool hiddenNameOf(const std::string& temporary, const std::string& path) {
    const std::string folder = kit::files::folderOf(path);
    const std::string prefix =
        (folder == "/" ? "/" : folder + "/") + "." + fs::path(path).filename().string() + ".new-";
    if (!temporary.starts_with(prefix) || temporary.size() != prefix.size() + 8) return false;
    return std::all_of(temporary.begin() + long(prefix.size()), temporary.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// The record in `file` of an ended owner; none, with why, when it is not
// one a save writes.
std::optional<RecordedSave> readRecord(const std::string& file, const std::string& owner, std::string& why) {
    auto damaged = [&](const std::string& reason) -> std::optional<RecordedSave> {
        why = reason;
        return std::nullopt;
    };
    std::string error;
    const auto text = kit::files::readAll(file, kRecordMaxBytes, &error);
    if (!text) return damaged(error);
    const auto json = kit::json::parse(*text);
    if (!json || !json->is_object()) return damaged("it is no JSON object");
    if (kit::json::stringAt(*json, "owner") != owner)
        return damaged("its owner is not the one its name gives");
    RecordedSave save;
    save.file = file;
    const auto path = kit::json::stringAt(*json, "path");
    if (!path || !path->starts_with("/") || fs::path(*path).lexically_normal().string() != *path ||
        fs::path(*path).filename().empty())
        return damaged("it names no absolute path of a file");
    save.path = *path;
    if (const kit::Json* temporary = kit::json::memberAt(*json, "temporary")) {
        if (!temporary->is_string() || !hiddenNameOf(temporary->get<std::string>(), save.path))
            return damaged("its hidden file is not the one a save names beside " + save.path);
        save.temporary = temporary->get<std::string>();
    }
    if (const kit::Json* begun = kit::json::memberAt(*json, "begun")) {
        if (!begun->is_number_integer()) return damaged("its time is no number");
        save.begun = begun->get<int64_t>();
    }
    if (const kit::Json* owed = kit::json::memberAt(*json, "lineOwed")) {
        if (!owed->is_boolean()) return damaged("whether a line is owed is no yes or no");
        save.lineOwed = owed->get<bool>();
    }
    if (const kit::Json* failed = kit::json::memberAt(*json, "failed")) {
        if (!failed->is_boolean()) return damaged("whether it failed is no yes or no");
        save.failed = failed->get<bool>();
    }
    if (const kit::Json* facts = kit::json::memberAt(*json, "facts"); facts && !facts->is_null()) {
        std::string refused;
        save.facts = parseSaveFacts(kit::json::dump(*facts), &refused);
        if (!save.facts)
            services::consoleLine("kadrix: the facts of the save " + save.path + " are left out, " + refused +
                                  ": it gets the line of a file found");
    }
    save.made = readIdentity(besideRecord(file, kMadeEnding), &save.madeBorn);
    save.claim = readIdentity(besideRecord(file, kClaimEnding));
    return save;
}

// A record that cannot be read is told once and set aside; the newest
// kUnreadRecordsKept of those set aside are kept, for whoever wants to see
// what went wrong.
void setAside(const std::string& file, const std::string& why) {
    const std::string unread = besideRecord(file, kUnreadEnding);
    services::consoleLine("kadrix: a record of a save could not be read and is set aside as " + unread +
                          " (" + why + ")");
    if (::rename(file.c_str(), unread.c_str()) != 0) ::unlink(file.c_str());
    ::unlink(besideRecord(file, kMadeEnding).c_str());
    ::unlink(besideRecord(file, kClaimEnding).c_str());
}

void keepFewUnread(const std::string& folder) {
    std::vector<std::pair<int64_t, std::string>> unread;
    for (const auto& name : kit::files::listFolder(folder).value_or(std::vector<std::string>{})) {
        if (!name.ends_with(kUnreadEnding)) continue;
        struct stat st {};
        const std::string path = folder + "/" + name;
        if (::lstat(path.c_str(), &st) == 0)
            unread.emplace_back(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, path);
    }
    if (unread.size() <= kUnreadRecordsKept) return;
    std::sort(unread.begin(), unread.end());
    for (size_t i = 0; i < unread.size() - kUnreadRecordsKept; ++i) {
        services::consoleLine("kadrix: an old record of a save that could not be read is removed: " +
                              unread[i].second);
        ::unlink(unread[i].second.c_str());
    }
}

}  // namespace

EndedSaves::EndedSaves() : folder_(saveRecordFolder()) {
    const std::string& folder = folder_;
    const auto listed = kit::files::listFolder(folder);
    if (!listed) return;
    std::vector<std::string> names = *listed;
    std::sort(names.begin(), names.end());
    const auto self = thisOwnerIfAny(folder);
    const std::set<std::string> present(names.begin(), names.end());
    std::set<std::string> withRecords;
    // The lock of an ended owner, taken for as long as this lives; none
    // while its Kadrix still runs (or another start holds it).
    auto ended = [&](const std::string& owner, bool make) -> bool {
        if (owner.empty() || owner == self || owner.find('/') != std::string::npos) return false;
        auto held = owners_.find(owner);
        if (held == owners_.end()) {
            const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (make ? O_CREAT : 0);
            auto hold = std::make_shared<OwnerHold>();
            hold->file = folder + "/" + owner + kOwnerEnding;
            hold->owner = owner;
            hold->folder = folder;
            hold->lock = kit::Descriptor(::open(hold->file.c_str(), flags, 0600));
            if (hold->lock.valid() && ::flock(hold->lock.get(), LOCK_EX | LOCK_NB) != 0) hold->lock.reset();
            held = owners_.emplace(owner, std::move(hold)).first;
        }
        return held->second->lock.valid();
    };
    for (const auto& name : names) {
        if (name.starts_with(".")) continue;
        const std::string owner = ownerOf(name);
        if (name.ends_with(kRecordEnding)) {
            withRecords.insert(owner);
            if (!ended(owner, true)) continue;
            const std::string file = folder + "/" + name;
            std::string why;
            if (auto save = readRecord(file, owner, why))
                saves.push_back(std::move(*save));
            else
                setAside(file, why);
        } else if (name.ends_with(kMadeEnding) || name.ends_with(kClaimEnding)) {
            // Left by a record that went: nothing names it now.
            const std::string record = name.substr(0, name.rfind('.')) + kRecordEnding;
            if (!present.contains(record) && ended(owner, false)) ::unlink((folder + "/" + name).c_str());
        }
    }
    // The owner files of ended processes that left no records.
    for (const auto& name : names) {
        if (!name.ends_with(kOwnerEnding) || name.starts_with(".")) continue;
        const std::string owner = name.substr(0, name.size() - std::string_view(kOwnerEnding).size());
        if (withRecords.contains(owner) || owners_.contains(owner) || !ended(owner, false)) continue;
        removeOwnerFile(folder + "/" + name, owners_[owner]->lock);
        owners_[owner]->lock.reset();
        owners_.erase(owner);
    }
    keepFewUnread(folder);
    std::stable_sort(saves.begin(), saves.end(),
                     [](const auto& a, const auto& b) { return a.begun < b.begun; });
}

EndedSaves::~EndedSaves() {
    // The folder is looked at once for all owners; those whose lines are
    // still owed are forgotten as the last is settled. The folder the
    // records were found in, made again by nothing here: one removed since
    // stays removed.
    const auto names = kit::files::listFolder(folder_);
    std::set<std::string> left;
    if (names)
        for (const auto& name : *names)
            if (name.ends_with(kRecordEnding)) left.insert(ownerOf(name));
    for (auto& [owner, hold] : owners_) {
        if (hold.use_count() > 1) continue;
        if (names && !left.contains(owner)) removeOwnerFile(hold->file, hold->lock);
        hold->lock.reset();
    }
}

void EndedSaves::named(RecordedSave& save, const std::string& path) {
    if (!save.temporary.empty() || save.path != path) {
        // Kept as named until the line is written, whatever ends this start.
        const std::string owner = ownerOf(fs::path(save.file).filename().string());
        const kit::Json facts = save.facts ? kit::Json(*save.facts) : kit::Json();
        if (!writeRecord(save.file, recordJson(owner, save.begun, path, {}, true, facts), nullptr)) return;
        ::unlink(besideRecord(save.file, kMadeEnding).c_str());
        ::unlink(besideRecord(save.file, kClaimEnding).c_str());
        save.temporary.clear();
        save.path = path;
        save.made.reset();
        save.claim.reset();
    }
    const auto held = owners_.find(ownerOf(fs::path(save.file).filename().string()));
    owe(path, save.file, held == owners_.end() ? nullptr : held->second);
}

void EndedSaves::drop(const RecordedSave& save, const std::string& why) {
    if (!why.empty()) services::consoleLine("kadrix: " + why);
    removeRecord(save.file);
}

}  // namespace core
