// The owners a process saves under: one in each folder of records it saves
// in, its owner file beside the records it names, made at the first save
// there that can make it, and forgotten at the end when none of its records
// is left there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/SaveRecord.h"
#include "kit/base/Files.h"
#include "kit/base/Json.h"
#include "support/ScopedEnv.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

const std::string kFacts = R"({"mode":"fullscreen","timestamp":"1700000000"})";

bool save(const std::string& path, bool lineOwed) {
    core::SaveRecord record(kFacts, lineOwed);
    return kit::files::writeNew(path, "the picture", 0644, nullptr, {}, &record) ==
           kit::files::NewFile::written;
}

std::string recordsOf(const std::string& home) {
    return home + "/data/saves";
}

// The names in the records of `home` that end with `ending`, of this
// process's owners.
std::vector<std::string> namesOf(const std::string& home, const std::string& ending) {
    std::vector<std::string> out;
    for (const auto& name : kit::files::listFolder(recordsOf(home)).value_or(std::vector<std::string>{}))
        if (name.starts_with(std::to_string(::getpid()) + "-") && name.ends_with(ending)) out.push_back(name);
    return out;
}

// The paths the records in `home` were to give, each record checked against
// the owner its file's name gives, whose owner file lies beside it.
std::vector<std::string> recordedPaths(const std::string& home) {
    std::vector<std::string> paths;
    for (const auto& name : namesOf(home, ".save")) {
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
// name) goes on without its record; once it can be, a later save has one.
TEST(SaveRecordOwners, AnOwnerFileThatCouldNotBeMadeIsMadeAtALaterSave) {
    const testsupport::ScratchFolder home, pictures;
    const std::string data = home.file("data");
    ASSERT_TRUE(kit::files::writeAtomic(data, "not a folder"));
    const std::string first = pictures.file("SCR-1.png"), later = pictures.file("SCR-2.png");
    const testsupport::ScopedEnv inHome("KADRIX_HOME", home.path());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(save(first, true));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("the record of the save to " + first + " could not be written"), std::string::npos)
        << log;
    fs::remove(data);
    ASSERT_TRUE(save(later, true));
    // Its line owed, the record stays for the next start should this one end.
    EXPECT_EQ(recordedPaths(home.path()), std::vector<std::string>{later});
    EXPECT_EQ(namesOf(home.path(), ".owner").size(), 1u);
    core::lineSettled(later);
    EXPECT_TRUE(namesOf(home.path(), ".save").empty());
}

// Saves in two data folders by one process: each folder has an owner file
// of its own, which names the records beside it.
TEST(SaveRecordOwners, EachDataFolderHasItsOwnOwnerFile) {
    const testsupport::ScratchFolder one, two, pictures;
    const std::string a = pictures.file("SCR-a.png"), b = pictures.file("SCR-b.png"),
                      c = pictures.file("SCR-c.png");
    {
        const testsupport::ScopedEnv inOne("KADRIX_HOME", one.path());
        ASSERT_TRUE(save(a, true));
    }
    {
        const testsupport::ScopedEnv inTwo("KADRIX_HOME", two.path());
        ASSERT_TRUE(save(b, true));
    }
    {
        const testsupport::ScopedEnv inOne("KADRIX_HOME", one.path());
        ASSERT_TRUE(save(c, true));
    }
    EXPECT_EQ(namesOf(one.path(), ".owner").size(), 1u);
    EXPECT_EQ(namesOf(two.path(), ".owner").size(), 1u);
    EXPECT_EQ(recordedPaths(one.path()), (std::vector<std::string>{a, c}));
    EXPECT_EQ(recordedPaths(two.path()), std::vector<std::string>{b});
    for (const auto& path : {a, b, c}) core::lineSettled(path);
}

// A process that made its owner files at a second try, in two data
// folders, and ended with no record left leaves neither. It runs afresh
// (a fork of this program would inherit the locks its other threads hold,
// and its end could wait on them), in folders whose names it finds again.
TEST(SaveRecordOwners, EachOwnerFileIsForgottenInItsOwnFolderAtTheEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string base = std::string(std::getenv("KADRIX_HOME")) + "/owners-at-the-end";
    const std::string one = base + "/one", two = base + "/two", pictures = base + "/pictures";
    fs::remove_all(base);
    for (const auto& folder : {one, two, pictures}) kit::files::makeDirs(folder);
    ASSERT_TRUE(kit::files::writeAtomic(one + "/data", "not a folder"));
    auto saves = [&] {
        std::optional<testsupport::ScopedEnv> home;
        home.emplace("KADRIX_HOME", one);
        if (!save(pictures + "/SCR-1.png", false)) std::_Exit(3);
        fs::remove(one + "/data");
        if (!save(pictures + "/SCR-2.png", false)) std::_Exit(3);
        home.reset();
        home.emplace("KADRIX_HOME", two);
        if (!save(pictures + "/SCR-3.png", false)) std::_Exit(3);
        std::quick_exit(0);
    };
    EXPECT_EXIT(saves(), ::testing::ExitedWithCode(0), "");
    for (const auto& home : {one, two}) {
        std::vector<std::string> left;
        for (const auto& name : kit::files::listFolder(recordsOf(home)).value_or(std::vector<std::string>{}))
            if (name.ends_with(".owner") || name.ends_with(".save")) left.push_back(name);
        EXPECT_TRUE(left.empty()) << home << ": " << testing::PrintToString(left);
    }
    fs::remove_all(base);
}
