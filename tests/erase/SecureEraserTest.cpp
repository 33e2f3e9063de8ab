#include "EraseWorld.h"
#include "platform/PreviewFileSystem.h"
#include "platform/PreviewLedger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;

class SecureEraserTest : public ::testing::Test {
protected:
    // Pins the digits: pass p fills with A = '0' + p % 10 and B = '9' - p % 10.
    void PinDigits() {
        w.eraser.SetFillSource([this] {
            ++draws;
            return std::pair<char, char>{static_cast<char>('0' + draws % 10),
                                         static_cast<char>('9' - draws % 10)};
        });
    }
    EraseWorld w;
    int draws = 0;
};

// Checks the image a pass with digits a, b leaves of a file that was `length` bytes long.
void ExpectImage(const std::string& image, std::size_t length, char a, char b) {
    const std::size_t blocks = length / 1024 + 1;
    const std::size_t tail = length % 1024;
    ASSERT_EQ(image.size(), blocks * 1024 + tail) << "length " << length;
    for (std::size_t i = 0; i < image.size(); ++i) {
        const std::size_t block = i / 1024;
        const char expected = block >= blocks ? a : (block % 2 == 0 ? a : b);
        if (image[i] != expected) {
            FAIL() << "length " << length << ": byte " << i << " is '" << image[i] << "', not '"
                   << expected << "'";
        }
    }
}

TEST_F(SecureEraserTest, FileImageBeforeDeletionAndTheRowAfter) {
    PinDigits();
    // Sizes around the block and chunk boundaries, with and without a tail.
    const std::size_t lengths[] = {0, 1, 1023, 1024, 2048, 3000, 1024 * 1024 * 2 + 1024 * 3 + 17};
    std::int64_t expectedBytes = 0;
    for (const std::size_t length : lengths) {
        const std::string path = w.Path("f" + std::to_string(length));
        w.Plant("f" + std::to_string(length), std::string(length, 'x'));
        std::string image;
        w.eraser.beforeDelete = [&](const std::string& p) { image = ReadFile(p); };
        draws = 0;
        w.eraser.DeleteFile(path, 7);
        EXPECT_EQ(draws, 7);
        ExpectImage(image, length, static_cast<char>('0' + 7), static_cast<char>('9' - 7));
        EXPECT_FALSE(fs::exists(path));
        expectedBytes += static_cast<std::int64_t>(length);
        EXPECT_EQ(w.taskLog.Rows().back(), (TaskRow{path + " Erased", w.Stamp()}));
    }
    EXPECT_EQ(w.run.filesDeleted, 7);
    EXPECT_EQ(w.run.bytesFreed, expectedBytes);
}

TEST_F(SecureEraserTest, NoPassesDeletesWithoutWriting) {
    PinDigits();
    w.Plant("plain.txt", "keep these bytes");
    std::string image;
    w.eraser.beforeDelete = [&](const std::string& p) { image = ReadFile(p); };
    w.eraser.DeleteFile(w.Path("plain.txt"), 0);
    EXPECT_EQ(image, "keep these bytes");
    EXPECT_EQ(draws, 0);
    EXPECT_FALSE(w.Exists("plain.txt"));
    EXPECT_EQ(w.Tasks(), (std::vector<std::string>{w.Path("plain.txt") + " Erased"}));
}

TEST_F(SecureEraserTest, TheProgramsOwnDigitsAreAsciiDigits) {
    for (int i = 0; i < 200; ++i) {
        const auto [a, b] = w.eraser.DrawFillDigits();
        ASSERT_TRUE(a >= '0' && a <= '9') << int(a);
        ASSERT_TRUE(b >= '0' && b <= '9') << int(b);
    }
    w.Plant("digits", std::string(5000, 'x'));
    std::string image;
    w.eraser.beforeDelete = [&](const std::string& p) { image = ReadFile(p); };
    w.eraser.DeleteFile(w.Path("digits"), 1);
    ASSERT_EQ(image.size(), 5 * 1024 + 5000 % 1024);
    EXPECT_EQ(image.find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(SecureEraserTest, MissingPathsAndFoldersAreLeftSilently) {
    fs::create_directories(w.dir.path() / "folder");
    w.eraser.DeleteFile(w.Path("nothing-here"), 7);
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
        if (++draws == 3)
            w.run.abort = true; // Stop pressed while pass 3 runs
        return std::pair<char, char>{'3', '4'};
    });
    bool deleting = false;
    w.eraser.beforeDelete = [&](const std::string&) { deleting = true; };
    w.eraser.DeleteFile(w.Path("big"), 7);
    EXPECT_EQ(draws, 3);
    EXPECT_FALSE(deleting);
    ExpectImage(ReadFile(w.dir.path() / "big"), 3000, '3', '4');
    EXPECT_TRUE(w.taskLog.Rows().empty());
    EXPECT_EQ(w.run.filesDeleted, 1) << "still counted";
    EXPECT_EQ(w.run.bytesFreed, 3000);
}

TEST(SecureEraser, AFailedDeletionIsReportedAndTakenOffTheCounters) {
    FakeEraseWorld w;
    w.Plant("held", std::string(100, 'x'));
    w.files.NodeAt(w.Path("held"))->stubborn = true;
    w.eraser.DeleteFile(w.Path("held"), 7);
    EXPECT_EQ(w.taskLog.Rows(), (std::vector<TaskRow>{{w.Path("held"), "Permission denied"}}));
    EXPECT_EQ(w.run.filesDeleted, 0);
    EXPECT_EQ(w.run.bytesFreed, 0);
    EXPECT_TRUE(w.Exists("held"));
}

TEST_F(SecureEraserTest, LinksGoAsLinksAndTheirTargetsStayWhole) {
    PinDigits();
    TempDir outside;
    WriteFile(outside.path() / "target.txt", "the user's own data");
    fs::create_directories(outside.path() / "folder");
    WriteFile(outside.path() / "folder" / "inner.txt", "more data");
    fs::create_symlink(outside.path() / "target.txt", w.dir.path() / "file-link");
    fs::create_directory_symlink(outside.path() / "folder", w.dir.path() / "folder-link");
    fs::create_symlink(w.dir.path() / "gone", w.dir.path() / "dangling");

    for (const char* name : {"file-link", "folder-link", "dangling"})
        w.eraser.DeleteFile(w.Path(name), 7);

    for (const char* name : {"file-link", "folder-link", "dangling"})
        EXPECT_FALSE(w.Exists(name)) << name;
    EXPECT_EQ(ReadFile(outside.path() / "target.txt"), "the user's own data");
    EXPECT_EQ(ReadFile(outside.path() / "folder" / "inner.txt"), "more data");
    EXPECT_EQ(draws, 0) << "nothing was written through a link";
    EXPECT_EQ(w.run.filesDeleted, 3);
    EXPECT_EQ(w.run.bytesFreed, 0);
}

TEST_F(SecureEraserTest, AFileWithOtherNamesIsNotOverwritten) {
    PinDigits();
    w.Plant("name1", "shared contents");
    fs::create_hard_link(w.dir.path() / "name1", w.dir.path() / "name2");
    w.eraser.DeleteFile(w.Path("name1"), 7);
    EXPECT_FALSE(w.Exists("name1"));
    EXPECT_EQ(ReadFile(w.dir.path() / "name2"), "shared contents");
    EXPECT_EQ(w.Tasks(), (std::vector<std::string>{w.Path("name1") + " Erased"}));
    EXPECT_NE(ReadFile(w.dir.path() / "error.log").find("other names"), std::string::npos);
}

TEST_F(SecureEraserTest, ASpecialFileIsRemovedByNameNeverOpened) {
    ASSERT_EQ(::mkfifo(w.Path("pipe").c_str(), 0600), 0);
    w.eraser.DeleteFile(w.Path("pipe"), 7); // would hang if opened for writing
    EXPECT_FALSE(w.Exists("pipe"));
    EXPECT_EQ(w.Tasks(), (std::vector<std::string>{w.Path("pipe") + " Erased"}));
}

TEST_F(SecureEraserTest, YieldsAfterEachPass) {
    PinDigits();
    int yields = 0;
    w.run.processEvents = [&] { ++yields; };
    w.Plant("small", "abc");
    w.eraser.DeleteFile(w.Path("small"), 7);
    EXPECT_GE(yields, 7);
}

// A preview pins the file as a run would, then writes no pass and yields for none: the file is
// counted, listed and gone from the preview's view, and untouched underneath.
TEST(SecureEraser, APreviewWritesNoPassAndCountsTheFile) {
    FakeFileSystem base;
    base.Put("/m/big.bin", std::string(300000, 'x'));
    PreviewLedger ledger;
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
    EXPECT_EQ(draws, 0);
    EXPECT_EQ(yields, 0);
    EXPECT_EQ(base.NodeAt("/m/big.bin")->opens, 0);
    EXPECT_EQ(base.Text("/m/big.bin"), std::string(300000, 'x'));
    EXPECT_FALSE(files.FileExists("/m/big.bin"));
    EXPECT_EQ(taskLog.Rows(),
              (std::vector<TaskRow>{{"/m/big.bin Erased", StatusStamp(clock, locale)}}));
    EXPECT_EQ(run.filesDeleted, 1);
    EXPECT_EQ(run.bytesFreed, 300000);
    ASSERT_EQ(ledger.Items().size(), 1u);
    EXPECT_EQ(ledger.Items()[0].kind, PreviewKind::File);
    EXPECT_EQ(ledger.Items()[0].what, "/m/big.bin");
    EXPECT_EQ(ledger.Items()[0].size, std::optional<std::uint64_t>(300000));
}

} // namespace
} // namespace nimbrel::test
