// Saves cut short by the end of the process: Kadrix's own record of its
// saves names each hidden file a save made, with the facts of its library
// line, and the next start finishes those, and only those, beside whatever
// holds their name by then, with those facts or, when they are gone or
// refused, those of a file found in the folder. It acts only on a hidden
// file the record proves the save made. A record that cannot be read is
// told of once and set aside; a record of a Kadrix still running is left
// to it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "core/CutSaves.h"
#include "core/CutSavesFixture.h"
#include "core/SaveRecord.h"
#include "kit/base/Files.h"
#include "kit/image/ImageIO.h"
#include "support/SlowDecoder.h"
#include "support/Slowdown.h"

namespace {

namespace fs = std::filesystem;

}  // namespace

TEST_F(CutSaves, AFinishedSaveComesBackWithTheFactsItsRecordKept) {
    const std::string other = leaveCutSaveUnrecorded("SCR-z.png");
    leaveCutSave("SCR-a.png", factsText(kFullScreen));
    const auto finished = finishRecorded();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].path, folder + "/SCR-a.png");
    EXPECT_EQ(finished[0].facts, kFullScreen);
    EXPECT_EQ(*kit::files::readAll(folder + "/SCR-a.png"), picture);
    EXPECT_EQ(kit::files::getXattr(folder + "/SCR-a.png", core::kScreenCaptureAttribute),
              core::screenCaptureMark());
    // Its line holds them now.
    EXPECT_FALSE(kit::files::getXattr(folder + "/SCR-a.png", core::kSaveFactsAttribute));
    // Marked and whole as it is, the hidden file the record does not name is
    // no save of Kadrix's: left as it is.
    EXPECT_EQ(files(), (std::vector<std::string>{fs::path(other).filename().string(), "SCR-a.png"}));
    // The record waits for the line.
    EXPECT_EQ(recordFiles().size(), 1u);
    core::lineSettled(folder + "/SCR-a.png");
    EXPECT_TRUE(recordFiles().empty());
}

TEST_F(CutSaves, ASaveThatWasToReplaceAFileLandsBesideItAndThoseTakenMeanwhile) {
    kit::files::writeAtomic(folder + "/SCR-b.png", "the old version");
    kit::files::writeAtomic(folder + "/SCR-b-2.png", "taken meanwhile");
    leaveCutSave("SCR-b.png", factsText(kFullScreen));
    const auto finished = finishRecorded();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].path, folder + "/SCR-b-3.png");
    EXPECT_EQ(*kit::files::readAll(folder + "/SCR-b-3.png"), picture);
    EXPECT_EQ(*kit::files::readAll(folder + "/SCR-b.png"), "the old version");
    EXPECT_EQ(*kit::files::readAll(folder + "/SCR-b-2.png"), "taken meanwhile");
    EXPECT_EQ(files(), (std::vector<std::string>{"SCR-b-2.png", "SCR-b-3.png", "SCR-b.png"}));
}

TEST_F(CutSaves, FactsGoneOrRefusedGiveTheLineOfAFileFoundAndAreTold) {
    const std::vector<std::optional<std::string>> kept{
        std::nullopt,                                   // a record that kept none
        std::string("{\"mode\":5}"),                    // no text
        std::string("[\"mode\",\"fullscreen\"]"),       // no object
        std::string("{\"timestamp\":\"17000000ab\"}"),  // a time that is no number
        std::string("{}"),
        "{\"mode\":\"fullscreen\",\"labels\":\"" + std::string(8000, 'l') +
            "\"}",  // longer than a save writes
    };
    for (size_t i = 0; i < kept.size(); ++i) leaveCutSave("SCR-c" + std::to_string(i) + ".png", kept[i]);
    testing::internal::CaptureStdout();
    const auto finished = finishRecorded();
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(finished.size(), kept.size());
    for (const auto& save : finished) {
        EXPECT_EQ(save.facts, (core::SaveFacts{{"mode", "file"}})) << save.path;
        EXPECT_EQ(*kit::files::readAll(save.path), picture) << save.path;
    }
    EXPECT_NE(log.find("are left out, they are longer (8"), std::string::npos) << log;
    EXPECT_NE(log.find("are left out, their time is no number"), std::string::npos) << log;
}

// A forged attribute of the facts, longer than a save ever writes, on a save
// an earlier Kadrix's list named: refused, told, and the save finished all
// the same with the line of a file found.
TEST_F(CutSaves, FactsForgedOnAListedSaveAreRefused) {
    if (!keepsAttributes()) GTEST_SKIP() << "the test folder keeps no user attributes";
    const std::string hidden = hiddenOf(folder, "photo.png");
    ASSERT_TRUE(kit::files::writeAtomic(hidden, picture));
    core::Exporter::setXattr(hidden);
    const std::string forged = "{\"mode\":\"fullscreen\",\"labels\":\"" + std::string(3500, 'l') + "\"}";
    if (!kit::files::setXattr(hidden, core::kSaveFactsAttribute, forged))
        GTEST_SKIP() << "the test folder keeps no attribute this long";
    ASSERT_TRUE(kit::files::writeAtomic(kit::files::dataDir() + "/cut-saves.json",
                                        kit::json::dump(kit::Json::array({hidden}))));
    testing::internal::CaptureStdout();
    const auto finished = finishRemembered();
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].facts, (core::SaveFacts{{"mode", "file"}}));
    EXPECT_NE(log.find("the facts kept with " + hidden + " are left out, they are longer"), std::string::npos)
        << log;
}

// Another program's files named as a save's hidden files are, in a folder a
// save of Kadrix's was cut in: none is renamed, filled, removed or changed.
TEST_F(CutSaves, TheStartTouchesNothingItsRecordDoesNotName) {
    auto aged = [](const std::string& path) {
        const struct timespec times[2] = {{std::time(nullptr) - 600, 0}, {std::time(nullptr) - 600, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    };
    const std::string young = hiddenOf(folder, "young.png"), old = hiddenOf(folder, "old.png"),
                      forged = hiddenOf(folder, "forged.png"), open = hiddenOf(folder, "open.png"),
                      linked = hiddenOf(folder, "linked.png"), partial = hiddenOf(folder, "partial.png");
    for (const auto& path : {young, old, forged, open, partial})
        ASSERT_TRUE(kit::files::writeAtomic(path, path == partial ? picture.substr(0, 40) : picture));
    core::Exporter::setXattr(forged);
    aged(old), aged(partial);
    const kit::Descriptor writing(::open(open.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(writing.get(), LOCK_EX | LOCK_NB), 0);
    // A second link of a file outside the folder, with an attribute of its own.
    const std::string outside = folder + "-outside.png";
    ASSERT_TRUE(kit::files::writeAtomic(outside, picture));
    kit::files::setXattr(outside, "other.tag", "theirs");
    ASSERT_EQ(::link(outside.c_str(), linked.c_str()), 0);
    // An empty file of the user's under the name a save of Kadrix's was to get.
    ASSERT_TRUE(kit::files::claimPath(folder + "/SCR-e.png"));
    const std::string ours = leaveCutSave("SCR-e.png", factsText(kFullScreen));
    // A record naming a second link of a file outside is no longer Kadrix's file.
    record(linked, folder + "/linked.png", std::nullopt);

    const auto before = files();
    const auto finished = finishRecorded();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].path, folder + "/SCR-e-2.png");
    EXPECT_EQ(kit::files::readAll(folder + "/SCR-e.png"), "") << "the user's empty file was filled";
    auto after = files();
    std::erase(after, std::string("SCR-e-2.png"));
    auto expected = before;
    std::erase(expected, fs::path(ours).filename().string());
    EXPECT_EQ(after, expected);
    for (const auto& path : {young, old, forged, open, linked})
        EXPECT_EQ(kit::files::readAll(path), picture) << path;
    EXPECT_EQ(kit::files::readAll(partial), picture.substr(0, 40));
    EXPECT_EQ(kit::files::getXattr(linked, core::kScreenCaptureAttribute), std::nullopt);
    if (keepsAttributes()) {
        EXPECT_EQ(kit::files::getXattr(outside, "other.tag"), "theirs");
    }
    fs::remove(outside);
}

// What a save of Kadrix's left and the record names: a picture cut off
// before its end is removed, with its own claim of the name, and a claim
// the record knows is filled; a save named whose line was owed comes back
// for its line.
TEST_F(CutSaves, TheStartCleansUpAndFillsOnlyWhatIsKadrixsOwn) {
    const std::string cut = hiddenOf(folder, "SCR-p.png");
    ASSERT_TRUE(kit::files::writeAtomic(cut, picture.substr(0, 40)));
    core::Exporter::setXattr(cut);
    ASSERT_TRUE(kit::files::claimPath(folder + "/SCR-p.png"));
    const std::string cutRecord = record(cut, folder + "/SCR-p.png", factsText(kFullScreen));
    madeBy(cutRecord, cut);
    madeBy(cutRecord, folder + "/SCR-p.png", ".claim");

    const std::string whole = hiddenOf(folder, "SCR-q.png");
    ASSERT_TRUE(kit::files::writeAtomic(whole, picture));
    core::Exporter::setXattr(whole);
    ASSERT_TRUE(kit::files::claimPath(folder + "/SCR-q.png"));
    const std::string wholeRecord = record(whole, folder + "/SCR-q.png", factsText(kFullScreen));
    madeBy(wholeRecord, whole);
    madeBy(wholeRecord, folder + "/SCR-q.png", ".claim");

    ASSERT_TRUE(kit::files::writeAtomic(folder + "/SCR-n.png", picture));
    record("", folder + "/SCR-n.png", factsText(kFullScreen));
    record("", folder + "/SCR-gone.png", factsText(kFullScreen));

    const auto finished = finishRecorded();
    std::vector<std::string> paths;
    for (const auto& save : finished) paths.push_back(save.path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{folder + "/SCR-n.png", folder + "/SCR-q.png"}));
    EXPECT_EQ(files(), (std::vector<std::string>{"SCR-n.png", "SCR-q.png"}));
    EXPECT_EQ(kit::files::readAll(folder + "/SCR-q.png"), picture);
    // Two lines owed; their records go as each is written.
    EXPECT_EQ(recordFiles().size(), 2u);
    core::lineSettled(folder + "/SCR-n.png");
    core::lineSettled(folder + "/SCR-q.png");
    EXPECT_TRUE(recordFiles().empty());
}

// A record that is not as a save writes it: told in the log once and set
// aside, and the file it may name untouched. Of those set aside, the newest
// hundred are kept.
TEST_F(CutSaves, ADamagedRecordIsToldOnceAndSetAside) {
    const std::string hidden = hiddenOf(folder, "SCR-d.png");
    ASSERT_TRUE(kit::files::writeAtomic(hidden, picture));
    const std::string named = "\"path\":\"" + folder + "/SCR-d.png\"";
    const std::vector<std::string> damaged{
        "{\"owner\":\"" + kEnded + "\"," + named,  // cut short
        "{\"owner\":\"2-other\"," + named + ",\"temporary\":\"" + hidden + "\"}",
        "{\"owner\":\"" + kEnded + "\",\"path\":\"SCR-d.png\",\"temporary\":\"" + hidden + "\"}",
        "{\"owner\":\"" + kEnded + "\",\"path\":\"/elsewhere/SCR-d.png\",\"temporary\":\"" + hidden + "\"}",
        "{\"owner\":\"" + kEnded + "\"," + named + ",\"temporary\":\"" + hidden + "\",\"begun\":\"x\"}",
        "{\"owner\":\"" + kEnded + "\"," + named + ",\"temporary\":\"" + folder +
            "/.SCR-d.png.new-ab/cd123\"}",
        std::string(20000, ' ') + "{}",
    };
    // Older ones set aside earlier, the oldest first.
    for (int i = 0; i < 100; ++i) {
        const std::string unread = records + "/" + kEnded + "-u" + std::to_string(i) + ".unread";
        ASSERT_TRUE(kit::files::writeAtomic(unread, "{}"));
        const struct timespec times[2] = {{1000000 + i, 0}, {1000000 + i, 0}};
        ::utimensat(AT_FDCWD, unread.c_str(), times, 0);
    }
    std::vector<std::string> written;
    for (size_t i = 0; i < damaged.size(); ++i) {
        written.push_back(records + "/" + kEnded + "-d" + std::to_string(i) + ".save");
        ASSERT_TRUE(kit::files::writeAtomic(written.back(), damaged[i]));
    }
    testing::internal::CaptureStdout();
    EXPECT_TRUE(finishRecorded().empty());
    std::string log = testing::internal::GetCapturedStdout();
    for (size_t i = 0; i < damaged.size(); ++i) {
        const std::string unread = written[i].substr(0, written[i].size() - 5) + ".unread";
        EXPECT_EQ(kit::files::readAll(unread), damaged[i]);
        EXPECT_NE(log.find("could not be read and is set aside as " + unread), std::string::npos) << log;
    }
    EXPECT_TRUE(recordFiles().empty());
    for (int i = 0; i < 7; ++i) {
        const std::string old = records + "/" + kEnded + "-u" + std::to_string(i) + ".unread";
        EXPECT_FALSE(fs::exists(old)) << old;
        EXPECT_NE(log.find("an old record of a save that could not be read is removed: " + old),
                  std::string::npos);
    }
    EXPECT_TRUE(fs::exists(records + "/" + kEnded + "-u7.unread"));
    EXPECT_EQ(kit::files::readAll(hidden), picture);
    EXPECT_EQ(files(), std::vector<std::string>{fs::path(hidden).filename().string()});
    // The next start tells of none of them again.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(finishRecorded().empty());
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("record of a save"), std::string::npos) << log;
}

// The saves of a Kadrix that still runs, this one or another, are its own.
TEST_F(CutSaves, TheRecordsOfAKadrixStillRunningAreLeftToIt) {
    core::SaveRecord ours(factsText(kFullScreen), false);
    const std::string mine = hiddenOf(folder, "SCR-m.png");
    ours.beginning(mine, folder + "/SCR-m.png");
    ASSERT_TRUE(kit::files::writeAtomic(mine, picture));
    const std::string theirs = hiddenOf(folder, "SCR-t.png");
    ASSERT_TRUE(kit::files::writeAtomic(theirs, picture));
    const std::string live = "3-live";
    ASSERT_TRUE(kit::files::writeAtomic(records + "/" + live + "-r.save",
                                        "{\"owner\":\"" + live + "\",\"path\":\"" + folder +
                                            "/SCR-t.png\",\"temporary\":\"" + theirs + "\"}"));
    const kit::Descriptor running(
        ::open((records + "/" + live + ".owner").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::flock(running.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(finishRecorded().empty());
    EXPECT_EQ(kit::files::readAll(mine), picture);
    EXPECT_EQ(kit::files::readAll(theirs), picture);
    EXPECT_EQ(recordFiles().size(), 2u);
    // Given up, its ours goes.
    ::unlink(mine.c_str());
    ours.ended(mine, nullptr);
    EXPECT_EQ(recordFiles(), std::vector<std::string>{live + "-r.save"});
}

TEST(SaveFacts, TheyKeepToWhatAFileSystemKeepsBesideAFile) {
    core::SaveFacts facts = kFullScreen;
    facts["autoName"] = "SCR-a";
    facts["autoFolder"] = "/home/someone/shots";
    facts["app"] = "Editor";
    auto json = kit::json::parse(core::saveFactsAttributeValue(facts));
    ASSERT_TRUE(json);
    // Where the save went is no fact of the screenshot.
    EXPECT_FALSE(json->contains("autoName"));
    EXPECT_FALSE(json->contains("autoFolder"));
    EXPECT_EQ(json->value("app", ""), "Editor");
    // Long texts are left out first, the mode and the time never.
    facts["labels"] = std::string(10000, 'l');
    facts["window"] = std::string(2000, 'w');
    const std::string bounded = core::saveFactsAttributeValue(facts);
    EXPECT_LE(bounded.size(), 3072u);
    json = kit::json::parse(bounded);
    ASSERT_TRUE(json);
    EXPECT_FALSE(json->contains("labels"));
    EXPECT_EQ(json->value("window", ""), std::string(2000, 'w'));
    EXPECT_EQ(json->value("mode", ""), "fullscreen");
    EXPECT_EQ(json->value("timestamp", ""), "1700000000");
}

TEST_F(CutSaves, ASaveThatEndsKeepsTheMarkAndNotTheFacts) {
    settings->storeString("saveFormat", "PNG");
    settings->storeBool("autosaveOverwrite", true);
    host.image = solid(30, 20, red);
    host.meta = {{"mode", "fullscreen"}, {"timestamp", "1700000000"}};
    auto first = exporter->saveToFolder(folder);
    ASSERT_TRUE(first);
    host.image = solid(30, 20, blue);
    auto over = exporter->saveToFolder(folder);  // over its own file
    ASSERT_TRUE(over);
    EXPECT_EQ(*over.path, *first.path);
    EXPECT_EQ(kit::ImageIO::read(*over.path).pixel(0, 0), (kit::PixelBGRA{255, 0, 0, 255}));
    EXPECT_EQ(files(), std::vector<std::string>{fs::path(*first.path).filename().string()});
    if (!keepsAttributes()) return;
    EXPECT_EQ(kit::files::getXattr(*over.path, core::kScreenCaptureAttribute), core::screenCaptureMark());
    EXPECT_FALSE(kit::files::getXattr(*over.path, core::kSaveFactsAttribute));
}

// A save an earlier Kadrix's way out listed (before the record was kept):
// the next start finishes it, and only it, there; one in a folder not there
// now stays listed.
TEST_F(CutSaves, TheStartFinishesTheSavesAnEarlierWayOutListed) {
    const std::string pictures = folder + "/pictures", gone = folder + "/unmounted";
    kit::files::makeDirs(pictures);
    kit::files::writeAtomic(pictures + "/photo.png", "the old version");
    const std::string told = hiddenOf(pictures, "photo.png");
    const std::string other = hiddenOf(pictures, "other.png");
    for (const auto& path : {told, other}) {
        ASSERT_TRUE(kit::files::writeAtomic(path, picture));
        core::Exporter::setXattr(path);
    }
    const std::string list = kit::files::dataDir() + "/cut-saves.json";
    const std::string away = gone + "/.shot.png.new-away0001";
    ASSERT_TRUE(kit::files::writeAtomic(list, kit::json::dump(kit::Json::array({told, away, "relative"}))));
    const auto finished = finishRemembered();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].path, pictures + "/photo-2.png");
    EXPECT_EQ(*kit::files::readAll(pictures + "/photo-2.png"), picture);
    EXPECT_EQ(*kit::files::readAll(pictures + "/photo.png"), "the old version");
    EXPECT_TRUE(fs::exists(other)) << "a hidden file the way out did not tell of";
    EXPECT_FALSE(fs::exists(told));
    EXPECT_EQ(kit::files::readAll(list), kit::json::dump(kit::Json::array({away})));
    // Once it is no longer there, it is no longer listed.
    kit::files::writeAtomic(list, kit::json::dump(kit::Json::array({told})));
    EXPECT_TRUE(finishRemembered().empty());
    EXPECT_FALSE(fs::exists(list));
}

// Records that name what no save made, as a damaged or restored data folder
// would: a picture outside any save folder, a text file and a PNG still
// being downloaded under a hidden save's name (one the record does not say
// the save made, one whose file is not the one it made, one unmarked), and
// empty files of the user's under such names, unproven the same two ways:
// none is touched, and each record goes with a line in the log.
TEST_F(CutSaves, ARecordActsOnlyOnTheFileItProvesTheSaveMade) {
    const std::string elsewhere = folder + "-elsewhere";
    kit::files::makeDirs(elsewhere);
    const std::string photo = elsewhere + "/photo.png";
    ASSERT_TRUE(kit::files::writeAtomic(photo, picture));
    core::Exporter::setXattr(photo);
    madeBy(record(photo, elsewhere + "/renamed.png", factsText(kFullScreen)), photo);

    const std::string text = hiddenOf(folder, "notes.png");
    ASSERT_TRUE(kit::files::writeAtomic(text, "the user's notes"));
    record(text, folder + "/notes.png", factsText(kFullScreen));

    const std::string download = hiddenOf(folder, "download.png");
    ASSERT_TRUE(kit::files::writeAtomic(download, picture.substr(0, 40)));
    core::Exporter::setXattr(download);
    madeBy(record(download, folder + "/download.png", factsText(kFullScreen)), photo);

    const std::string unmarked = hiddenOf(folder, "unmarked.png");
    ASSERT_TRUE(kit::files::writeAtomic(unmarked, "more of the user's notes"));
    madeBy(record(unmarked, folder + "/unmarked.png", factsText(kFullScreen)), unmarked);

    const std::string emptyUnproven = hiddenOf(folder, "empty.png");
    ASSERT_TRUE(kit::files::writeAtomic(emptyUnproven, ""));
    record(emptyUnproven, folder + "/empty.png", factsText(kFullScreen));
    const std::string emptyOther = hiddenOf(folder, "other.png");
    ASSERT_TRUE(kit::files::writeAtomic(emptyOther, ""));
    madeBy(record(emptyOther, folder + "/other.png", factsText(kFullScreen)), photo);

    const auto before = files();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(finishRecorded().empty());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(files(), before);
    EXPECT_EQ(kit::files::readAll(emptyUnproven), "");
    EXPECT_EQ(kit::files::readAll(emptyOther), "");
    EXPECT_NE(log.find(emptyUnproven + " is left as it is, its record does not say which file"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(emptyOther + " is left as it is, it is not the file the save made"), std::string::npos)
        << log;
    EXPECT_EQ(kit::files::readAll(photo), picture);
    EXPECT_FALSE(fs::exists(elsewhere + "/renamed.png"));
    EXPECT_EQ(kit::files::readAll(text), "the user's notes");
    EXPECT_EQ(kit::files::readAll(download), picture.substr(0, 40));
    EXPECT_EQ(kit::files::readAll(unmarked), "more of the user's notes");
    EXPECT_EQ(kit::files::getXattr(unmarked, core::kScreenCaptureAttribute), std::nullopt);
    EXPECT_NE(log.find(text + " is left as it is, its record does not say which file"), std::string::npos)
        << log;
    EXPECT_NE(log.find(download + " is left as it is, it is not the file the save made"), std::string::npos)
        << log;
    if (keepsAttributes()) {
        EXPECT_NE(log.find(unmarked + " is left as it is, it is not marked"), std::string::npos) << log;
    }
    EXPECT_TRUE(recordFiles().empty());
    fs::remove_all(elsewhere);
}

// Killed after its file had its name and before its record said so: the
// next start finds the name holding the very file the save made and writes
// its line; a name holding another file gets the line of a file found, and
// so does one that took the inode of the save's file after it was removed
// (made later), where the file system gives birth times.
TEST_F(CutSaves, ASaveKilledAsItWasNamedGetsItsLine) {
    const std::string named = folder + "/SCR-k.png";
    ASSERT_TRUE(kit::files::writeAtomic(named, picture));
    madeBy(record(hiddenOf(folder, "SCR-k.png"), named, factsText(kFullScreen)), named);
    const std::string other = folder + "/SCR-u.png";
    ASSERT_TRUE(kit::files::writeAtomic(other, picture));
    madeBy(record(hiddenOf(folder, "SCR-u.png"), other, factsText(kFullScreen)), named);
    const std::string reused = folder + "/SCR-v.png";
    ASSERT_TRUE(kit::files::writeAtomic(reused, picture));
    madeBy(record(hiddenOf(folder, "SCR-v.png"), reused, factsText(kFullScreen)), reused, ".made", -1000);
    const bool births = kit::files::bornAt(reused) != 0;
    auto finished = finishRecorded();
    std::sort(finished.begin(), finished.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    ASSERT_EQ(finished.size(), 3u);
    EXPECT_EQ(finished[0].path, named);
    EXPECT_EQ(finished[0].facts, kFullScreen);
    EXPECT_EQ(finished[1].path, other);
    EXPECT_EQ(finished[1].facts, (core::SaveFacts{{"mode", "file"}}));
    EXPECT_EQ(finished[2].path, reused);
    EXPECT_EQ(finished[2].facts, (births ? core::SaveFacts{{"mode", "file"}} : kFullScreen));
    EXPECT_EQ(files(), (std::vector<std::string>{"SCR-k.png", "SCR-u.png", "SCR-v.png"}));
    for (const auto& path : {named, other, reused}) core::lineSettled(path);
    EXPECT_TRUE(recordFiles().empty());
}

// Two saves of one name, each owing its line, and Kadrix ended after the
// first line was written: the next start writes the line of the second,
// which the file holds.
TEST_F(CutSaves, TheLineOwedIsTheNewestSaveOfItsName) {
    const std::string path = folder + "/SCR-twice.png";
    const core::SaveFacts second{{"mode", "window"}, {"timestamp", "1700000100"}};
    inAnEndedKadrix(
        [&] {
            core::SaveRecord first(factsText(kFullScreen), true);
            if (!kit::files::writeReplacing(path, picture, 0644, nullptr, {}, &first)) ::_exit(3);
            core::SaveRecord again(factsText(second), true);
            if (!kit::files::writeReplacing(path, picture, 0644, nullptr, {}, &again)) ::_exit(3);
            core::lineSettled(path);
        },
        ::_exit);
    const auto finished = finishRecorded();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].path, path);
    EXPECT_EQ(finished[0].facts, second);
}

// A save whose folder went away as its file was to be named (moved, or
// unmounted) fails, and its hidden file cannot be removed: its record stays,
// and once the folder is back a start finishes the save with its line,
// saying it had been told as failed.
TEST_F(CutSaves, ASaveWhoseFolderWentAwayIsFinishedOnceTheFolderIsBack) {
    const std::string share = folder + "-removable", away = folder + "-away";
    kit::files::makeDirs(share);
    const std::string path = share + "/SCR-f.png";
    inAnEndedKadrix(
        [&] {
            const std::string mark = core::screenCaptureMark(), facts = factsText(kFullScreen);
            const std::vector<kit::files::Attribute> attributes{{core::kScreenCaptureAttribute, mark},
                                                                {core::kSaveFactsAttribute, facts}};
            core::SaveRecord record(facts, true);
            RecordWithAStep moved(record, [&] { fs::rename(share, away); });
            std::string error;
            const auto r = kit::files::writeNew(path, picture, 0644, &error, attributes, &moved);
            ::_exit(r == kit::files::NewFile::failed ? 0 : 3);
        },
        ::_exit);
    ASSERT_TRUE(fs::is_directory(away));
    // Not there: it waits.
    EXPECT_TRUE(finishRecorded().empty());
    EXPECT_EQ(recordFiles().size(), 1u);
    fs::rename(away, share);
    testing::internal::CaptureStdout();
    const auto finished = finishRecorded();
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].path, path);
    EXPECT_EQ(finished[0].facts, kFullScreen);
    EXPECT_EQ(kit::files::readAll(path), picture);
    EXPECT_EQ(kit::files::listFolder(share), std::vector<std::string>{"SCR-f.png"});
    EXPECT_NE(
        log.find("a save that was told as failed, its folder gone away as its file was named, is finished: " +
                 path),
        std::string::npos)
        << log;
    core::lineSettled(path);
    EXPECT_TRUE(recordFiles().empty());
    fs::remove_all(share);
}

// Cut before its picture was written, a save leaves no file behind: the
// empty hidden file its record proves it made goes (whether or not it was
// marked yet), and a record whose hidden file was never made changes no
// line, of a picture under its name or elsewhere.
TEST_F(CutSaves, ASaveCutBeforeItsPictureLeavesNothing) {
    const std::string empty = hiddenOf(folder, "SCR-x.png");
    ASSERT_TRUE(kit::files::writeAtomic(empty, ""));
    madeBy(record(empty, folder + "/SCR-x.png", factsText(kFullScreen)), empty);
    const std::string marked = hiddenOf(folder, "SCR-y.png");
    ASSERT_TRUE(kit::files::writeAtomic(marked, ""));
    core::Exporter::setXattr(marked);
    madeBy(record(marked, folder + "/SCR-y.png", factsText(kFullScreen)), marked);
    // An overwrite cut before its hidden file was made, and a record naming
    // a picture of the user's.
    ASSERT_TRUE(kit::files::writeAtomic(folder + "/SCR-o.png", picture));
    record(hiddenOf(folder, "SCR-o.png"), folder + "/SCR-o.png", factsText(kFullScreen));
    ASSERT_TRUE(kit::files::writeAtomic(folder + "/holiday.png", picture));
    record(hiddenOf(folder, "holiday.png"), folder + "/holiday.png", std::nullopt);

    testing::internal::CaptureStdout();
    EXPECT_TRUE(finishRecorded().empty());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(files(), (std::vector<std::string>{"SCR-o.png", "holiday.png"}));
    EXPECT_EQ(kit::files::readAll(folder + "/SCR-o.png"), picture);
    EXPECT_NE(
        log.find("the empty file " + empty + " of a save cut before its picture was written is removed"),
        std::string::npos)
        << log;
    EXPECT_TRUE(recordFiles().empty());
}

// A Kadrix killed with a save under way: the start that finishes its save
// forgets it once the line is written, making nothing to look.
TEST_F(CutSaves, TheStartThatFinishesAKilledKadrixsSavesForgetsIt) {
    const std::string path = folder + "/SCR-kill.png";
    pid_t killed = 0;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        core::SaveRecord record(factsText(kFullScreen), true);
        const std::string hidden = hiddenOf(folder, "SCR-kill.png");
        record.beginning(hidden, path);
        if (!kit::files::writeAtomic(hidden, picture)) ::_exit(3);
        core::Exporter::setXattr(hidden);
        struct stat st {};
        ::lstat(hidden.c_str(), &st);
        record.made(hidden, st.st_dev, st.st_ino, kit::files::bornAt(hidden));
        ::raise(SIGKILL);
    }
    killed = child;
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    auto ownersOf = [&](pid_t pid) {
        std::vector<std::string> out;
        for (const auto& name : kit::files::listFolder(records).value_or(std::vector<std::string>{}))
            if (name.starts_with(std::to_string(pid) + "-") && name.ends_with(".owner")) out.push_back(name);
        return out;
    };
    ASSERT_EQ(ownersOf(killed).size(), 1u);
    const auto finished = finishRecorded();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].path, path);
    EXPECT_EQ(ownersOf(killed).size(), 1u) << "forgotten while its line is owed";
    core::lineSettled(path);
    EXPECT_TRUE(recordFiles().empty());
    EXPECT_TRUE(ownersOf(killed).empty());
}

// A folder left at its bound while its thread reads the hidden picture's
// bytes (a folder that hangs mid-read): the start goes on at the bound, and
// once the read comes back the thread names nothing and tells no line; the
// record stays for a later start.
TEST_F(CutSaves, AFolderLeftAtItsBoundActsNoMore) {
    const std::string hidden = leaveCutSave("SCR-s.png", factsText(kFullScreen));
    const std::string report = folder + "-held";
    const pid_t hold = holdFolder(folder, "^\\.SCR-s", report, "120", true);
    if (hold == 0) GTEST_SKIP() << "the kernel lets no folder's reads be held here";
    ASSERT_GT(hold, 0) << "the holder of the folder's reads was not ready within a minute";
    auto finished = std::make_shared<Finished>();
    testing::internal::CaptureStdout();
    core::finishRecordedSaves([finished](const core::FinishedSave& save) { finished->add(save); },
                              std::chrono::milliseconds(300));
    const std::string log = testing::internal::GetCapturedStdout();
    // Back while the read is still held.
    const bool heldMidRead =
        kit::files::readAll(report).value_or("").find("held .SCR-s") != std::string::npos;
    const bool stillHeld = ::waitpid(hold, nullptr, WNOHANG) == 0;
    ::kill(hold, SIGTERM);
    ::waitpid(hold, nullptr, 0);
    EXPECT_TRUE(heldMidRead) << "the start never read the hidden file";
    EXPECT_TRUE(stillHeld) << "the start waited for the read to come back";
    // The thread's end lets its owner's lock go.
    const kit::Descriptor owner(::open((records + "/" + kEnded + ".owner").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(owner.valid());
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) {
        ended = ::flock(owner.get(), LOCK_EX | LOCK_NB) == 0;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(ended) << "the left thread did not end";
    EXPECT_NE(log.find("the saves cut short in " + folder + " are left for a later start"), std::string::npos)
        << log;
    EXPECT_TRUE(finished->all().empty());
    EXPECT_FALSE(fs::exists(folder + "/SCR-s.png"));
    EXPECT_EQ(kit::files::readAll(hidden), picture);
    EXPECT_EQ(recordFiles().size(), 1u);
    fs::remove(report);
}

// A process that saved and ended leaves no owner file, nor does one that
// ended harder with no records; a running one keeps its own.
TEST_F(CutSaves, NoOwnerFileOutlivesAKadrixThatLeftNoRecords) {
    auto owners = [&] {
        std::vector<std::string> out;
        for (const auto& name : kit::files::listFolder(records).value_or(std::vector<std::string>{}))
            if (name.ends_with(".owner")) out.push_back(name);
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto before = owners();
    for (int i = 0; i < 3; ++i)
        inAnEndedKadrix(
            [&] {
                core::SaveRecord record(factsText(kFullScreen), false);
                const auto r = kit::files::writeNew(folder + "/SCR-o" + std::to_string(i) + ".png", picture,
                                                    0644, nullptr, {}, &record);
                if (r != kit::files::NewFile::written) ::_exit(3);
            },
            std::quick_exit);
    ASSERT_TRUE(kit::files::writeAtomic(records + "/9-crashed.owner", ""));
    const kit::Descriptor running(
        ::open((records + "/8-live.owner").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::flock(running.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(finishRecorded().empty());
    auto expected = before;
    expected.push_back("8-live.owner");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(owners(), expected);
    EXPECT_EQ(files(), (std::vector<std::string>{"SCR-o0.png", "SCR-o1.png", "SCR-o2.png"}));
}

// With Kadrix's data folder unwritable the save goes on all the same, and
// the log says it will not be found after a crash.
TEST_F(CutSaves, ASaveGoesOnWithoutItsRecord) {
    fs::remove_all(records);
    ASSERT_TRUE(kit::files::writeAtomic(records, "not a folder"));
    settings->storeString("saveFormat", "PNG");
    host.image = solid(30, 20, red);
    testing::internal::CaptureStdout();
    const auto saved = exporter->saveToFolder(folder);
    const std::string log = testing::internal::GetCapturedStdout();
    fs::remove(records);
    kit::files::makeDirs(records);
    ASSERT_TRUE(saved) << saved.error;
    EXPECT_EQ(kit::ImageIO::read(*saved.path).pixel(0, 0), (kit::PixelBGRA{0, 0, 255, 255}));
    EXPECT_NE(log.find("the record of the save to " + *saved.path + " could not be written"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("it will not be found"), std::string::npos) << log;
}

// A save in a folder whose opens hang (a share gone away) holds back no
// other folder's: the local one is finished at once, the other left, said
// in the log, its record kept for a later start.
TEST_F(CutSaves, AFolderThatDoesNotAnswerHoldsBackOnlyItsOwnSaves) {
    const std::string share = folder + "-share";
    kit::files::makeDirs(share);
    const std::string held = leaveCutSave("SCR-h.png", factsText(kFullScreen), share);
    leaveCutSave("SCR-l.png", factsText(kFullScreen));
    const std::string report = folder + "-held";
    // The folder's answer on this machine; the opens are held four times as
    // long, past the time the start is given to return.
    const auto answer = testsupport::onThisMachine(std::chrono::milliseconds(2000));
    const std::string heldFor = std::to_string(4 * answer.count() / 1000.0);
    const pid_t hold = holdFolder(share, "^\\.SCR-h", report, heldFor.c_str());
    if (hold == 0) GTEST_SKIP() << "the kernel lets no folder's opens be held here";
    ASSERT_GT(hold, 0) << "the holder of the folder's opens was not ready within a minute";
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    struct Told {
        std::mutex lock;
        std::map<std::string, Clock::duration> at;
    };
    auto told = std::make_shared<Told>();
    testing::internal::CaptureStdout();
    core::finishRecordedSaves(
        [told, start](const core::FinishedSave& save) {
            std::lock_guard g(told->lock);
            told->at[save.path] = Clock::now() - start;
        },
        answer);
    const auto returned = Clock::now() - start;
    const std::string log = testing::internal::GetCapturedStdout();
    ::kill(hold, SIGTERM);
    ::waitpid(hold, nullptr, 0);
    {
        std::lock_guard g(told->lock);
        ASSERT_EQ(told->at.size(), 1u);
        ASSERT_TRUE(told->at.contains(folder + "/SCR-l.png"));
        // Before the held folder's answer was up: not held back by it.
        EXPECT_LT(told->at.begin()->second, answer * 3 / 4);
    }
    // It waited for the held folder, and not until its opens came back.
    EXPECT_GE(returned, answer);
    EXPECT_LT(returned, 3 * answer);
    EXPECT_NE(log.find("the saves cut short in " + share + " are left for a later start"), std::string::npos)
        << log;
    // The thread left in the open ends as soon as it comes back, the record kept.
    std::this_thread::sleep_for(testsupport::onThisMachine(std::chrono::milliseconds(300)));
    EXPECT_EQ(kit::files::readAll(held), picture);
    EXPECT_FALSE(fs::exists(share + "/SCR-h.png"));
    EXPECT_EQ(recordFiles().size(), 2u);  // the held one's, and the local one's line owed
    core::lineSettled(folder + "/SCR-l.png");
    fs::remove_all(share);
    fs::remove(report);
}
