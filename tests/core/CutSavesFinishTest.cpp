// A cut save is finished whatever its picture costs to read and wherever its
// disk comes back: the folder's bound counts the folder's silence only, a
// save whose disk was unmounted as its file was named keeps its record
// until the disk is back, under its number or another, and a proof of the
// save that could not be written is said in the log.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/CutSavesFixture.h"
#include "support/SlowDecoder.h"
#include "support/Slowdown.h"

namespace {

namespace fs = std::filesystem;

bool has(const std::string& log, const std::string& line) {
    return log.find(line) != std::string::npos;
}

}  // namespace

// A picture whose decoding takes three times the folder's bound, as a large
// one does on a busy machine: its bytes are in long before the bound, and
// the decoding is no silence of the folder's, so one start finishes it.
TEST_F(CutSaves, APictureSlowerToDecodeThanTheFolderAnswersIsFinishedByOneStart) {
    leaveCutSave("SCR-big.png", factsText(kFullScreen));
    const auto bound = testsupport::onThisMachine(std::chrono::milliseconds(500));
    std::vector<core::FinishedSave> finished;
    std::string log;
    {
        const testsupport::SlowDecoder slow(3 * std::chrono::duration<double>(bound).count());
        testing::internal::CaptureStdout();
        finished = finishRecorded(bound);
        log = testing::internal::GetCapturedStdout();
    }
    ASSERT_EQ(finished.size(), 1u) << log;
    EXPECT_EQ(finished[0].path, folder + "/SCR-big.png");
    EXPECT_EQ(finished[0].facts, kFullScreen);
    EXPECT_EQ(kit::files::readAll(folder + "/SCR-big.png"), picture);
    EXPECT_FALSE(has(log, "are left for a later start")) << log;
    EXPECT_EQ(files(), std::vector<std::string>{"SCR-big.png"});
    core::lineSettled(folder + "/SCR-big.png");
    EXPECT_TRUE(recordFiles().empty());
}

// A save folder that is a disk of its own, unmounted as the save names its
// file (an empty mount point left at the folder's path): the save fails,
// says so, and keeps its record; a start made while the disk is away keeps
// it too; once the disk is back, the next start finishes the picture.
TEST_F(CutSaves, ASaveWhoseDiskWasUnmountedAtTheNamingIsFinishedOnceTheDiskIsBack) {
    if (::getuid() != 0) GTEST_SKIP() << "mounting needs root";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The disk: a file system mounted where nothing else looks (in a mount
    // namespace of the test's own, gone with it), shown at the save folder.
    const std::string disk = folder + "-disk", share = folder + "-share";
    kit::files::makeDirs(disk);
    kit::files::makeDirs(share);
    const std::string path = share + "/SCR-u.png";
    auto child = [&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("kadrix-test", disk.c_str(), "tmpfs", 0, "size=4m") != 0)
            std::_Exit(2);
        auto plugIn = [&] { return ::mount(disk.c_str(), share.c_str(), nullptr, MS_BIND, nullptr) == 0; };
        if (!plugIn()) std::_Exit(3);
        std::string wrong;
        auto expect = [&](bool ok, const std::string& what) {
            if (!ok) wrong += what + "; ";
        };
        testing::internal::CaptureStdout();
        inAnEndedKadrix(
            [&] {
                const std::string mark = core::screenCaptureMark(), facts = factsText(kFullScreen);
                const std::vector<kit::files::Attribute> attributes{{core::kScreenCaptureAttribute, mark},
                                                                    {core::kSaveFactsAttribute, facts}};
                core::SaveRecord record(facts, true);
                RecordWithAStep unplugged(record, [&] { ::umount2(share.c_str(), MNT_DETACH); });
                const auto r = kit::files::writeNew(path, picture, 0644, nullptr, attributes, &unplugged);
                ::_exit(r == kit::files::NewFile::failed ? 0 : 3);
            },
            ::_exit);
        std::string log = testing::internal::GetCapturedStdout();
        expect(!testing::Test::HasFailure(), "the save did not fail");
        expect(has(log, "could not be removed: a later start finishes it"), "the failed save said nothing");
        expect(recordFiles().size() == 1, "the record went with the failed save");

        testing::internal::CaptureStdout();
        expect(finishRecorded().empty(), "a start with the disk away finished something");
        log = testing::internal::GetCapturedStdout();
        expect(recordFiles().size() == 1, "a start with the disk away dropped the record");
        expect(has(log, "told as failed, waits for its disk"), "a start with the disk away said nothing");

        expect(plugIn(), "the disk could not be mounted again");
        testing::internal::CaptureStdout();
        const auto finished = finishRecorded();
        log = testing::internal::GetCapturedStdout();
        expect(finished.size() == 1 && finished[0].path == path && finished[0].facts == kFullScreen,
               "the disk back, the save was not finished");
        expect(kit::files::readAll(path) == picture, "the disk back, the picture is not under its name");
        expect(has(log,
                   "a save that was told as failed, its folder gone away as its file was named, is "
                   "finished: " +
                       path),
               "the disk back, the finished save was not told as failed");
        core::lineSettled(path);
        expect(recordFiles().empty(), "the record stayed once the line was written");
        std::fprintf(stderr, "%s\n", wrong.empty() ? "finished once its disk was back" : wrong.c_str());
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "finished once its disk was back\n$");
    fs::remove_all(disk);
    fs::remove_all(share);
}

// The disk the save was cut on, back under another device number (another
// port, a mount made again): its file keeps its inode and its birth time,
// and the start finishes a hidden file, and writes the line of a named one,
// that match the record in both and carry the mark. A file that misses any
// of these, or whose record kept no birth time, is not taken for the save's.
TEST_F(CutSaves, TheSameDiskBackUnderAnotherNumberIsKnownByItsBirthInodeAndMark) {
    if (!keepsAttributes()) GTEST_SKIP() << "the test folder keeps no user attributes";
    const std::string probe = folder + "/probe";
    ASSERT_TRUE(kit::files::writeAtomic(probe, "x"));
    const bool births = kit::files::bornAt(probe) != 0;
    fs::remove(probe);
    if (!births) GTEST_SKIP() << "the test folder gives no birth times";
    // The record's proof as the disk's old number gave it: `file`'s inode
    // (moved by `inode`) and birth (moved by `born`, none with `unborn`).
    auto madeElsewhere = [&](const std::string& record, const std::string& file, int64_t born = 0,
                             uint64_t inode = 0, bool unborn = false) {
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
        ASSERT_TRUE(kit::files::writeAtomic(
            record.substr(0, record.size() - 5) + ".made",
            std::to_string(st.st_dev + 1) + " " + std::to_string(st.st_ino + inode) +
                (unborn ? std::string() : " " + std::to_string(kit::files::bornAt(file) + born)) + "\n"));
    };
    auto cut = [&](const std::string& name, bool marked = true) {
        const std::string hidden = hiddenOf(folder, name);
        EXPECT_TRUE(kit::files::writeAtomic(hidden, picture));
        if (marked) core::Exporter::setXattr(hidden);
        return std::make_pair(hidden, record(hidden, folder + "/" + name, factsText(kFullScreen)));
    };
    const auto back = cut("SCR-back.png");
    madeElsewhere(back.second, back.first);
    const auto unborn = cut("SCR-unborn.png");
    madeElsewhere(unborn.second, unborn.first, 0, 0, true);
    const auto younger = cut("SCR-younger.png");
    madeElsewhere(younger.second, younger.first, 1000);
    const auto unmarked = cut("SCR-unmarked.png", false);
    madeElsewhere(unmarked.second, unmarked.first);
    const auto otherInode = cut("SCR-inode.png");
    madeElsewhere(otherInode.second, otherInode.first, 0, 1);
    // Named as Kadrix was killed, before its record said so.
    const std::string named = folder + "/SCR-named.png";
    ASSERT_TRUE(kit::files::writeAtomic(named, picture));
    core::Exporter::setXattr(named);
    madeElsewhere(record(hiddenOf(folder, "SCR-named.png"), named, factsText(kFullScreen)), named);

    testing::internal::CaptureStdout();
    auto finished = finishRecorded();
    const std::string log = testing::internal::GetCapturedStdout();
    std::sort(finished.begin(), finished.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    ASSERT_EQ(finished.size(), 2u) << log;
    EXPECT_EQ(finished[0].path, folder + "/SCR-back.png");
    EXPECT_EQ(finished[0].facts, kFullScreen);
    EXPECT_EQ(finished[1].path, named);
    EXPECT_EQ(finished[1].facts, kFullScreen) << "the named save got the line of a file found";
    EXPECT_EQ(kit::files::readAll(folder + "/SCR-back.png"), picture);
    for (const auto& refused : {unborn, younger, unmarked, otherInode}) {
        EXPECT_TRUE(has(log, refused.first + " is left as it is, it is not the file the save made"))
            << refused.first << "\n"
            << log;
        EXPECT_EQ(kit::files::readAll(refused.first), picture) << refused.first;
    }
    EXPECT_EQ(recordFiles().size(), 2u);  // the two lines owed
    core::lineSettled(folder + "/SCR-back.png");
    core::lineSettled(named);
    EXPECT_TRUE(recordFiles().empty());
}

// The proof of which file a save made, written to a full disk: the log
// says so, and the save goes on.
TEST_F(CutSaves, AProofThatCouldNotBeWrittenIsLogged) {
    const std::string path = folder + "/SCR-proof.png";
    // The descriptors the record holds on its proofs, each put on a device
    // that is always full.
    auto proofsOnAFullDisk = [&] {
        const std::string saves = fs::weakly_canonical(records).string();
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::string target = fs::read_symlink(entry.path(), ec).string();
            if (ec || !target.starts_with(saves + "/") || !target.ends_with(".made")) continue;
            const kit::Descriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
            if (!full.valid() || ::dup3(full.get(), std::stoi(entry.path().filename()), O_CLOEXEC) < 0)
                ::_exit(4);
        }
    };
    testing::internal::CaptureStdout();
    inAnEndedKadrix(
        [&] {
            core::SaveRecord record(factsText(kFullScreen), false);
            RecordWithAStep full(
                record, [] {}, proofsOnAFullDisk);
            const auto r = kit::files::writeNew(path, picture, 0644, nullptr, {}, &full);
            ::_exit(r == kit::files::NewFile::written ? 0 : 3);
        },
        ::_exit);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(log, "the proof that the save made " + folder + "/.SCR-proof.png.new-")) << log;
    EXPECT_TRUE(has(log, "could not be written (" + std::string(std::strerror(ENOSPC)) + ")")) << log;
    EXPECT_EQ(kit::files::readAll(path), picture);
}
