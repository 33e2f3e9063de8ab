#include "platform/linux/LinuxFileSystem.h"

#include "TestHome.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr int kFileNotFound = 53;
constexpr int kPermissionDenied = 70;
constexpr int kAccessError = 75;
constexpr int kPathNotFound = 76;
constexpr int kDiskFull = 61;

class LinuxFileSystemTest : public ::testing::Test {
protected:
    LinuxFileSystemTest() : m_root(m_tmp / "machine"), m_files(m_root) {
        fs::create_directories(m_root + "/drive_c/WINDOWS/System32");
        fs::create_directories(m_root + "/drive_c/Documents and Settings");
        WriteFile(m_root + "/drive_c/WINDOWS/System32/file.txt", "system");
        WriteFile(m_root + "/drive_c/WINDOWS/win.ini", "[windows]\r\n");
    }
    std::string At(const std::string& relative) const { return m_root + "/" + relative; }

    TempDir m_tmp;
    std::string m_root;
    LinuxFileSystem m_files;
};

TEST(ErrnoFileError, MapsHostErrorsToTheProgramsNumbersWithTheHostsText) {
    const struct {
        int err;
        int number;
    } cases[] = {{ENOENT, kPathNotFound},     {ENOTDIR, kPathNotFound},
                 {EACCES, kPermissionDenied}, {EPERM, kPermissionDenied},
                 {EROFS, kPermissionDenied},  {ENOSPC, kDiskFull},
                 {EDQUOT, kDiskFull},         {EISDIR, kAccessError},
                 {ELOOP, kAccessError},       {EIO, kAccessError}};
    for (const auto& c : cases) {
        const FileError error = ErrnoFileError(c.err);
        EXPECT_EQ(error.number, c.number) << std::strerror(c.err);
        EXPECT_EQ(error.description, std::strerror(c.err));
        EXPECT_TRUE(static_cast<bool>(error));
    }
}

TEST_F(LinuxFileSystemTest, ResolveMatchesMissingPathsWithoutRegardToCase) {
    WriteFile(At("drive_c/WINDOWS/System32/exact.dat"), "");
    WriteFile(At("drive_c/WINDOWS/System32/EXACT.dat"), "");
    const struct {
        std::string asked;
        std::string expected;
    } cases[] = {
        // Existing as written: unchanged.
        {At("drive_c/WINDOWS/System32/file.txt"), At("drive_c/WINDOWS/System32/file.txt")},
        {At("drive_c/WINDOWS"), At("drive_c/WINDOWS")},
        {m_root, m_root},
        // Another letter case, at any depth.
        {At("DRIVE_C/windows/SYSTEM32/File.TXT"), At("drive_c/WINDOWS/System32/file.txt")},
        {At("drive_c/windows/WIN.INI"), At("drive_c/WINDOWS/win.ini")},
        // Lexically normalised before matching.
        {At("drive_c/./Windows/../windows//System32"), At("drive_c/WINDOWS/System32")},
        // The existing folders of a file not made yet, the rest as written.
        {At("drive_c/windows/system32/New Folder/New.txt"),
         At("drive_c/WINDOWS/System32/New Folder/New.txt")},
        {At("drive_c/documents AND settings/Bob/x"), At("drive_c/Documents and Settings/Bob/x")},
        // A folder keeps its trailing separator.
        {At("drive_c/windows/"), At("drive_c/WINDOWS/")},
        // An exact name wins over other spellings of it.
        {At("drive_c/windows/System32/exact.dat"), At("drive_c/WINDOWS/System32/exact.dat")},
        {At("drive_c/windows/System32/EXACT.dat"), At("drive_c/WINDOWS/System32/EXACT.dat")},
        // Outside the machine folder nothing is matched, even a name sharing its prefix.
        {m_tmp / "MACHINE/drive_c", m_tmp / "MACHINE/drive_c"},
        {m_root + "2/drive_c/windows", m_root + "2/drive_c/windows"},
        {"/no/such/Folder", "/no/such/Folder"},
        {At("../other/DRIVE_C"), At("../other/DRIVE_C")},
        {At("../machine/DRIVE_C"), At("drive_c")},
        {"relative/Path", "relative/Path"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_files.Resolve(c.asked), c.expected) << c.asked;
}

TEST_F(LinuxFileSystemTest, ResolveTakesTheFirstInByteOrderWhenSeveralSpellingsMatch) {
    WriteFile(At("drive_c/dup.TXT"), "c");
    WriteFile(At("drive_c/DUP.txt"), "a");
    WriteFile(At("drive_c/Dup.txt"), "b");
    EXPECT_EQ(m_files.Resolve(At("drive_c/dUp.txt")), At("drive_c/DUP.txt"));
    std::string bytes;
    ASSERT_FALSE(m_files.ReadAll(At("drive_c/duP.Txt"), bytes));
    EXPECT_EQ(bytes, "a");
}

TEST_F(LinuxFileSystemTest, ExistenceTestsTellFilesFromFoldersAndFollowNoLinks) {
    fs::create_symlink(At("drive_c/WINDOWS/win.ini"), At("drive_c/link.ini"));
    fs::create_directory_symlink(At("drive_c/WINDOWS"), At("drive_c/linkdir"));
    const struct {
        std::string path;
        bool file;
        bool folder;
    } cases[] = {
        {At("drive_c/WINDOWS/win.ini"), true, false}, {At("drive_c/windows/WIN.INI"), true, false},
        {At("drive_c/WINDOWS"), false, true},         {At("Drive_C/Windows/"), false, true},
        {At("drive_c/missing.ini"), false, false},    {At("drive_c/missing/x"), false, false},
        {At("drive_c/link.ini"), false, false},       {At("drive_c/linkdir"), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_files.FileExists(c.path), c.file) << c.path;
        EXPECT_EQ(m_files.FolderExists(c.path), c.folder) << c.path;
    }
}

TEST_F(LinuxFileSystemTest, CreateFolderMakesOneLevel) {
    EXPECT_FALSE(m_files.CreateFolder(At("drive_c/windows/Temp")));
    EXPECT_TRUE(fs::is_directory(At("drive_c/WINDOWS/Temp")));
    EXPECT_FALSE(fs::exists(At("drive_c/windows")));

    // An existing folder is no failure.
    EXPECT_FALSE(m_files.CreateFolder(At("drive_c/WINDOWS/Temp")));

    const FileError noParent = m_files.CreateFolder(At("drive_c/No Parent/Child"));
    EXPECT_EQ(noParent.number, kPathNotFound);
    EXPECT_FALSE(noParent.description.empty());
    EXPECT_FALSE(fs::exists(At("drive_c/No Parent")));

    // A file already holds the name.
    EXPECT_EQ(m_files.CreateFolder(At("drive_c/WINDOWS/win.ini")).number, kAccessError);
}

TEST_F(LinuxFileSystemTest, ReadAllGivesTheBytesOrTheRightError) {
    const std::string binary("a\0b\r\n\xff", 6);
    WriteFile(At("drive_c/binary.dat"), binary);
    std::string bytes = "stale";
    EXPECT_FALSE(m_files.ReadAll(At("drive_c/BINARY.DAT"), bytes));
    EXPECT_EQ(bytes, binary);

    const struct {
        std::string path;
        int number;
    } failures[] = {
        {At("drive_c/missing.txt"), kFileNotFound},
        {At("drive_c/missing/file.txt"), kPathNotFound},
        {At("drive_c/WINDOWS/win.ini/below"), kPathNotFound},
        {At("drive_c/WINDOWS"), kAccessError},
    };
    for (const auto& f : failures) {
        bytes = "stale";
        EXPECT_EQ(m_files.ReadAll(f.path, bytes).number, f.number) << f.path;
        EXPECT_EQ(bytes, "") << f.path;
    }
}

TEST_F(LinuxFileSystemTest, WriteAtomicReplacesTheFileFoundWithoutRegardToCase) {
    EXPECT_FALSE(m_files.WriteAtomic(At("drive_c/Windows/WIN.ini"), "new"));
    EXPECT_EQ(ReadFile(At("drive_c/WINDOWS/win.ini")), "new");
    EXPECT_FALSE(fs::exists(At("drive_c/Windows")));

    EXPECT_EQ(m_files.WriteAtomic(At("drive_c/missing/new.txt"), "x").number, kPathNotFound);
}

TEST_F(LinuxFileSystemTest, AppendCreatesThenAppends) {
    const std::string path = At("drive_c/windows/log.txt");
    EXPECT_FALSE(m_files.Append(path, "one\r\n"));
    EXPECT_FALSE(m_files.Append(path, ""));
    EXPECT_FALSE(m_files.Append(path, "two\r\n"));
    EXPECT_EQ(ReadFile(At("drive_c/WINDOWS/log.txt")), "one\r\ntwo\r\n");

    EXPECT_FALSE(m_files.Append(At("drive_c/WINDOWS/WIN.INI"), "more"));
    EXPECT_EQ(ReadFile(At("drive_c/WINDOWS/win.ini")), "[windows]\r\nmore");

    EXPECT_EQ(m_files.Append(At("drive_c/missing/log.txt"), "x").number, kPathNotFound);
    EXPECT_EQ(m_files.Append(At("drive_c/WINDOWS"), "x").number, kAccessError);
}

TEST_F(LinuxFileSystemTest, AppendDoesNotWriteThroughALink) {
    fs::create_symlink(At("drive_c/WINDOWS/win.ini"), At("drive_c/link.ini"));
    EXPECT_EQ(m_files.Append(At("drive_c/link.ini"), "x").number, kAccessError);
    EXPECT_EQ(ReadFile(At("drive_c/WINDOWS/win.ini")), "[windows]\r\n");
}

TEST_F(LinuxFileSystemTest, RemoveDeletesFilesOnly) {
    EXPECT_FALSE(m_files.Remove(At("drive_c/windows/system32/FILE.txt")));
    EXPECT_FALSE(fs::exists(At("drive_c/WINDOWS/System32/file.txt")));

    // A link goes, not what it points to.
    fs::create_symlink(At("drive_c/WINDOWS/win.ini"), At("drive_c/link.ini"));
    EXPECT_FALSE(m_files.Remove(At("drive_c/link.ini")));
    EXPECT_FALSE(fs::is_symlink(At("drive_c/link.ini")));
    EXPECT_TRUE(fs::exists(At("drive_c/WINDOWS/win.ini")));

    const struct {
        std::string path;
        int number;
    } failures[] = {
        {At("drive_c/WINDOWS/System32/file.txt"), kFileNotFound},
        {At("drive_c/missing/file.txt"), kFileNotFound},
        {At("drive_c/WINDOWS/win.ini/below"), kFileNotFound},
        {At("drive_c/WINDOWS/System32"), kAccessError},
    };
    for (const auto& f : failures) {
        const FileError error = m_files.Remove(f.path);
        EXPECT_EQ(error.number, f.number) << f.path;
        EXPECT_FALSE(error.description.empty()) << f.path;
    }
    EXPECT_TRUE(fs::is_directory(At("drive_c/WINDOWS/System32")));
}

} // namespace
} // namespace nimbrel
