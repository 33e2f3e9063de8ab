/*
 * Exercises LinuxFileSystem on a real temporary tree, first through calls that take whole paths
 * and then through folder handles. The fixture builds a small drive_c with mixed-case names, At()
 * turns a relative name into a full path and Open() gives a handle to a folder. A FileError is
 * true when something failed, so EXPECT_FALSE around a call means that it succeeded. The handle
 * tests swap names, plant links, FIFOs and hard links, and hold locks, to show that an operation
 * reaches the entry it was meant for or is refused. One test runs saves and an eraser of temporary
 * files in two threads.
 */
#include "platform/linux/LinuxFileSystem.h"

#include "platform/linux/PosixLocale.h"
#include "TestHome.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The error numbers the program expects. 53 and 76 are easily confused: ReadAll gives 53 when only
// the last name is missing and 76 when a folder on the way is, while Remove gives 53 for both.
constexpr int kFileNotFound = 53;
constexpr int kPermissionDenied = 70;
constexpr int kAccessError = 75;
constexpr int kPathNotFound = 76;
constexpr int kDiskFull = 61;

// Gives each test a fresh tree of its own, so tests may rename, delete and replace freely without
// affecting one another.
class LinuxFileSystemTest : public ::testing::Test {
protected:
    LinuxFileSystemTest() : m_root(m_tmp / "machine"), m_files(m_locale) {
        // The names mix letter cases on purpose: drive_c, WINDOWS and System32 let the tests tell
        // a path used as written from one matched without case.
        fs::create_directories(m_root + "/drive_c/WINDOWS/System32");
        fs::create_directories(m_root + "/drive_c/Documents and Settings");
        WriteFile(m_root + "/drive_c/WINDOWS/System32/file.txt", "system");
        WriteFile(m_root + "/drive_c/WINDOWS/win.ini", "[windows]\r\n");
    }
    std::string At(const std::string& relative) const { return m_root + "/" + relative; }
    // Returns null when the folder cannot be opened, after recording the failure. Callers
    // therefore assert the pointer before using it.
    std::unique_ptr<IFolder> Open(const std::string& relative) {
        std::unique_ptr<IFolder> folder;
        EXPECT_FALSE(m_files.OpenFolder(At(relative), folder)) << relative;
        return folder;
    }

    // The order of these members matters, since they are built from top to bottom: m_root needs
    // m_tmp, and m_files needs m_locale. Being first, m_tmp is also destroyed last.
    TempDir m_tmp;
    std::string m_root;
    PosixLocale m_locale;
    LinuxFileSystem m_files;
};

// ENOENT becomes 76 here because the errno alone does not say whether the file or a folder above
// it is missing. Where the tests expect 53, the calling operation has to decide that itself.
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
        // Every mapped error must count as a failure when tested as a bool, since the callers rely
        // on nothing else.
        EXPECT_TRUE(static_cast<bool>(error));
    }
}

// Covers how a path is matched one component at a time. For example,
// drive_c/./Windows/../windows//System32 is first reduced to drive_c/windows/System32, and then
// windows is matched to the existing WINDOWS. From the first component without any match, the rest
// is kept as it was asked for.
TEST_F(LinuxFileSystemTest, ResolveNoCaseMatchesMissingPathsComponentByComponent) {
    // Two files whose names differ only in case, so that a request for either must find that very
    // file and not the other spelling.
    WriteFile(At("drive_c/WINDOWS/System32/exact.dat"), "");
    WriteFile(At("drive_c/WINDOWS/System32/EXACT.dat"), "");
    // The capital Ä lies outside ASCII, so matching it with ä needs real case folding and not just
    // the letters A to Z.
    WriteFile(At("drive_c/Documents and Settings/Ärger.txt"), "");
    const struct {
        std::string asked;
        std::string expected;
    } cases[] = {
        // Existing as written: unchanged.
        {At("drive_c/WINDOWS/System32/file.txt"), At("drive_c/WINDOWS/System32/file.txt")},
        {m_root, m_root},
        // Another letter case, at any depth, beyond ASCII too.
        {At("DRIVE_C/windows/SYSTEM32/File.TXT"), At("drive_c/WINDOWS/System32/file.txt")},
        {At("drive_c/documents and settings/äRGER.TXT"),
         At("drive_c/Documents and Settings/Ärger.txt")},
        // Lexically normalised before matching.
        {At("drive_c/./Windows/../windows//System32"), At("drive_c/WINDOWS/System32")},
        // The existing folders of a file not made yet, the rest as written.
        {At("drive_c/windows/system32/New Folder/New.txt"),
         At("drive_c/WINDOWS/System32/New Folder/New.txt")},
        // A folder keeps its trailing separator.
        {At("drive_c/windows/"), At("drive_c/WINDOWS/")},
        // An exact name wins over other spellings of it.
        {At("drive_c/windows/System32/exact.dat"), At("drive_c/WINDOWS/System32/exact.dat")},
        {At("drive_c/windows/System32/EXACT.dat"), At("drive_c/WINDOWS/System32/EXACT.dat")},
        {"/no/such/Folder", "/no/such/Folder"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_files.ResolveNoCase(c.asked), c.expected) << c.asked;
}

// None of the three files is spelt as asked, so a fixed rule must choose. Capitals sort before
// small letters in bytes: D comes before d, and then U before u, which puts DUP.txt first. It is
// neither the first nor the last one created, so creation order cannot give the same answer by
// chance.
TEST_F(LinuxFileSystemTest, ResolveNoCaseTakesTheFirstInByteOrderWhenSeveralSpellingsMatch) {
    WriteFile(At("drive_c/dup.TXT"), "c");
    WriteFile(At("drive_c/DUP.txt"), "a");
    WriteFile(At("drive_c/Dup.txt"), "b");
    EXPECT_EQ(m_files.ResolveNoCase(At("drive_c/dUp.txt")), At("drive_c/DUP.txt"));
}

// Only the explicit call matches without case: every other action takes the path as written, so
// a path the user chose never reaches a differently spelt file.
TEST_F(LinuxFileSystemTest, PathsAreUsedExactlyAsWritten) {
    std::string bytes;
    // The folder is spelt correctly and only the file name is not, so this is a missing file, 53,
    // and not a missing path.
    EXPECT_EQ(m_files.ReadAll(At("drive_c/WINDOWS/WIN.INI"), bytes).number, kFileNotFound);
    EXPECT_FALSE(m_files.FileExists(At("drive_c/windows/win.ini")));
    EXPECT_FALSE(m_files.FolderExists(At("drive_c/windows")));
    EXPECT_EQ(m_files.Inspect(At("drive_c/WINDOWS/System32/FILE.txt")).kind, EntryKind::Missing);
    EXPECT_EQ(m_files.Remove(At("drive_c/WINDOWS/System32/FILE.txt")).number, kFileNotFound);
    // The refused Remove must not have fallen back on the file with the other spelling.
    EXPECT_EQ(ReadFile(At("drive_c/WINDOWS/System32/file.txt")), "system");
    std::unique_ptr<IFolder> folder;
    EXPECT_TRUE(m_files.OpenFolder(At("drive_c/windows"), folder));
}

// A link is neither a file nor a folder here, even when its target exists. Both tests must answer
// false for it, as they do for a missing name.
TEST_F(LinuxFileSystemTest, ExistenceTestsTellFilesFromFoldersAndFollowNoLinks) {
    fs::create_symlink(At("drive_c/WINDOWS/win.ini"), At("drive_c/link.ini"));
    fs::create_directory_symlink(At("drive_c/WINDOWS"), At("drive_c/linkdir"));
    const struct {
        std::string path;
        bool file;
        bool folder;
    } cases[] = {
        {At("drive_c/WINDOWS/win.ini"), true, false}, {At("drive_c/WINDOWS/"), false, true},
        {At("drive_c/WINDOWS"), false, true},         {At("drive_c/missing.ini"), false, false},
        {At("drive_c/missing/x"), false, false},      {At("drive_c/link.ini"), false, false},
        {At("drive_c/linkdir"), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_files.FileExists(c.path), c.file) << c.path;
        EXPECT_EQ(m_files.FolderExists(c.path), c.folder) << c.path;
    }
}

// Success covers both a folder newly made and one that was already there, so callers need not test
// for it first. A missing parent is an error, and no part of the path may be created on the way.
TEST_F(LinuxFileSystemTest, CreateFolderMakesOneLevel) {
    EXPECT_FALSE(m_files.CreateFolder(At("drive_c/WINDOWS/Temp")));
    EXPECT_TRUE(fs::is_directory(At("drive_c/WINDOWS/Temp")));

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
    // The length is given because the text contains a NUL, which would otherwise end it after one
    // byte. The six bytes are a, NUL, b, CR, LF and 0xFF, so any text conversion or early stop
    // would show.
    const std::string binary("a\0b\r\n\xff", 6);
    WriteFile(At("drive_c/binary.dat"), binary);
    // Filled beforehand to show that ReadAll replaces the content of the string and does not
    // append to it.
    std::string bytes = "stale";
    EXPECT_FALSE(m_files.ReadAll(At("drive_c/binary.dat"), bytes));
    EXPECT_EQ(bytes, binary);

    // The third path runs through a file as if it were a folder and counts as a missing path. The
    // fourth names a folder, which exists but cannot be read as a file.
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
        // Refilled for each case, so that the empty result proves that a failed read clears the
        // output and callers cannot mistake old bytes for the file's.
        bytes = "stale";
        EXPECT_EQ(m_files.ReadAll(f.path, bytes).number, f.number) << f.path;
        EXPECT_EQ(bytes, "") << f.path;
    }
}

TEST_F(LinuxFileSystemTest, WriteAtomicReplacesTheFile) {
    EXPECT_FALSE(m_files.WriteAtomic(At("drive_c/WINDOWS/win.ini"), "new"));
    EXPECT_EQ(ReadFile(At("drive_c/WINDOWS/win.ini")), "new");

    // The parent folder must exist already; saving a file does not create it.
    EXPECT_EQ(m_files.WriteAtomic(At("drive_c/missing/new.txt"), "x").number, kPathNotFound);
}

TEST_F(LinuxFileSystemTest, WriteAtomicKeepsTheOwnerAndModeOfTheFileItReplaces) {
    const std::string path = At("drive_c/WINDOWS/win.ini");
    // A mode unlike the usual one for new files, so that a replacement made with default
    // permissions would be noticed.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Only root may give a file to another user: a save by root of a user's file (a prefix
    // cleaned with sudo) must leave it the user's.
    const bool root = ::geteuid() == 0;
    // Without root the file already belongs to the current user, and the test then checks only
    // that nothing changed. The numbers for root need no matching account, since chown takes plain
    // ids.
    const uid_t owner = root ? 4321 : ::geteuid();
    const gid_t group = root ? 4322 : ::getegid();
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
    }
    ASSERT_FALSE(m_files.WriteAtomic(path, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permission bits along with
    // setuid, setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(ReadFile(path), "new");
}

TEST_F(LinuxFileSystemTest, AppendCreatesThenAppends) {
    const std::string path = At("drive_c/WINDOWS/log.txt");
    EXPECT_FALSE(m_files.Append(path, "one\r\n"));
    // Appending nothing must succeed and leave the file as it is.
    EXPECT_FALSE(m_files.Append(path, ""));
    EXPECT_FALSE(m_files.Append(path, "two\r\n"));
    EXPECT_EQ(ReadFile(At("drive_c/WINDOWS/log.txt")), "one\r\ntwo\r\n");

    // The old content stays and the new bytes follow it directly, with no line break put in
    // between.
    EXPECT_FALSE(m_files.Append(At("drive_c/WINDOWS/win.ini"), "more"));
    EXPECT_EQ(ReadFile(At("drive_c/WINDOWS/win.ini")), "[windows]\r\nmore");

    EXPECT_EQ(m_files.Append(At("drive_c/missing/log.txt"), "x").number, kPathNotFound);
    EXPECT_EQ(m_files.Append(At("drive_c/WINDOWS"), "x").number, kAccessError);
}

TEST_F(LinuxFileSystemTest, AppendDoesNotWriteThroughALink) {
    fs::create_symlink(At("drive_c/WINDOWS/win.ini"), At("drive_c/link.ini"));
    // The number is the one ErrnoFileError gives for ELOOP. Creating or changing the target
    // through the link would let a planted link redirect the log.
    EXPECT_EQ(m_files.Append(At("drive_c/link.ini"), "x").number, kAccessError);
    EXPECT_EQ(ReadFile(At("drive_c/WINDOWS/win.ini")), "[windows]\r\n");
}

TEST_F(LinuxFileSystemTest, RemoveDeletesFilesOnly) {
    EXPECT_FALSE(m_files.Remove(At("drive_c/WINDOWS/System32/file.txt")));
    EXPECT_FALSE(fs::exists(At("drive_c/WINDOWS/System32/file.txt")));

    // A link goes, not what it points to.
    fs::create_symlink(At("drive_c/WINDOWS/win.ini"), At("drive_c/link.ini"));
    EXPECT_FALSE(m_files.Remove(At("drive_c/link.ini")));
    EXPECT_FALSE(fs::is_symlink(At("drive_c/link.ini")));
    EXPECT_TRUE(fs::exists(At("drive_c/WINDOWS/win.ini")));

    // The first path was deleted at the start of this test. A missing file, a missing folder and a
    // path below a file all give 53 here, where ReadAll would answer 76 for the last two. A folder
    // is refused with 75 and must remain.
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

TEST_F(LinuxFileSystemTest, AFolderHandleListsItsEntriesAsTheyAreAndListsAgain) {
    fs::create_symlink(At("drive_c/WINDOWS/win.ini"), At("drive_c/WINDOWS/link.ini"));
    const auto folder = Open("drive_c/WINDOWS");
    ASSERT_TRUE(folder);
    // SameEntry compares identity and not the name, which ties the handle to the folder found by
    // its path.
    EXPECT_TRUE(folder->Info().SameEntry(m_files.Inspect(At("drive_c/WINDOWS"))));
    // Listed twice through one handle: the second listing must not start where the first ended.
    for (int round = 0; round < 2; ++round) {
        std::vector<FolderEntry> entries;
        ASSERT_FALSE(folder->List(entries));
        ASSERT_EQ(entries.size(), 3u) << "round " << round;
        // The entries come in byte order, where the capital S sorts before l and w. Callers and
        // this test can rely on that order rather than on the one the file system happens to give.
        EXPECT_EQ(entries[0].name, "System32");
        EXPECT_EQ(entries[0].info.kind, EntryKind::Folder);
        EXPECT_EQ(entries[1].name, "link.ini");
        // The link is described as a link although its target is a file, so a caller walking the
        // tree can decide not to follow it.
        EXPECT_EQ(entries[1].info.kind, EntryKind::Link);
        EXPECT_EQ(entries[2].name, "win.ini");
        EXPECT_EQ(entries[2].info.kind, EntryKind::File);
    }
    const FileInfo ini = folder->Inspect("win.ini");
    // The fixture wrote "[windows]" and a CR LF pair: nine characters and two make 11 bytes.
    EXPECT_EQ(ini.size, 11u);
    // Both lie on one mount, which lets a caller notice when an entry belongs to another file
    // system.
    EXPECT_EQ(ini.mount, folder->Info().mount);
    EXPECT_TRUE(ini.SameEntry(m_files.Inspect(At("drive_c/WINDOWS/win.ini"))));
    EXPECT_EQ(folder->Inspect("missing").kind, EntryKind::Missing);
}

// Two links in drive_c lead out of the tree, one to a folder and one to a file. Opening either
// through the handle must fail and leave the output pointer null.
TEST_F(LinuxFileSystemTest, AFolderHandleReachesOnlyItsOwnEntriesAndNoneThroughALink) {
    TempDir outside;
    WriteFile(outside.path() / "precious.txt", "keep");
    fs::create_directory_symlink(outside.path(), At("drive_c/out"));
    fs::create_symlink(outside.path() / "precious.txt", At("drive_c/precious.txt"));
    const auto drive = Open("drive_c");
    ASSERT_TRUE(drive);

    std::unique_ptr<IFolder> folder;
    EXPECT_TRUE(drive->OpenFolder("out", folder)) << "a link to a folder is not a folder";
    EXPECT_FALSE(folder);
    FileInfo pinned;
    std::unique_ptr<IOverwriteFile> file;
    EXPECT_TRUE(drive->OpenForOverwrite("precious.txt", pinned, file));
    EXPECT_FALSE(file);
    // Names that would reach past the folder are refused outright.
    for (const char* name : {"", ".", "..", "WINDOWS/System32", "out/precious.txt"}) {
        // A name must be a single plain component. WINDOWS/System32 does lie inside the folder,
        // but is refused as well: any component before a slash could be a link, so a caller must
        // open one level at a time.
        EXPECT_TRUE(drive->OpenFolder(name, folder)) << name;
        EXPECT_TRUE(drive->OpenForOverwrite(name, pinned, file)) << name;
        EXPECT_TRUE(drive->Unlink(name, nullptr)) << name;
        EXPECT_TRUE(drive->RemoveFolder(name)) << name;
    }
    EXPECT_EQ(ReadFile(outside.path() / "precious.txt"), "keep");
}

// The handle is opened first; then Docs is renamed and a link to an outside folder takes its name.
// Anything that looked up the path again would now land in the outside folder, while the handle
// must keep listing and deleting in the folder that was opened.
TEST_F(LinuxFileSystemTest, AHandleStaysWithItsFolderWhenTheNameIsSwappedForALink) {
    TempDir outside;
    WriteFile(outside.path() / "precious.txt", "keep");
    WriteFile(At("drive_c/Docs/mine.txt"), "mine");
    const auto docs = Open("drive_c/Docs");
    ASSERT_TRUE(docs);
    fs::rename(At("drive_c/Docs"), At("drive_c/Docs.moved"));
    fs::create_directory_symlink(outside.path(), At("drive_c/Docs"));

    std::vector<FolderEntry> entries;
    ASSERT_FALSE(docs->List(entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "mine.txt");
    // The file disappears from Docs.moved, where the opened folder now lives.
    EXPECT_FALSE(docs->Unlink("mine.txt", nullptr));
    EXPECT_FALSE(fs::exists(At("drive_c/Docs.moved/mine.txt")));
    EXPECT_EQ(ReadFile(outside.path() / "precious.txt"), "keep");

    std::unique_ptr<IFolder> parent;
    // The folder was renamed within drive_c, so its parent is still drive_c.
    ASSERT_FALSE(docs->OpenParent(parent));
    EXPECT_TRUE(parent->Info().SameEntry(m_files.Inspect(At("drive_c"))));
}

// shared.txt has two names, so overwriting it would also destroy what the other name shows; such a
// file is refused. The FIFO has no reader, and a plain open for writing would wait for one.
TEST_F(LinuxFileSystemTest, OnlyARegularFileWithOneNameIsOpenedForOverwriting) {
    WriteFile(At("drive_c/single.txt"), "one");
    WriteFile(At("drive_c/shared.txt"), "two");
    fs::create_hard_link(At("drive_c/shared.txt"), At("drive_c/other-name.txt"));
    ASSERT_EQ(::mkfifo(At("drive_c/pipe").c_str(), 0600), 0);
    const auto drive = Open("drive_c");
    ASSERT_TRUE(drive);
    const struct {
        const char* name;
        bool opened;
    } cases[] = {
        {"single.txt", true}, {"shared.txt", false}, {"pipe", false}, // a FIFO must not hang
        {"WINDOWS", false},   {"missing", false},
    };
    for (const auto& c : cases) {
        FileInfo pinned;
        std::unique_ptr<IOverwriteFile> file;
        EXPECT_EQ(!drive->OpenForOverwrite(c.name, pinned, file), c.opened) << c.name;
        // The output pointer must be set exactly when the call succeeds, so that a caller cannot
        // write through a handle from a failed open.
        EXPECT_EQ(file != nullptr, c.opened) << c.name;
    }
    EXPECT_EQ(ReadFile(At("drive_c/shared.txt")), "two");
}

// Pinned is the identity recorded when the file was opened. Writes follow the open file whatever
// happens to its name, and Unlink compares the name's present entry with pinned before it removes
// anything.
TEST_F(LinuxFileSystemTest, APinnedFileIsWrittenAndRemovedOnlyAsItself) {
    WriteFile(At("drive_c/doc.txt"), "secret");
    const auto drive = Open("drive_c");
    ASSERT_TRUE(drive);
    FileInfo pinned;
    std::unique_ptr<IOverwriteFile> file;
    ASSERT_FALSE(drive->OpenForOverwrite("doc.txt", pinned, file));
    EXPECT_TRUE(pinned.SameEntry(drive->Inspect("doc.txt")));

    // Another file takes the name: the writes still go to the pinned one, and the name is not
    // removed, since it no longer stands for what was erased.
    fs::rename(At("drive_c/doc.txt"), At("drive_c/doc.moved"));
    WriteFile(At("drive_c/doc.txt"), "someone else's");
    EXPECT_FALSE(file->WriteAt(0, "XXXXXX", 6));
    // Writes past the end of the six-byte file, which leaves bytes 6 and 7 as a gap that reads as
    // zeros. The result is six X, two NULs and a Y, nine bytes in all.
    EXPECT_FALSE(file->WriteAt(8, "Y", 1));
    file->BeginFlush();
    // Starts out as an error, so the check after the loop passes only if FlushDone really stored a
    // success in it.
    FileError flushed{1, "not over"};
    // The flush goes on in the background, and FlushDone answers false until it is over; the
    // result may be read only after it has answered true.
    while (!file->FlushDone(100, flushed)) {
    }
    EXPECT_FALSE(flushed);
    EXPECT_FALSE(file->Close());
    EXPECT_EQ(ReadFile(At("drive_c/doc.moved")), std::string("XXXXXX\0\0Y", 9));
    const FileError refused = drive->Unlink("doc.txt", &pinned);
    EXPECT_EQ(refused.number, kAccessError);
    EXPECT_EQ(ReadFile(At("drive_c/doc.txt")), "someone else's");

    // The same pinned identity is accepted under the new name, because that name now stands for
    // the file that was written.
    EXPECT_FALSE(drive->Unlink("doc.moved", &pinned));
    EXPECT_FALSE(fs::exists(At("drive_c/doc.moved")));
    EXPECT_EQ(drive->Unlink("doc.moved", &pinned).number, kFileNotFound);
    EXPECT_EQ(drive->Unlink("doc.moved", nullptr).number, kFileNotFound);
}

// LockFile must not wait in any of these cases: not for the holder of held.txt, nor for a partner
// at the other end of the FIFO. It must also refuse a name whose entry is no longer the one the
// caller inspected.
TEST_F(LinuxFileSystemTest, LockFileTakesOnlyAnUnlockedRegularFileStillUnderItsName) {
    WriteFile(At("drive_c/free.txt"), "free");
    WriteFile(At("drive_c/held.txt"), "held");
    WriteFile(At("drive_c/renamed.txt"), "renamed");
    fs::create_symlink(At("drive_c/free.txt"), At("drive_c/link"));
    ASSERT_EQ(::mkfifo(At("drive_c/pipe").c_str(), 0600), 0);
    // A flock belongs to the opening and not to the process, so a second open of the same file
    // conflicts with it even within this one test.
    const int other = ::open(At("drive_c/held.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0); // as a save in progress holds its file
    const auto drive = Open("drive_c");
    ASSERT_TRUE(drive);
    // Recorded before the rename, so it describes the file that will be called gone.txt while the
    // name renamed.txt goes to a new file.
    const FileInfo renamedBefore = drive->Inspect("renamed.txt");
    fs::rename(At("drive_c/renamed.txt"), At("drive_c/gone.txt"));
    WriteFile(At("drive_c/renamed.txt"), "another file");

    const struct {
        const char* name;
        FileInfo expected;
        bool locked;
    } cases[] = {
        {"free.txt", drive->Inspect("free.txt"), true},
        {"held.txt", drive->Inspect("held.txt"), false},
        {"renamed.txt", renamedBefore, false}, // the name stands for another file now
        {"link", drive->Inspect("link"), false},
        {"pipe", drive->Inspect("pipe"), false}, // a FIFO must not hang
        {"WINDOWS", drive->Inspect("WINDOWS"), false},
        {"missing", FileInfo{}, false},
        {"../drive_c/free.txt", drive->Inspect("free.txt"), false},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so a lock that was taken is released before the next case.
        std::unique_ptr<IFileLock> lock;
        EXPECT_EQ(!drive->LockFile(c.name, c.expected, lock), c.locked) << c.name;
        EXPECT_EQ(lock != nullptr, c.locked) << c.name;
    }

    // The lock is exclusive while it lives, and gone with it.
    std::unique_ptr<IFileLock> lock;
    // Takes a lock that outlives the call, so that a second descriptor can test it from outside.
    ASSERT_FALSE(drive->LockFile("free.txt", drive->Inspect("free.txt"), lock));
    const int probe = ::open(At("drive_c/free.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    // With LOCK_NB the attempt fails at once instead of waiting for a lock that this same thread
    // holds.
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    lock.reset();
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
    ::close(other);
    EXPECT_EQ(ReadFile(At("drive_c/free.txt")), "free");
}

// Start-up erases the temporary files killed saves left, taking each under LockFile first; a save
// in progress beside it must neither lose its file nor have the saved file taken for one.
TEST_F(LinuxFileSystemTest, SavesHoldTheirTemporaryFileAgainstStartUpsErasing) {
    // The main thread saves one file 200 times while the sweeper keeps trying to erase temporary
    // files beside it. The sweeper may win a file that has just been made and not yet locked, but
    // no save may fail for it and the saved file must not vanish.
    const std::string folder = At("drive_c/WINDOWS");
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    std::thread sweeper([&] {
        while (!done) {
            std::unique_ptr<IFolder> handle;
            std::vector<FolderEntry> entries;
            // Either error just starts another round; the sweeper keeps no state between rounds.
            if (m_files.OpenFolder(folder, handle) || handle->List(entries))
                continue;
            for (const FolderEntry& entry : entries) {
                // Only the temporary names of saves to win.ini are tried; win.ini itself does not
                // start with this prefix.
                if (entry.name.rfind(".win.ini.save-", 0) != 0)
                    continue;
                const FileInfo info = handle->Inspect(entry.name);
                std::unique_ptr<IFileLock> lock;
                // The same info goes to both calls, so the file that is locked and the file that
                // is unlinked must both be the one inspected. Unlink runs only after the lock was
                // obtained, and the lock lives until the end of this step.
                if (!handle->LockFile(entry.name, info, lock) && !handle->Unlink(entry.name, &info))
                    ++taken;
            }
        }
    });
    // Plain variables are enough here, since only the main thread uses them; done and taken are
    // shared with the sweeper and are therefore atomic.
    int failed = 0;
    std::string wrong;
    for (int i = 0; i < 200; ++i) {
        const std::string text = "[windows]\r\nsave=" + std::to_string(i) + "\r\n";
        // A save that reports success is read back at once, and any difference is kept for the
        // check after the loop.
        if (m_files.WriteAtomic(folder + "/win.ini", text))
            ++failed;
        else if (const std::string now = ReadFile(folder + "/win.ini"); now != text)
            wrong = now;
    }
    // Must be set before join, because the sweeper's loop ends on nothing else.
    done = true;
    sweeper.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(wrong, "");
    EXPECT_EQ(ReadFile(folder + "/win.ini"), "[windows]\r\nsave=199\r\n");
    // Only files made and not yet locked can have been taken; their saves went on under new names.
    RecordProperty("taken", taken.load());
}

TEST_F(LinuxFileSystemTest, RemoveFolderTakesOnlyAnEmptyFolder) {
    fs::create_directories(At("drive_c/empty"));
    const auto drive = Open("drive_c");
    ASSERT_TRUE(drive);
    // A folder with content is refused rather than emptied, so a caller has to delete the entries
    // first.
    EXPECT_TRUE(drive->RemoveFolder("WINDOWS"));
    EXPECT_TRUE(fs::exists(At("drive_c/WINDOWS/win.ini")));
    EXPECT_FALSE(drive->RemoveFolder("empty"));
    EXPECT_FALSE(fs::exists(At("drive_c/empty")));
}

} // namespace
} // namespace nimbrel
