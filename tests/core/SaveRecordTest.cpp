// The owners a process saves under: one in each folder of records it saves
// in, its owner file beside the records it names, made at the first save
// there that can make it, and forgotten at the end when none of its records
// is left there.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/SaveRecord.h"
#include "kit/base/Files.h"
#include "kit/base/Json.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

const std::string kFacts = R"({"mode":"fullscreen","timestamp":"1700000000"})";

// Runs `work` in a process of its own, in the Kadrix home `home`, which
// then ends as `end` ends it; its id.
pid_t inAProcess(const std::string& home, const std::function<bool()>& work, void (*end)(int)) {
    const pid_t child = ::fork();
    EXPECT_GE(child, 0);
    if (child == 0) {
        ::setenv("KADRIX_HOME", home.c_str(), 1);
        end(work() ? 0 : 3);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the saves failed";
    return child;
}

// In the process's Kadrix home, now.
void useHome(const std::string& home) {
    ::setenv("KADRIX_HOME", home.c_str(), 1);
}

bool save(const std::string& path, bool lineOwed) {
    core::SaveRecord record(kFacts, lineOwed);
    return kit::files::writeNew(path, "the picture", 0644, nullptr, {}, &record) ==
           kit::files::NewFile::written;
}

std::string recordsOf(const std::string& home) {
    return home + "/data/saves";
}

// The names in the records of `home` that end with `ending`, of `pid`'s owners.
std::vector<std::string> namesOf(const std::string& home, pid_t pid, const std::string& ending) {
    std::vector<std::string> out;
    for (const auto& name : kit::files::listFolder(recordsOf(home)).value_or(std::vector<std::string>{}))
        if (name.starts_with(std::to_string(pid) + "-") && name.ends_with(ending)) out.push_back(name);
    return out;
}

// The owner each record of `pid` in `home` names, checked against its file's
// name and the owner file beside it; the paths it was to give.
std::vector<std::string> recordedPaths(const std::string& home, pid_t pid) {
    std::vector<std::string> paths;
    for (const auto& name : namesOf(home, pid, ".save")) {
        const std::string owner = name.substr(0, name.rfind('-'));
        EXPECT_TRUE(fs::exists(recordsOf(home) + "/" + owner + ".owner"))
            << name << " has no owner file beside it";
        const auto record = kit::json::parse(kit::files::readAll(recordsOf(home) + "/" + name).value_or(""));
        EXPECT_TRUE(record && record->is_object()) << name;
        if (!record || !record->is_object()) continue;
        EXPECT_EQ(kit::json::stringAt(*record, "owner"), owner) << name;
        paths.push_back(kit::json::stringAt(*record, "path").value_or(""));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

// A first save while the data folder cannot be made (a file holds its
// name) goes on without its record; once it can, a later save has one, and
// the process killed before its line was written leaves it for the next
// start. A process that ends with no record left forgets the owner file it
// made at its second try.
TEST(SaveRecordOwners, AnOwnerFileThatCouldNotBeMadeIsMadeAtALaterSave) {
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "ended");
        const testsupport::ScratchFolder home, pictures;
        const std::string data = home.file("data");
        ASSERT_TRUE(kit::files::writeAtomic(data, "not a folder"));
        const std::string first = pictures.file("SCR-1.png"), later = pictures.file("SCR-2.png");
        const pid_t pid = inAProcess(
            home.path(),
            [&] {
                if (!save(first, killed)) return false;
                fs::remove(data);
                return save(later, killed);
            },
            killed ? ::_exit : std::quick_exit);
        EXPECT_EQ(kit::files::readAll(later), "the picture");
        if (killed) {
            EXPECT_EQ(recordedPaths(home.path(), pid), std::vector<std::string>{later});
            EXPECT_EQ(namesOf(home.path(), pid, ".owner").size(), 1u);
        } else {
            EXPECT_TRUE(namesOf(home.path(), pid, ".save").empty());
            EXPECT_TRUE(namesOf(home.path(), pid, ".owner").empty()) << "the owner file outlived its process";
        }
    }
}

// Saves in two data folders by one process: each folder has an owner file
// of its own, which names the records beside it; at the end each is
// forgotten in its own folder.
TEST(SaveRecordOwners, EachDataFolderHasItsOwnOwnerFile) {
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "ended");
        const testsupport::ScratchFolder one, two, pictures;
        const std::string a = pictures.file("SCR-a.png"), b = pictures.file("SCR-b.png"),
                          c = pictures.file("SCR-c.png");
        const pid_t pid = inAProcess(
            one.path(),
            [&] {
                if (!save(a, killed)) return false;
                useHome(two.path());
                if (!save(b, killed)) return false;
                useHome(one.path());
                return save(c, killed);
            },
            killed ? ::_exit : std::quick_exit);
        if (killed) {
            EXPECT_EQ(namesOf(one.path(), pid, ".owner").size(), 1u);
            EXPECT_EQ(namesOf(two.path(), pid, ".owner").size(), 1u);
            EXPECT_EQ(recordedPaths(one.path(), pid), (std::vector<std::string>{a, c}));
            EXPECT_EQ(recordedPaths(two.path(), pid), std::vector<std::string>{b});
        } else {
            for (const auto& home : {one.path(), two.path()}) {
                EXPECT_TRUE(namesOf(home, pid, ".save").empty()) << home;
                EXPECT_TRUE(namesOf(home, pid, ".owner").empty())
                    << home << ": the owner file outlived its process";
            }
        }
    }
}
