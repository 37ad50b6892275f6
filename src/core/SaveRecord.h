#pragma once
// Kadrix's own record of the saves it begins, in its data folder: one small
// file for each hidden file a save makes, in any folder, with the name it is
// to get and the facts of its library line, made durable before the hidden
// file exists. Once the hidden file is made, the file it is (its device and
// inode) is added beside the record in a small file of its own, made with
// the record and flushed before the picture is written: a power cut that
// keeps the picture keeps its proof. So is the empty claim of the name
// where a folder has neither links nor renames that replace nothing, not
// flushed: a claim lost is one a start leaves alone, as it leaves a hidden
// file whose record says nothing of the file made. Once the file has its
// name the record goes, or, when a
// library line is owed, it stays until the line is written. So a start
// knows, whatever ended Kadrix before, which hidden files are Kadrix's own
// and what each was to be; it touches no other file.
//
// The record only keeps a save safe from a crash: when it cannot be written
// (the data folder full or read-only) the save goes on without it, and the
// log says that this save will not be found should Kadrix end before it is
// named; so it does when a proof beside it cannot be.
//
// Each process writes under an owner name of its own and holds the lock of
// its owner file as long as it runs: a start leaves the records of a
// Kadrix still running alone, and two starts never take the same one. A
// process that ends with no records removes its owner file; a start
// removes those of ended processes that left none.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/base/Descriptor.h"
#include "kit/base/Files.h"

namespace core {

using SaveFacts = std::map<std::string, std::string>;
// A file's device and inode.
using FileIdentity = std::pair<uint64_t, uint64_t>;

// Where the records are kept (made on first use).
std::string saveRecordFolder();

// The record of one save's hidden files: `facts` is the text of its facts
// (saveFactsAttributeValue, or empty for none). With `lineOwed` the record
// of the named file stays until lineSettled. One save's thread.
class SaveRecord final : public kit::files::NewFileRecord {
public:
    SaveRecord(std::string facts, bool lineOwed);
    SaveRecord(const SaveRecord&) = delete;
    SaveRecord& operator=(const SaveRecord&) = delete;

    void beginning(const std::string& temporary, const std::string& path) override;
    void made(const std::string& temporary, uint64_t device, uint64_t inode, int64_t born) override;
    void claimed(const std::string& temporary, uint64_t device, uint64_t inode) override;
    void ended(const std::string& temporary, const std::string* named) override;
    void left(const std::string& temporary) override;

private:
    std::string facts_;
    bool lineOwed_;
    std::map<std::string, std::string> files_;           // hidden file → its record
    std::map<std::string, kit::Descriptor> identities_;  // hidden file → its identity's file, empty
};

// The library line of the save now named `path` is written, or none is
// owed for it: the record of its oldest save whose line is owed goes. The
// lines of one name are written in the order its saves were named, so what
// stays is the newest save's, which the file holds. Any thread.
void lineSettled(const std::string& path);
// The saves named whose library line is not written yet (from memory: no
// file is read, no lock held but the records' own). Any thread.
std::vector<std::string> linesOwed();

// One record of a save that a Kadrix now ended began.
struct RecordedSave {
    std::string file;                   // the record itself
    int64_t begun = 0;                  // when, in nanoseconds since 1970 (0: not kept)
    std::string temporary;              // the hidden file; empty once named
    std::string path;                   // the name it was to get, or has
    bool lineOwed = true;               // once named, its library line is to be written
    bool failed = false;                // the save was told as failed, its hidden file left
    std::optional<FileIdentity> made;   // the hidden file it made
    int64_t madeBorn = 0;               // when that file was made (0: not kept)
    std::optional<FileIdentity> claim;  // its empty claim of the name
    std::optional<SaveFacts> facts;     // none when it kept none or they were refused
};

// The records of the saves of every Kadrix that has ended, oldest first,
// each owner's lock held until this is gone and the last line it owes is
// settled: then an owner with no records left is forgotten (its owner file
// goes). A record that cannot be read is said in the log once
// and set aside, renamed "*.unread"; the newest 100 of those are kept.
class EndedSaves {
public:
    EndedSaves();
    ~EndedSaves();
    EndedSaves(const EndedSaves&) = delete;
    EndedSaves& operator=(const EndedSaves&) = delete;

    std::vector<RecordedSave> saves;
    // The save is named `path` now; its record stays until its line is
    // settled. Any thread.
    void named(RecordedSave& save, const std::string& path);
    // The record goes, with `why` in the log unless empty. Any thread.
    void drop(const RecordedSave& save, const std::string& why = {});

    struct OwnerHold;

private:
    std::string folder_;                                        // where the records were found
    std::map<std::string, std::shared_ptr<OwnerHold>> owners_;  // each ended owner's lock
};

// The longest facts a save writes (saveFactsAttributeValue): longer are refused.
inline constexpr size_t kSaveFactsMaxBytes = 3072;
// The facts in `text`, a JSON object of texts no longer than a save writes;
// none otherwise, with why in `why`.
std::optional<SaveFacts> parseSaveFacts(const std::string& text, std::string* why = nullptr);

// The unread records kept at most; the oldest beyond go.
inline constexpr size_t kUnreadRecordsKept = 100;

}  // namespace core
