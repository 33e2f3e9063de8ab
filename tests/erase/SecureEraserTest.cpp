/*
 * Checks what SecureEraser leaves behind when it deletes one path: the bytes on the disk, the task
 * row, the counters in RunState and the lines in error.log. Some tests use real files in a
 * temporary folder, others an in-memory file system that journals the overwrite steps, and the
 * last a preview laid over such a file system. They reach into DeleteFile through three hooks set
 * beforehand: the fill source, asked for digits once a pass, beforeDelete, run after the passes
 * while the file can still be read, and processEvents, run at the yields. Kinds of file that need
 * root, a mount or a file flag are skipped where the machine refuses them.
 */
#include "EraseWorld.h"
#include "preview/PreviewFileSystem.h"
#include "preview/PreviewLedger.h"

#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <linux/fs.h>
#include <map>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;

class SecureEraserTest : public ::testing::Test {
protected:
    // Pins the digits: pass p fills with A = '0' + p % 10 and B = '9' - p % 10.
    void PinDigits() {
        // Counting goes up before the digits are made, so the first pass writes '1' and '8' and
        // the seventh '7' and '2'. After ten passes the digits come round again, and pass 20
        // writes '0' and '9'.
        w.eraser.SetFillSource([this] {
            ++draws;
            return std::pair<char, char>{static_cast<char>('0' + draws % 10),
                                         static_cast<char>('9' - draws % 10)};
        });
    }
    EraseWorld w;
    // Passes begun so far, as the eraser asks for digits once a pass. A test that deletes several
    // files and looks at their digits sets it back to 0 in between.
    int draws = 0;
};

// Where image first differs from the image a pass with digits a, b leaves of a file that was
// `length` bytes long: N blocks of A, B, A..., then a tail of A. npos when it is that image.
std::size_t FirstDifference(const std::string& image, std::size_t length, char a, char b) {
    // One block more than the file filled, so the image is always 1024 bytes longer than the file:
    // 3000 bytes give 3 blocks and a tail of 952, 4024 in all, and an empty file gives 1024.
    const std::size_t blocks = length / 1024 + 1;
    const std::size_t size = blocks * 1024 + length % 1024;
    for (std::size_t i = 0; i < image.size() && i < size; ++i) {
        const std::size_t block = i / 1024;
        // The tail is A whatever block comes before it. For 3000 bytes the blocks are A, B, A and
        // the tail goes on with A, while after an even number of blocks it follows a B.
        if (image[i] != (block >= blocks ? a : (block % 2 == 0 ? a : b)))
            return i;
    }
    // When the shared part agrees but the sizes do not, the first difference is where the shorter
    // one ends, so a cut-off image is never taken for a match.
    return image.size() == size ? std::string::npos : std::min(image.size(), size);
}

// The size is checked on its own first, so that a failure tells a wrong length from wrong
// contents.
void ExpectImage(const std::string& image, std::size_t length, char a, char b) {
    EXPECT_EQ(image.size(), (length / 1024 + 1) * 1024 + length % 1024) << "length " << length;
    EXPECT_EQ(FirstDifference(image, length, a, b), std::string::npos) << "length " << length;
}

TEST_F(SecureEraserTest, FileImageBeforeDeletionAndTheRowAfter) {
    PinDigits();
    // Sizes around the block and chunk boundaries, with and without a tail.
    const std::size_t lengths[] = {0, 1, 1023, 1024, 2048, 3000, 1024 * 1024 * 2 + 1024 * 3 + 17};
    // Adds up the lengths before the passes. The overwritten image is larger, 1025 bytes for a
    // file of one, but only what the file held counts as freed.
    std::int64_t expectedBytes = 0;
    for (const std::size_t length : lengths) {
        const std::string path = w.Path("f" + std::to_string(length));
        w.Plant("f" + std::to_string(length), std::string(length, 'x'));
        std::string image;
        // The only moment when the last pass can be read back: the passes are over and the name is
        // still there.
        w.eraser.beforeDelete = [&](const std::string& p) { image = ReadFile(p); };
        // Starts the digits afresh, so that each file ends on those of pass 7.
        draws = 0;
        w.eraser.DeleteFile(path, 7);
        EXPECT_EQ(draws, 7);
        ExpectImage(image, length, static_cast<char>('0' + 7), static_cast<char>('9' - 7));
        EXPECT_FALSE(fs::exists(path));
        expectedBytes += static_cast<std::int64_t>(length);
        EXPECT_EQ(w.taskLog.Rows().back(), (TaskRow{path + " Erased", w.Stamp()}));
    }
    // Seven files, one for each length. That the number of passes is also 7 is a coincidence.
    EXPECT_EQ(w.run.filesDeleted, 7);
    EXPECT_EQ(w.run.bytesFreed, expectedBytes);
}

TEST_F(SecureEraserTest, NoPassesDeletesWithoutWritingAndNeverSaysErased) {
    PinDigits();
    w.Plant("plain.txt", "keep these bytes");
    w.Plant("empty.txt", "");
    std::string image;
    // The hook runs for both files, so without the check on the path the empty one, deleted
    // second, would replace the bytes read from the first.
    w.eraser.beforeDelete = [&](const std::string& p) {
        if (p == w.Path("plain.txt"))
            image = ReadFile(p);
    };
    w.eraser.DeleteFile(w.Path("plain.txt"), 0);
    w.eraser.DeleteFile(w.Path("empty.txt"), 0);
    EXPECT_EQ(image, "keep these bytes");
    EXPECT_EQ(draws, 0);
    EXPECT_FALSE(w.Exists("plain.txt"));
    EXPECT_FALSE(w.Exists("empty.txt"));
    // Bytes deleted unwritten are "Deleted"; a file that held none has nothing left behind.
    EXPECT_EQ(w.Tasks(), (std::vector<std::string>{w.Path("plain.txt") + " Deleted",
                                                   w.Path("empty.txt") + " Erased"}));
}

TEST(SecureEraser, EachLevelWritesItsPassesAndStandardIsOne) {
    // Stored values below 1 still give one pass: both 0 and -3 end up as 1. The level goes in
    // through the options and CleanTemporaryFolder, so the way from setting to passes is covered
    // as well.
    const struct {
        std::int16_t stored;
        int passes;
    } levels[] = {{0, 1}, {7, 7}, {20, 20}, {-3, 1}};
    for (const auto& level : levels) {
        EraseWorld w;
        w.options.NoOverWrites = level.stored;
        int draws = 0;
        // The digits do not matter here. The source serves as a counter, since one call stands for
        // one pass.
        w.eraser.SetFillSource([&] {
            ++draws;
            return std::pair<char, char>{'5', '6'};
        });
        w.Plant("drive_c/Temp/old.txt", std::string(5000, 's'));
        w.set.CleanTemporaryFolder();
        EXPECT_EQ(draws, level.passes) << "stored " << level.stored;
        EXPECT_FALSE(w.Exists("drive_c/Temp/old.txt"));
    }
}

// The eraser's outcome for one file, told as a line a child process can send back.
struct FileOutcome {
    int draws = 0;
    bool lastPassBeforeDelete = false; // the image just before the unlink was the last pass
    bool stillThere = false;
    bool untouched = false; // still there with the bytes it had
    std::string row;        // task|status
    bool logNamesIt = false;

    // The whole outcome becomes one string, so a single comparison covers all fields and a failure
    // shows them side by side.
    std::string Text() const {
        return "draws " + std::to_string(draws) + ", last pass " +
               std::to_string(lastPassBeforeDelete) + ", there " + std::to_string(stillThere) +
               ", untouched " + std::to_string(untouched) + ", log names it " +
               std::to_string(logNamesIt) + ", row " + row;
    }
};

// While it lives, file modes mean for this process what they mean for a user: when the test runs
// as root, its effective user and group become 4321, whose rights are a user's; root comes back
// when it goes, also after a failed assertion.
class AsUser {
public:
    // Remembers whether root was given up, because the effective user no longer tells once it has
    // changed. Without root at the start, both constructor and destructor do nothing.
    AsUser() : m_root(::geteuid() == 0) {
        // The group goes first: once the effective user is no longer root, the process may not
        // change its group.
        if (m_root && (::setegid(4321) != 0 || ::seteuid(4321) != 0))
            ADD_FAILURE() << "cannot become user 4321";
    }
    ~AsUser() {
        // The other way round from the constructor, since the right to set the group comes back
        // only with the user.
        if (m_root && (::seteuid(0) != 0 || ::setegid(0) != 0))
            std::abort(); // every later test would run without root
    }
    // A copy would bring root back when it went, while the first object still stood for the user.
    AsUser(const AsUser&) = delete;
    AsUser& operator=(const AsUser&) = delete;

private:
    bool m_root;
};

// Sets or clears the immutable flag through the file's attribute flags and returns false when the
// file system or the caller's rights do not allow it. Callers take false as a reason to skip.
bool SetImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // The flags are read first and only this bit is changed, so other attributes of the file
        // survive the write back.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Every kind of file at every level: either all of its passes are on the disk just before its
// name goes and its row says "Erased", or it stays whole where it was, its row says why, and
// error.log names it. Never deleted unwritten.
TEST(SecureEraser, AFileIsErasedWithAllItsPassesOrLeftWholeWithARowSayingWhy) {
    const bool root = ::geteuid() == 0;
    // The owner the files are to have: the same 4321 that AsUser turns into when the test starts
    // as root, otherwise whoever runs the test.
    const uid_t user = root ? 4321 : ::geteuid();
    enum class Kind { Ordinary, ReadOnlyOwn, ReadOnlyOthers, ReadOnlyMount, Immutable };
    const struct {
        Kind kind;
        const char* name;
        bool erased;
    } kinds[] = {
        {Kind::Ordinary, "ordinary", true},
        {Kind::ReadOnlyOwn, "read-only, the user's own", true},
        {Kind::ReadOnlyOthers, "read-only, another owner's", false},
        {Kind::ReadOnlyMount, "on a read-only mount", false},
        {Kind::Immutable, "immutable", false},
    };
    const struct {
        std::int16_t stored;
        int passes;
    } levels[] = {{0, 1}, {7, 7}, {20, 20}};
    const std::string contents(3000, 'S');
    for (const auto& kind : kinds) {
        for (const auto& level : levels) {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(level.passes));
            EraseWorld w;
            w.options.NoOverWrites = level.stored;
            fs::create_directories(w.dir.path() / "folder");
            std::string folder = w.Path("folder");
            const std::string path = folder + "/doc.txt";
            WriteFile(path, contents);
            bool mounted = false;
            // A continue in here leaves the switch and goes on with the next level, so a kind that
            // cannot be set up is skipped at each level with a line of its own.
            switch (kind.kind) {
            case Kind::Ordinary:
                break;
            // The mode bars writing, but an owner has the right to change it, so this kind is
            // expected to be erased.
            case Kind::ReadOnlyOwn:
                ::chmod(path.c_str(), 0444);
                break;
            case Kind::ReadOnlyOthers:
                if (!root) {
                    std::cout << "[ SKIPPED ] " << kind.name << ": needs root to give it away\n";
                    continue;
                }
                // The owner is neither root nor 4321, so the user can neither write the file nor
                // change its mode. The folder is the user's, so removing the name would be
                // permitted, and the test shows that the eraser does not fall back on that.
                ASSERT_EQ(::chown(path.c_str(), 4322, 4322), 0);
                ::chmod(path.c_str(), 0444);
                break;
            case Kind::ReadOnlyMount:
                if (!root || ::mount("none", folder.c_str(), "tmpfs", 0, "size=1m") != 0) {
                    std::cout << "[ SKIPPED ] " << kind.name << ": no mount here\n";
                    continue;
                }
                // From here on the folder has to be unmounted again, and the ownership steps
                // further down must leave it alone.
                mounted = true;
                ASSERT_EQ(::chown(folder.c_str(), user, user), 0);
                // The new mount hides the file written before, so it is written again inside. This
                // and the changes of owner have to come before the remount, which refuses them
                // afterwards.
                WriteFile(path, contents);
                ASSERT_EQ(::chown(path.c_str(), user, user), 0);
                if (::mount("none", folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) !=
                    0) {
                    ::umount(folder.c_str());
                    std::cout << "[ SKIPPED ] " << kind.name << ": no read-only remount\n";
                    continue;
                }
                break;
            case Kind::Immutable:
                break;
            }
            // The files were made as root. They are handed over before the eraser runs as the
            // user, so that its rights over them are an owner's.
            if (root) {
                ASSERT_EQ(::chown(w.dir.str().c_str(), user, user), 0);
                if (!mounted) {
                    ASSERT_EQ(::chown(folder.c_str(), user, user), 0);
                }
                // Another owner's file has to keep its owner, and on the read-only mount a change
                // of owner would fail.
                if (kind.kind != Kind::ReadOnlyOthers && !mounted) {
                    ASSERT_EQ(::chown(path.c_str(), user, user), 0);
                }
            }
            // Comes last of the preparations and still as root, because an immutable file takes no
            // new owner.
            if (kind.kind == Kind::Immutable && !SetImmutable(path, true)) {
                std::cout << "[ SKIPPED ] " << kind.name << ": no immutable flag here\n";
                continue;
            }

            // Called on the spot so that AsUser ends with it: root is back before the flag is
            // cleared and the folder unmounted below.
            const std::string report = [&] {
                const AsUser user;
                FileOutcome outcome;
                // Kept outside the fill source so that beforeDelete can compare the file with the
                // digits of the latest pass.
                char a = 0, b = 0;
                w.eraser.SetFillSource([&] {
                    ++outcome.draws;
                    a = static_cast<char>('0' + outcome.draws % 10);
                    b = static_cast<char>('9' - outcome.draws % 10);
                    return std::pair<char, char>{a, b};
                });
                w.eraser.beforeDelete = [&](const std::string& p) {
                    outcome.lastPassBeforeDelete =
                        FirstDifference(ReadFile(p), contents.size(), a, b) == std::string::npos;
                };
                w.eraser.DeleteFile(path, w.options.PassesToWrite());
                // The overload with an error code reports a failed lookup as false instead of
                // throwing out of the lambda.
                std::error_code ec;
                outcome.stillThere = fs::exists(path, ec);
                outcome.untouched = outcome.stillThere && ReadFile(path) == contents;
                // Rows are strung together, so a second row for the same file would also make the
                // comparison fail.
                for (const TaskRow& row : w.taskLog.Rows())
                    outcome.row += row.task + "|" + row.status;
                outcome.logNamesIt = w.Log().find(path) != std::string::npos;
                return outcome.Text();
            }();

            // Starts with everything false and no draws. For a file left in place the draws stay
            // at 0, so not even a first pass may have begun.
            FileOutcome expected;
            if (kind.erased) {
                expected.draws = level.passes;
                expected.lastPassBeforeDelete = true;
                expected.row = path + " Erased|" + w.Stamp();
            } else {
                expected.stillThere = expected.untouched = expected.logNamesIt = true;
                // The system's own words for the three refusals: a read-only file system, an
                // operation barred by the flag, and a lack of rights on the file.
                const std::string why = kind.kind == Kind::ReadOnlyMount ? "Read-only file system"
                                        : kind.kind == Kind::Immutable    ? "Operation not permitted"
                                                                          : "Permission denied";
                expected.row = path + "|Not erased: " + why + "; it is left in place";
            }
            EXPECT_EQ(report, expected.Text());
            // With the flag on, not even root could remove the file, and the temporary folder
            // would stay behind.
            if (kind.kind == Kind::Immutable)
                SetImmutable(path, false);
            if (mounted)
                ::umount(folder.c_str());
        }
    }
}

TEST_F(SecureEraserTest, TheProgramsOwnDigitsAreAsciiDigits) {
    // The digits are drawn at random or by some other rule that the test does not know, so it asks
    // only for their range, over 200 draws.
    for (int i = 0; i < 200; ++i) {
        const auto [a, b] = w.eraser.DrawFillDigits();
        ASSERT_TRUE(a >= '0' && a <= '9') << int(a);
        ASSERT_TRUE(b >= '0' && b <= '9') << int(b);
    }
    w.Plant("digits", std::string(5000, 'x'));
    std::string image;
    w.eraser.beforeDelete = [&](const std::string& p) { image = ReadFile(p); };
    w.eraser.DeleteFile(w.Path("digits"), 1);
    // 5000 bytes are 4 whole blocks and 904 more, so the image has 5 blocks and that tail, 6024
    // bytes. As the planted bytes were letters, one left over would show in the next check.
    ASSERT_EQ(image.size(), 5 * 1024 + 5000 % 1024);
    EXPECT_EQ(image.find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(SecureEraserTest, MissingPathsAndFoldersAreLeftSilently) {
    fs::create_directories(w.dir.path() / "folder");
    w.eraser.DeleteFile(w.Path("nothing-here"), 7);
    // A folder is not a file to erase, so it is passed over just like a missing path: no row, no
    // count, and it stays.
    w.eraser.DeleteFile(w.Path("folder"), 7);
    EXPECT_TRUE(w.taskLog.Rows().empty());
    EXPECT_EQ(w.run.filesDeleted, 0);
    EXPECT_EQ(w.run.bytesFreed, 0);
    EXPECT_TRUE(w.Exists("folder"));
}

TEST_F(SecureEraserTest, StopDuringPassThreeFinishesThatPassAndKeepsTheFile) {
    PinDigits();
    w.Plant("big", std::string(3000, 'x'));
    w.eraser.SetFillSource([this] {
        // The flag goes up when the digits of pass 3 are asked for, before they are written. The
        // full image of '3' and '4' found later was thus written with Stop already set.
        if (++draws == 3)
            w.run.abort = true; // Stop pressed while pass 3 runs
        return std::pair<char, char>{'3', '4'};
    });
    // Stays false only if DeleteFile turns back before it reaches the deletion.
    bool deleting = false;
    w.eraser.beforeDelete = [&](const std::string&) { deleting = true; };
    w.eraser.DeleteFile(w.Path("big"), 7);
    EXPECT_EQ(draws, 3);
    EXPECT_FALSE(deleting);
    // The file that stays has the size of the image, 4024 bytes instead of its 3000.
    ExpectImage(ReadFile(w.dir.path() / "big"), 3000, '3', '4');
    EXPECT_TRUE(w.taskLog.Rows().empty());
    EXPECT_EQ(w.run.filesDeleted, 0) << "a file left by Stop is no file deleted";
    EXPECT_EQ(w.run.bytesFreed, 0);
}

TEST(SecureEraser, AFailedDeletionIsReportedAndTakenOffTheCounters) {
    FakeEraseWorld w;
    w.Plant("held", std::string(100, 'x'));
    // Makes the in-memory file system refuse to delete this one file, which is how the failure
    // gets past the passes.
    w.files.NodeAt(w.Path("held"))->stubborn = true;
    w.eraser.DeleteFile(w.Path("held"), 7);
    // A failed deletion puts the bare path in the task column and the system's reason in the
    // status column, where a success has "Erased" and the time stamp.
    EXPECT_EQ(w.taskLog.Rows(), (std::vector<TaskRow>{{w.Path("held"), "Permission denied"}}));
    EXPECT_EQ(w.run.filesDeleted, 0);
    EXPECT_EQ(w.run.bytesFreed, 0);
    EXPECT_TRUE(w.Exists("held"));
}

TEST_F(SecureEraserTest, LinksGoAsLinksAndTheirTargetsStayWhole) {
    PinDigits();
    // The targets lie in a folder of their own, outside the one being worked on, so a deletion or
    // a write that followed a link would show there.
    TempDir outside;
    WriteFile(outside.path() / "target.txt", "the user's own data");
    fs::create_directories(outside.path() / "folder");
    WriteFile(outside.path() / "folder" / "inner.txt", "more data");
    fs::create_symlink(outside.path() / "target.txt", w.dir.path() / "file-link");
    fs::create_directory_symlink(outside.path() / "folder", w.dir.path() / "folder-link");
    // Its target is never created. A lookup that follows links would call this name missing and
    // leave it.
    fs::create_symlink(w.dir.path() / "gone", w.dir.path() / "dangling");

    for (const char* name : {"file-link", "folder-link", "dangling"})
        w.eraser.DeleteFile(w.Path(name), 7);

    for (const char* name : {"file-link", "folder-link", "dangling"})
        EXPECT_FALSE(w.Exists(name)) << name;
    EXPECT_EQ(ReadFile(outside.path() / "target.txt"), "the user's own data");
    EXPECT_EQ(ReadFile(outside.path() / "folder" / "inner.txt"), "more data");
    EXPECT_EQ(draws, 0) << "nothing was written through a link";
    // Three includes the dangling link, so it was taken as something to delete and not passed over
    // as a missing path.
    EXPECT_EQ(w.run.filesDeleted, 3);
    EXPECT_EQ(w.run.bytesFreed, 0);
}

TEST_F(SecureEraserTest, AFileWithOtherNamesIsNotOverwritten) {
    PinDigits();
    w.Plant("name1", "shared contents");
    // Both names lead to the same bytes, so a pass through name1 would destroy what name2 shows.
    fs::create_hard_link(w.dir.path() / "name1", w.dir.path() / "name2");
    w.eraser.DeleteFile(w.Path("name1"), 7);
    EXPECT_FALSE(w.Exists("name1"));
    EXPECT_EQ(ReadFile(w.dir.path() / "name2"), "shared contents");
    EXPECT_EQ(w.Tasks(), (std::vector<std::string>{w.Path("name1") + " Deleted"}))
        << "its bytes stay under its other name: nothing was erased";
    EXPECT_NE(w.Log().find(w.Path("name1") + ": The file has other names"), std::string::npos);
}

TEST_F(SecureEraserTest, ASpecialFileIsRemovedByNameNeverOpened) {
    // Opening a pipe for writing blocks until somebody reads from it, and here nobody does.
    ASSERT_EQ(::mkfifo(w.Path("pipe").c_str(), 0600), 0);
    w.eraser.DeleteFile(w.Path("pipe"), 7); // would hang if opened for writing
    EXPECT_FALSE(w.Exists("pipe"));
    // A pipe holds no bytes on the disk, so its row may say "Erased" although no pass was made, as
    // with an empty file.
    EXPECT_EQ(w.Tasks(), (std::vector<std::string>{w.Path("pipe") + " Erased"}));
}

TEST_F(SecureEraserTest, YieldsAfterEachPass) {
    PinDigits();
    int yields = 0;
    w.run.processEvents = [&] { ++yields; };
    w.Plant("small", "abc");
    w.eraser.DeleteFile(w.Path("small"), 7);
    // Even three bytes give a yield for each of the seven passes. More are allowed, since waiting
    // for a flush may yield as well.
    EXPECT_GE(yields, 7);
}

// How the passes go down, as a file that records what is done to it sees them, the yields marked
// among its steps. Between two yields at most one piece is written, and at most one waited for;
// what is on its way is bounded; each pass writes every byte of the image once, hands every piece
// to the device and waits for it, then flushes, yielding while the flush is not over, and only
// then does the next pass write.
TEST(SecureEraser, PassesGoDownInBoundedPiecesWithYieldsBetween) {
    using Step = FakeFileSystem::OverwriteStep;
    constexpr std::uint64_t kPiece = SecureEraser::kChunkBlocks * SecureEraser::kBlock;
    // The image is 1024 bytes longer than the file, so these lengths do not fall on the piece
    // boundaries of the image. A file of kPiece - 5 bytes, for instance, needs kPiece + 1019 and
    // spills over into a second piece.
    const std::uint64_t lengths[] = {0, 1000, kPiece - 5, 3 * kPiece + 17, 20 * kPiece};
    for (const std::uint64_t length : lengths) {
        SCOPED_TRACE("length " + std::to_string(length));
        FakeEraseWorld w;
        w.Plant("f", std::string(length, 'x'));
        // Keeps a flush from being over at once, so that there is something to yield for while
        // waiting.
        w.files.flushWaits = 3;
        // Yields go into the same journal as the file's steps, which is what allows the loop below
        // to say what happened between two of them.
        w.run.processEvents = [&] { w.files.overwriteJournal.push_back(Step{Step::Mark}); };
        w.eraser.DeleteFile(w.Path("f"), 3);
        EXPECT_FALSE(w.Exists("f"));

        const std::uint64_t image = (length / 1024 + 1) * 1024 + length % 1024;
        // Running sums, set back at a yield. The peaks below keep their largest values and are
        // compared with the limits once the journal is through.
        std::uint64_t writtenSinceYield = 0;
        std::uint64_t waitedSinceYield = 0;
        std::uint64_t mostWritten = 0;
        std::uint64_t mostWaited = 0;
        std::uint64_t mostOnItsWay = 0;
        std::map<std::uint64_t, std::uint64_t> written; // this pass's pieces: offset, size
        std::map<std::uint64_t, std::uint64_t> started;
        std::map<std::uint64_t, std::uint64_t> waited;
        std::uint64_t onItsWay = 0;
        // True from the start of a flush until it is over. In between neither a write nor a cut is
        // allowed.
        bool flushing = false;
        int yieldsWhileFlushing = 0;
        std::uint64_t lastSize = length;
        int passes = 0;
        for (const Step& step : w.files.overwriteJournal) {
            switch (step.kind) {
            case Step::Mark:
                writtenSinceYield = waitedSinceYield = 0;
                yieldsWhileFlushing += flushing ? 1 : 0;
                break;
            case Step::Write:
                EXPECT_FALSE(flushing) << "pass " << passes + 1 << " began before the one "
                                       << "before it was flushed";
                // The map is keyed by offset and emptied at the end of a pass, so a failed insert
                // means the same place was written twice in one pass.
                EXPECT_TRUE(written.emplace(step.offset, step.size).second)
                    << "pass " << passes + 1 << " writes offset " << step.offset << " twice";
                writtenSinceYield += step.size;
                mostWritten = std::max(mostWritten, writtenSinceYield);
                break;
            case Step::StartFlush:
                EXPECT_EQ(written.count(step.offset), 1u) << "handed over before written";
                started.emplace(step.offset, step.size);
                onItsWay += step.size;
                // Taken right after a piece is handed over, when the amount on its way is at its
                // highest.
                mostOnItsWay = std::max(mostOnItsWay, onItsWay);
                break;
            case Step::WaitFlushed:
                EXPECT_EQ(started.count(step.offset), 1u) << "waited for before handed over";
                waited.emplace(step.offset, step.size);
                onItsWay -= step.size;
                waitedSinceYield += step.size;
                mostWaited = std::max(mostWaited, waitedSinceYield);
                break;
            // A flush closes a pass, so this is where its pieces are added up and then cleared for
            // the next one.
            case Step::BeginFlush: {
                ++passes;
                flushing = true;
                // The pass covered the image once, and all of it was handed over and waited for.
                std::uint64_t covered = 0;
                // The map walks by offset and not by time, so pieces may go down in any order.
                // Each has to start where the one before ended, and the last has to end at the
                // size of the image.
                for (const auto& [offset, size] : written) {
                    EXPECT_EQ(offset, covered) << "pass " << passes << " leaves a gap";
                    covered = offset + size;
                }
                EXPECT_EQ(covered, image) << "pass " << passes;
                // Compares offsets and sizes, so a piece handed over or waited for only in part
                // would not match.
                EXPECT_EQ(started, written) << "pass " << passes;
                EXPECT_EQ(waited, written) << "pass " << passes;
                written.clear();
                started.clear();
                waited.clear();
                break;
            }
            case Step::FlushDone:
                flushing = false;
                break;
            // The offset of this step is the size the file is cut down to.
            case Step::Truncate:
                EXPECT_FALSE(flushing) << "cut down while a flush was not over";
                EXPECT_LE(lastSize - step.offset, SecureEraser::kShrinkStep)
                    << "more given back at once than a step";
                lastSize = step.offset;
                break;
            }
        }
        EXPECT_EQ(lastSize, 0u) << "the file was not cut down to nothing before it went";
        EXPECT_EQ(passes, 3);
        EXPECT_FALSE(flushing) << "the last flush was not waited for";
        // Three passes, each with a flush that is reported unfinished three times, make at least
        // nine yields.
        EXPECT_GE(yieldsWhileFlushing, 3 * 3) << "no yield while a flush was not over";
        // Pieces are cleared when a flush begins, so anything left here was written after the last
        // one.
        EXPECT_TRUE(written.empty()) << "written after the last flush";
        EXPECT_LE(mostWritten, kPiece);
        EXPECT_LE(mostWaited, kPiece);
        // One piece above the window, because the peak includes the piece just handed over on top
        // of those already waiting.
        EXPECT_LE(mostOnItsWay, (SecureEraser::kFlushWindow + 1) * kPiece);
    }
}

// Without passes a large file is still given back a step at a time, with a yield after each
// step, and never written; a small one goes by its name alone, never opened.
TEST(SecureEraser, ALargeFileIsCutDownInStepsBeforeItGoes) {
    using Step = FakeFileSystem::OverwriteStep;
    constexpr std::uint64_t kStep = SecureEraser::kShrinkStep;
    // Each list holds the sizes after the cuts. A file of exactly one step is not cut at all,
    // while one of two steps and 5 bytes goes to kStep + 5, to 5 and then to 0.
    const struct {
        std::uint64_t length;
        std::vector<std::uint64_t> cuts;
    } cases[] = {
        {kStep / 2, {}},
        {kStep, {}},
        {2 * kStep + 5, {kStep + 5, 5, 0}},
    };
    for (const auto& c : cases) {
        FakeEraseWorld w;
        w.Plant("big", std::string(c.length, 'x'));
        w.run.processEvents = [&] { w.files.overwriteJournal.push_back(Step{Step::Mark}); };
        w.eraser.DeleteFile(w.Path("big"), 0);
        EXPECT_FALSE(w.Exists("big")) << c.length;
        std::vector<std::uint64_t> cuts;
        std::size_t at = 0;
        for (const Step& step : w.files.overwriteJournal) {
            // Raised before the step is looked at, so that at is the index of the step after it,
            // where the yield is expected.
            ++at;
            EXPECT_NE(step.kind, Step::Write) << c.length;
            if (step.kind != Step::Truncate)
                continue;
            cuts.push_back(step.offset);
            ASSERT_LT(at, w.files.overwriteJournal.size() + 1);
            EXPECT_TRUE(at < w.files.overwriteJournal.size() &&
                        w.files.overwriteJournal[at].kind == Step::Mark)
                << "no yield after cutting down to " << step.offset;
        }
        EXPECT_EQ(cuts, c.cuts) << c.length;
        // The bytes freed are the full length, whether the file went in one go or in steps.
        EXPECT_EQ(w.run.bytesFreed, static_cast<std::int64_t>(c.length));
        EXPECT_EQ(w.Tasks(), (std::vector<std::string>{w.Path("big") + " Deleted"}))
            << "no pass was asked for";
    }
}

// The name is taken from under the eraser between the passes and the cut: the file it pinned is
// moved away and a stranger put in its place. Neither is cut, and the stranger stays.
TEST(SecureEraser, ALargeFileMovedAwayBeforeItsCutIsLeftWholeAndTheNewcomerAlone) {
    EraseWorld w;
    // More than one step, so that the file would have to be cut before it goes.
    const std::uint64_t length = 2 * SecureEraser::kShrinkStep + 5;
    w.Plant("big", std::string(length, 'x'));
    // A rename moves the same file to another name, so whatever the eraser holds open is now
    // "moved", while the path it was given leads to new bytes.
    w.eraser.beforeDelete = [&](const std::string& path) {
        std::filesystem::rename(path, w.Path("moved"));
        w.Plant("big", "a stranger's bytes");
    };
    w.eraser.DeleteFile(w.Path("big"), 0);
    EXPECT_EQ(std::filesystem::file_size(w.Path("moved")), length);
    EXPECT_EQ(w.Read("big"), "a stranger's bytes");
    // As nothing was deleted, the counters have to stay where they were.
    EXPECT_EQ(w.run.filesDeleted, 0);
    EXPECT_EQ(w.run.bytesFreed, 0);
}

// A preview pins the file as a run would, then writes no pass and yields for none: the file is
// counted, listed and gone from the preview's view, and untouched underneath.
TEST(SecureEraser, APreviewWritesNoPassAndCountsTheFile) {
    FakeFileSystem base;
    base.Put("/m/big.bin", std::string(300000, 'x'));
    PreviewLedger ledger;
    // Lies over base and takes down in the ledger what would be deleted. The eraser and the log
    // are both given this view and never base itself.
    PreviewFileSystem files(base, ledger);
    FakeClock clock;
    FakeLocale locale;
    RunState run;
    TaskLog taskLog;
    DiagnosticLog log{files, clock, locale, "/m/error.log", nullptr};
    SecureEraser eraser{files, run, taskLog, log, clock, locale};
    int draws = 0;
    int yields = 0;
    eraser.SetFillSource([&] {
        ++draws;
        return std::pair<char, char>{'0', '9'};
    });
    run.processEvents = [&] { ++yields; };

    eraser.DeleteFile("/m/big.bin", 20);
    // Twenty passes were asked for, but the digits were not drawn even once.
    EXPECT_EQ(draws, 0);
    EXPECT_EQ(yields, 0);
    // Beyond keeping its bytes, the file underneath must not have been opened at all.
    EXPECT_EQ(base.NodeAt("/m/big.bin")->opens, 0);
    EXPECT_EQ(base.Text("/m/big.bin"), std::string(300000, 'x'));
    EXPECT_FALSE(files.FileExists("/m/big.bin"));
    // The row and the counters read as they would after a real run with passes, so a preview can
    // show what that run would report.
    EXPECT_EQ(taskLog.Rows(),
              (std::vector<TaskRow>{{"/m/big.bin Erased", StatusStamp(clock, locale)}}));
    EXPECT_EQ(run.filesDeleted, 1);
    EXPECT_EQ(run.bytesFreed, 300000);
    // One deletion, one entry, with the path as it was given and the size the file had.
    ASSERT_EQ(ledger.Items().size(), 1u);
    EXPECT_EQ(ledger.Items()[0].kind, PreviewKind::File);
    EXPECT_EQ(ledger.Items()[0].what, "/m/big.bin");
    EXPECT_EQ(ledger.Items()[0].size, std::optional<std::uint64_t>(300000));
}

} // namespace
} // namespace nimbrel::test
