#pragma once
// A test bed for the saves cut short: a save folder, Kadrix's record folder
// emptied before and after, records and hidden files written as an ended
// Kadrix leaves them, and a start's finishing run and gathered.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/CutSaves.h"
#include "core/ExportFixture.h"
#include "core/SaveRecord.h"
#include "kit/base/Files.h"
#include "kit/image/ImageIO.h"
#include "support/Slowdown.h"

inline const core::SaveFacts kFullScreen{{"mode", "fullscreen"}, {"timestamp", "1700000000"}, {"dpr", "2.0"}};
// The owner name of a Kadrix that has ended (no process holds its lock).
inline const std::string kEnded = "1-ended";

// The saves a start finished, from whichever thread finished them.
struct Finished {
    std::mutex lock;
    std::vector<core::FinishedSave> saves;
    void add(const core::FinishedSave& save) {
        std::lock_guard g(lock);
        saves.push_back(save);
    }
    std::vector<core::FinishedSave> all() {
        std::lock_guard g(lock);
        return saves;
    }
};

class CutSaves : public ExportFixture {
protected:
    void SetUp() override {
        ExportFixture::SetUp();
        kit::files::makeDirs(folder);
        const auto png = kit::ImageIO::encodePNG(solid(16, 12, red));
        picture.assign(png.begin(), png.end());
        records = core::saveRecordFolder();
        clearRecords();
    }
    void TearDown() override {
        clearRecords();
        ExportFixture::TearDown();
    }
    void clearRecords() {
        for (const auto& name : kit::files::listFolder(records).value_or(std::vector<std::string>{}))
            if (name.ends_with(".save") || !name.starts_with(std::to_string(::getpid()) + "-"))
                std::filesystem::remove(records + "/" + name);
    }
    bool keepsAttributes() const { return kit::files::keepsXattrs(folder); }
    std::string hiddenOf(const std::string& where, const std::string& name) {
        char token[9];
        std::snprintf(token, sizeof token, "abcd%04d", serial++);
        return where + "/." + name + ".new-" + token;
    }
    // What a save cut at its naming leaves: the whole picture under the hidden
    // name, marked, and the record of it with `facts` (raw JSON) unless none,
    // and the file it made.
    std::string leaveCutSave(const std::string& name, const std::optional<std::string>& facts,
                             const std::string& where = {}) {
        const std::string hidden = hiddenOf(where.empty() ? folder : where, name);
        EXPECT_TRUE(kit::files::writeAtomic(hidden, picture));
        core::Exporter::setXattr(hidden);
        madeBy(record(hidden, kit::files::folderOf(hidden) + "/" + name, facts), hidden);
        return hidden;
    }
    // Adds to `record` that the save made `file` (or `ending` another
    // addition), `later` nanoseconds after the file was made.
    void madeBy(const std::string& record, const std::string& file, const std::string& ending = ".made",
                int64_t later = 0) {
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
        const int64_t born = kit::files::bornAt(file);
        ASSERT_TRUE(kit::files::writeAtomic(
            record.substr(0, record.size() - 5) + ending,
            std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) +
                (born && ending == ".made" ? " " + std::to_string(born + later) : std::string()) + "\n"));
    }
    // The same left by another program: no record names it.
    std::string leaveCutSaveUnrecorded(const std::string& name) {
        const std::string hidden = hiddenOf(folder, name);
        EXPECT_TRUE(kit::files::writeAtomic(hidden, picture));
        core::Exporter::setXattr(hidden);
        return hidden;
    }
    // A record of an ended Kadrix, as a save writes it; `extra` JSON members.
    std::string record(const std::string& hidden, const std::string& path,
                       const std::optional<std::string>& facts, const std::string& extra = {}) {
        std::string text = "{\"owner\":\"" + kEnded + "\",\"path\":\"" + path + "\"";
        if (!hidden.empty()) text += ",\"temporary\":\"" + hidden + "\"";
        if (facts) text += ",\"facts\":" + *facts;
        text += extra + "}";
        const std::string file = records + "/" + kEnded + "-r" + std::to_string(serial++) + ".save";
        EXPECT_TRUE(kit::files::writeAtomic(file, text));
        return file;
    }
    // A folder's answer for the cases that leave none: long enough for a
    // busy machine, and met only by a hang, as the start ends once its
    // folders are done.
    static std::chrono::milliseconds everyFolderAnswers() {
        return testsupport::onThisMachine(3 * core::kCutSavesFolderAnswer);
    }
    // What a start finishes, in the order it told of them.
    std::vector<core::FinishedSave> finishRecorded(std::chrono::milliseconds answer = everyFolderAnswers()) {
        auto finished = std::make_shared<Finished>();
        core::finishRecordedSaves([finished](const core::FinishedSave& save) { finished->add(save); },
                                  answer);
        return finished->all();
    }
    std::vector<core::FinishedSave> finishRemembered() {
        auto finished = std::make_shared<Finished>();
        core::finishRememberedCutSaves([finished](const core::FinishedSave& save) { finished->add(save); },
                                       everyFolderAnswers());
        return finished->all();
    }
    // Holds the opens of the files in `where` whose names match `pattern`,
    // or with `reads` each of their reads, for `seconds` at most
    // (tests/system/hold_opens.py, telling `report`): the holder's process
    // once it holds them; 0 where the kernel lets no folder be held, -1
    // when it was not ready in time.
    pid_t holdFolder(const std::string& where, const char* pattern, const std::string& report,
                     const char* seconds, bool reads = false) {
        const std::string holder = std::string(KADRIX_TEST_DATA_DIR) + "/../system/hold_opens.py";
        const pid_t hold = ::fork();
        if (hold < 0) return -1;
        if (hold == 0) {
            if (reads)
                ::execlp("python3", "python3", holder.c_str(), "--reads", where.c_str(), pattern,
                         report.c_str(), seconds, (char*)nullptr);
            else
                ::execlp("python3", "python3", holder.c_str(), where.c_str(), pattern, report.c_str(),
                         seconds, (char*)nullptr);
            ::_exit(127);
        }
        // Ready, or ended for want of the kernel's leave: a start on a busy
        // machine may take many seconds, and the bound is only a hang's.
        const auto readyBy =
            std::chrono::steady_clock::now() + testsupport::onThisMachine(std::chrono::seconds(60));
        while (std::chrono::steady_clock::now() < readyBy) {
            if (kit::files::readAll(report).value_or("").find("ready") != std::string::npos) return hold;
            int status = 0;
            if (::waitpid(hold, &status, WNOHANG) == hold) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(hold, SIGTERM);
        ::waitpid(hold, nullptr, 0);
        return -1;
    }
    std::vector<std::string> recordFiles() const {
        std::vector<std::string> out;
        for (const auto& name : kit::files::listFolder(records).value_or(std::vector<std::string>{}))
            if (name.ends_with(".save")) out.push_back(name);
        return out;
    }
    std::string picture;
    std::string records;
    int serial = 0;
};

inline std::string factsText(const core::SaveFacts& facts) {
    return core::saveFactsAttributeValue(facts);
}

// Runs `saves` in a process of its own that then ends as `end` ends it.
inline void inAnEndedKadrix(const std::function<void()>& saves, void (*end)(int)) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        saves();
        end(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A save's record told of each step as a save tells it, with something
// done at the moment the file is made (`before` it is told so, when given).
class RecordWithAStep final : public kit::files::NewFileRecord {
public:
    RecordWithAStep(core::SaveRecord& record, std::function<void()> step, std::function<void()> before = {})
        : record_(record), step_(std::move(step)), before_(std::move(before)) {}
    void beginning(const std::string& temporary, const std::string& path) override {
        record_.beginning(temporary, path);
    }
    void made(const std::string& temporary, uint64_t device, uint64_t inode, int64_t born) override {
        if (before_) before_();
        record_.made(temporary, device, inode, born);
        step_();
    }
    void claimed(const std::string& temporary, uint64_t device, uint64_t inode) override {
        record_.claimed(temporary, device, inode);
    }
    void ended(const std::string& temporary, const std::string* named) override {
        record_.ended(temporary, named);
    }
    void left(const std::string& temporary) override { record_.left(temporary); }

private:
    core::SaveRecord& record_;
    std::function<void()> step_;
    std::function<void()> before_;
};
