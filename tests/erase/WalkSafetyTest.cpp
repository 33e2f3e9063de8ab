// The erasers tried as an attacker and an unlucky user would try them: folders swapped for links
// while a walk yields, mounts below a listed folder, a file replaced while it is overwritten, trees
// deeper than any path, paths that are gone, and the faults a device can show. Whatever happens,
// nothing outside what the user chose is written or removed.

#include "EraseWorld.h"
#include "folders/FolderWalk.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;

// Files outside every erased folder, with the names the walks will meet inside, so that a walk led
// outside would find something to erase.
struct Outside {
    explicit Outside(int count) {
        for (int i = 0; i < count; ++i)
            WriteFile(dir.path() / Name(i), "outside file " + std::to_string(i));
    }
    static std::string Name(int i) { return "f" + std::to_string(i) + ".txt"; }
    // Every file still there, byte for byte.
    void ExpectWhole(int count) const {
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(ReadFile(dir.path() / Name(i)), "outside file " + std::to_string(i)) << i;
        ASSERT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                  count);
    }
    TempDir dir;
};

template <class W> void PlantFiles(W& w, const std::string& folder, int count) {
    for (int i = 0; i < count; ++i)
        w.Plant(folder + "/" + Outside::Name(i), std::string(1500, 'u'));
}

// A folder swapped for a link to an outside folder at a yield, while the walk is inside it: the
// walk goes on in the folder it opened and never reaches what the link points at.
TEST(WalkSafety, AFolderSwappedForALinkAtAYieldLeadsTheWalkNowhere) {
    EraseWorld w;
    const Outside outside(10);
    PlantFiles(w, "Docs/Sub", 10);
    w.Plant("Docs/top.txt", "t");
    w.lstDirs.AddItem(w.Path("Docs") + "/");
    w.options.NoOverWrites = 7;
    bool swapped = false;
    w.run.processEvents = [&] {
        if (!swapped) {
            swapped = true;
            fs::rename(w.Path("Docs/Sub"), w.Path("Docs/Sub.moved"));
            fs::create_directory_symlink(outside.dir.path(), w.Path("Docs/Sub"));
        }
    };
    w.set.EraseFolderList();
    ASSERT_TRUE(swapped);
    outside.ExpectWhole(10);
    // The files the walk was in were erased all the same, where they went.
    EXPECT_TRUE(fs::is_empty(w.Path("Docs/Sub.moved")));
    EXPECT_FALSE(w.Exists("Docs/top.txt"));
    EXPECT_EQ(w.run.filesDeleted, 10 + 1 + 1) << "the ten, top.txt, and the planted link itself";
}

// Each folder is listed once, before its subfolders are walked: a subfolder swapped for a link to
// an outside folder after that listing (here while the walk erases the subfolder before it) is
// never entered, and its name goes as the link it now is, with the folder's files. What the
// listing did not see (the folder moved aside) stays, and so does the folder holding it.
TEST(WalkSafety, AFolderSwappedForALinkAfterItsFolderWasListedIsRemovedAsALink) {
    EraseWorld w;
    const Outside outside(10);
    w.Plant("Docs/A/a.txt", "a");
    PlantFiles(w, "Docs/B", 10);
    w.Plant("Docs/top.txt", "t");
    w.lstDirs.AddItem(w.Path("Docs"));
    w.options.NoOverWrites = 7;
    bool swapped = false;
    w.run.processEvents = [&] {
        if (!swapped) { // the first yield: Docs/A's file, before Docs/B is reached
            swapped = true;
            fs::rename(w.Path("Docs/B"), w.Path("Docs/B.moved"));
            fs::create_directory_symlink(outside.dir.path(), w.Path("Docs/B"));
        }
    };
    w.set.EraseFolderList();
    ASSERT_TRUE(swapped);
    outside.ExpectWhole(10);
    EXPECT_FALSE(fs::is_symlink(w.Path("Docs/B"))) << "the link went, as a link";
    EXPECT_EQ(std::distance(fs::directory_iterator(w.Path("Docs/B.moved")),
                            fs::directory_iterator()),
              10)
        << "what the listing never saw is left alone";
    EXPECT_FALSE(w.Exists("Docs/A"));
    EXPECT_FALSE(w.Exists("Docs/top.txt"));
    EXPECT_EQ(w.run.filesDeleted, 3) << "a.txt, the link and top.txt";
    std::vector<TaskRow> expected{{w.Path("Docs/A/a.txt") + " Erased", ""},
                                  {w.Path("Docs/A") + " Erased", ""},
                                  {w.Path("Docs/B") + " Erased", ""},
                                  {w.Path("Docs/top.txt") + " Erased", ""},
                                  {w.Path("Docs"), KeptFileError().description}};
    std::vector<TaskRow> rows = w.taskLog.Rows();
    for (TaskRow& row : rows)
        if (row.task.ends_with(" Erased"))
            row.status.clear(); // the stamps
    EXPECT_EQ(rows, expected);
}

// A file made in a folder after the folder was listed (while the walk was in a subfolder) was not
// among what the walk was given: it is left whole, and so is the folder holding it, whose row
// says so; everything listed goes as before.
TEST(WalkSafety, AFileMadeAfterItsFolderWasListedIsLeftWholeWithItsFolder) {
    EraseWorld w;
    w.Plant("Docs/A/a.txt", "a");
    w.Plant("Docs/top.txt", "t");
    w.lstDirs.AddItem(w.Path("Docs"));
    bool made = false;
    w.run.processEvents = [&] {
        if (!made) { // the first yield: Docs/A's file
            made = true;
            WriteFile(w.Path("Docs/late.txt"), "written meanwhile");
        }
    };
    w.set.EraseFolderList();
    ASSERT_TRUE(made);
    EXPECT_EQ(ReadFile(w.Path("Docs/late.txt")), "written meanwhile");
    EXPECT_FALSE(w.Exists("Docs/A"));
    EXPECT_FALSE(w.Exists("Docs/top.txt"));
    EXPECT_EQ(w.run.filesDeleted, 2);
    ASSERT_FALSE(w.taskLog.Rows().empty());
    EXPECT_EQ(w.taskLog.Rows().back(), (TaskRow{w.Path("Docs"), KeptFileError().description}));
}

// The same race on the in-memory file system: a walk that looked a folder up by its path again
// would go through the link.
TEST(WalkSafety, AHandleFollowsItsFolderNotItsName) {
    FakeEraseWorld w;
    PlantFiles(w, "Docs/Sub", 5);
    PlantFiles(w, "outside", 5);
    w.options.NoOverWrites = 1;
    bool swapped = false;
    w.run.processEvents = [&] {
        if (!swapped) {
            swapped = true;
            w.files.SwapForLink(w.Path("Docs/Sub"), w.Path("outside"), w.Path("Docs/Sub.moved"));
        }
    };
    w.set.ClearDirectory(w.Path("Docs"), true, true);
    ASSERT_TRUE(swapped);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(w.Read("outside/" + Outside::Name(i)), std::string(1500, 'u')) << i;
        EXPECT_FALSE(w.Exists("Docs/Sub.moved/" + Outside::Name(i))) << i;
    }
}

// A file replaced while its passes run: the passes go on through the descriptor opened first, and
// the name, which now stands for someone else's file, is not removed.
TEST(WalkSafety, AFileReplacedDuringItsPassesIsLeftAloneAndSaidSo) {
    for (const bool atYield : {true, false}) {
        EraseWorld w;
        w.Plant("Docs/report.doc", std::string(3000, 'r'));
        const std::string path = w.Path("Docs/report.doc");
        int passes = 0;
        w.eraser.SetFillSource([&] {
            ++passes;
            return std::pair<char, char>{'4', '7'};
        });
        auto replace = [&] {
            fs::rename(path, w.Path("Docs/report.moved"));
            WriteFile(path, "someone else's file");
        };
        if (atYield)
            w.run.processEvents = [&] {
                if (passes == 1 && !w.Exists("Docs/report.moved"))
                    replace();
            };
        else
            w.eraser.beforeDelete = [&](const std::string&) { replace(); };

        w.eraser.DeleteFile(path, 7);

        EXPECT_EQ(passes, 7) << atYield;
        EXPECT_EQ(ReadFile(path), "someone else's file") << atYield;
        const std::string pinned = w.Read("Docs/report.moved");
        EXPECT_EQ(pinned.size(), 3 * 1024 + 3000 % 1024) << atYield;
        EXPECT_EQ(pinned.find_first_not_of("47"), std::string::npos) << "every pass hit the file";
        ASSERT_EQ(w.taskLog.Rows().size(), 1u) << atYield;
        EXPECT_EQ(w.taskLog.Rows()[0].task, path) << "no row claims an erasure";
        EXPECT_NE(w.taskLog.Rows()[0].status.find("left alone"), std::string::npos);
        EXPECT_NE(w.Log().find(path + ": "), std::string::npos) << "and the log says why";
        EXPECT_EQ(w.run.filesDeleted, 0) << atYield;
        EXPECT_EQ(w.run.bytesFreed, 0) << atYield;
    }
}

// Makes a chain of depth folders named name below top, with a file at the bottom; the bottom lies
// deeper than any path the system takes, so it is built by descriptors.
void MakeChain(const std::string& top, int depth, const std::string& name,
               const std::string& bytes) {
    fs::create_directories(top);
    Descriptor fd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd.get(), name.c_str(), 0755), 0) << i;
        fd = Descriptor(::openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(fd.valid()) << i;
    }
    const Descriptor file(::openat(fd.get(), "deep.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(file.valid());
    ASSERT_TRUE(WriteWhole(file.get(), bytes));
}

TEST(WalkSafety, AFileDeeperThanAnyPathIsOverwrittenLikeEveryOther) {
    // Twice the longest path the system takes, and deeper than the walk keeps folders open.
    constexpr int kDepth = 60;
    const std::string name(200, 'd');
    EraseWorld w;
    ASSERT_NO_FATAL_FAILURE(MakeChain(w.Path("Docs"), kDepth, name, std::string(3000, 's')));
    int passes = 0;
    w.eraser.SetFillSource([&] {
        ++passes;
        return std::pair<char, char>{'1', '2'};
    });
    w.options.NoOverWrites = 7;
    w.lstDirs.AddItem(w.Path("Docs"));
    w.set.EraseFolderList();

    EXPECT_EQ(passes, 7) << "the deep file got its passes";
    EXPECT_FALSE(w.Exists("Docs"));
    const auto& rows = w.taskLog.Rows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDepth + 2)) << "each folder and the file";
    EXPECT_TRUE(rows.front().task.ends_with(name + "/deep.txt Erased"));
    EXPECT_GT(rows.front().task.size(), std::size_t{2 * 4096});
    EXPECT_EQ(rows.front().status, w.Stamp());
    EXPECT_EQ(rows.back().task, w.Path("Docs") + " Erased");
    EXPECT_EQ(w.run.filesDeleted, 1);
    EXPECT_EQ(w.run.bytesFreed, 3000);
}

// The user's lists name their entries exactly: one that is gone is not found again under another
// spelling.
TEST(WalkSafety, AGonePathIsNotMatchedToASiblingInAnotherCase) {
    EraseWorld w;
    w.Plant("drive_c/Docs/report.txt", "a different file");
    w.Plant("drive_c/Docs/old/plan.txt", "a different folder");
    w.lstFiles.AddItem(w.Path("drive_c/Docs/Report.txt"));
    w.lstDirs.AddItem(w.Path("drive_c/Docs/Old/"));
    w.options.DelFiles = 0;
    w.set.EraseFileList();
    w.set.EraseFolderList();
    EXPECT_EQ(w.Read("drive_c/Docs/report.txt"), "a different file");
    EXPECT_EQ(w.Read("drive_c/Docs/old/plan.txt"), "a different folder");
    EXPECT_EQ(w.run.filesDeleted, 0);
}

// Each pass reaches the device before the next one begins: what the device holds at each flush is
// that pass's whole image.
TEST(WalkSafety, EveryPassIsFlushedBeforeTheNext) {
    FakeEraseWorld w;
    w.Plant("Docs/a.doc", std::string(3000, 'x'));
    const auto node = w.files.NodeAt(w.Path("Docs/a.doc"));
    int pass = 0;
    w.eraser.SetFillSource([&] {
        ++pass;
        return std::pair<char, char>{static_cast<char>('0' + pass), static_cast<char>('0' + pass)};
    });
    w.eraser.DeleteFile(w.Path("Docs/a.doc"), 7);
    ASSERT_EQ(node->flushed.size(), 7u);
    for (std::size_t i = 0; i < node->flushed.size(); ++i)
        EXPECT_EQ(node->flushed[i], std::string(3 * 1024 + 3000 % 1024, static_cast<char>('1' + i)))
            << "pass " << i + 1;
    EXPECT_EQ(node->opens, 1) << "one descriptor for all passes";
    EXPECT_FALSE(w.Exists("Docs/a.doc"));
}

// A device that fails part way: the pass has not replaced the bytes, so the file is not deleted
// as if it had. It stays, its row says why, and error.log names it.
TEST(WalkSafety, AFileWhosePassCannotBeWrittenStaysWithARowSayingWhy) {
    FakeEraseWorld w;
    w.Plant("Docs/a.doc", std::string(5000, 'x'));
    const auto node = w.files.NodeAt(w.Path("Docs/a.doc"));
    node->failAfterBytes = 4096;
    w.eraser.DeleteFile(w.Path("Docs/a.doc"), 7);
    EXPECT_TRUE(w.Exists("Docs/a.doc"));
    EXPECT_EQ(node->flushed.size(), 1u) << "no pass after the one that failed";
    const std::string why =
        "Not erased: pass 1 could not be written (No space left on device); it is left in place";
    EXPECT_EQ(w.taskLog.Rows(), (std::vector<TaskRow>{{w.Path("Docs/a.doc"), why}}));
    EXPECT_NE(w.Log().find(w.Path("Docs/a.doc") + ": " + why), std::string::npos);
    EXPECT_EQ(w.run.filesDeleted, 0);
}

// A folder another mount shows below a listed folder, on the same device as a bind mount is: the
// walk and the forced removal leave it and what it holds alone.
TEST(WalkSafety, AnotherMountBelowAListedFolderIsLeftAlone) {
    FakeEraseWorld w;
    PlantFiles(w, "Docs/Bound", 3);
    w.Plant("Docs/mine.txt", "m");
    w.files.SetMount(w.Path("Docs/Bound"), 1, 2); // same device, another mount
    w.set.ClearDirectory(w.Path("Docs"), true, true);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(w.Exists("Docs/Bound/" + Outside::Name(i))) << i;
    EXPECT_FALSE(w.Exists("Docs/mine.txt"));
    EXPECT_EQ(w.run.filesDeleted, 1);
}

// The threads this process has now.
std::size_t ThreadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Runs body in a child process with a private mount namespace and gives its exit status; false,
// with why, when this system gives none (no privilege, no user namespaces, a chroot).
constexpr int kNoNamespace = 77;
bool InMountNamespace(const std::function<int()>& body, int& status, std::string& why) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    Descriptor reader(pipeFds[0]);
    Descriptor writer(pipeFds[1]);
    // The eraser flushes through POSIX AIO, whose helper threads do not survive a fork: a child
    // forked while one of them lives would wait for it forever. They end when idle for a second.
    for (int look = 0; look < 40 && ThreadCount() > 1; ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const pid_t child = ::fork();
    if (child == 0) {
        reader.Reset();
        auto fail = [&](const char* what) {
            const std::string text = std::string(what) + ": " + std::strerror(errno);
            (void)!::write(writer.get(), text.data(), text.size());
            ::_exit(kNoNamespace);
        };
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWNS) != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                fail("no mount namespace of its own");
            WriteFile("/proc/self/setgroups", "deny");
            WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        // In a chroot the root is no mount point and cannot be made private; a mount made
        // anyway could spread to the host's mount table and outlive the test.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            fail("its mounts cannot be made private, so a mount could reach the host's");
        writer.Reset();
        ::_exit(body());
    }
    writer.Reset();
    char buffer[256];
    const ssize_t n = ::read(reader.get(), buffer, sizeof buffer);
    ::waitpid(child, &status, 0);
    if (n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) {
        why = std::string(buffer, static_cast<std::size_t>(n));
        return false;
    }
    return true;
}

TEST(WalkSafety, ABindMountBelowAListedFolderIsLeftAlone) {
    constexpr int kNoBindMount = 78;
    EraseWorld w;
    const Outside outside(5);
    PlantFiles(w, "Docs/Sub", 5);
    w.PlantFolder("Docs/Bound");
    w.lstDirs.AddItem(w.Path("Docs") + "/");
    int status = 0;
    std::string why;
    const bool ran = InMountNamespace(
        [&] {
            if (::mount(outside.dir.str().c_str(), w.Path("Docs/Bound").c_str(), nullptr, MS_BIND,
                        nullptr) != 0)
                return kNoBindMount;
            w.set.EraseFolderList();
            return 0;
        },
        status, why);
    if (!ran)
        GTEST_SKIP() << "a bind mount cannot be made here: " << why;
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoBindMount)
        GTEST_SKIP() << "a bind mount cannot be made here: the mount was refused";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    outside.ExpectWhole(5);
    EXPECT_FALSE(w.Exists("Docs/Sub")) << "the rest of the listed folder went";
}

// An attacker swapping folders for links to an outside folder in a loop, bounded in count and
// time, while a 7-pass erasure of a listed folder and then of the temporary folder runs.
TEST(WalkSafety, StressFoldersSwappedForLinksInALoop) {
    constexpr int kFiles = 12;
    EraseWorld w;
    const Outside outside(kFiles);
    const std::vector<std::string> racy = {"Docs/A", "Docs/A/B", "drive_c/Temp/T",
                                           "drive_c/Temp/T/U"};
    for (const std::string& folder : racy)
        PlantFiles(w, folder, kFiles);
    w.lstDirs.AddItem(w.Path("Docs") + "/");
    w.options.NoOverWrites = 7;

    std::atomic<bool> done{false};
    std::atomic<int> swaps{0};
    std::thread attacker([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int round = 0; round < 200000 && !done && std::chrono::steady_clock::now() < until;
             ++round) {
            const std::string folder = w.Path(racy[static_cast<std::size_t>(round) % racy.size()]);
            const std::string aside = folder + ".aside";
            if (::rename(folder.c_str(), aside.c_str()) != 0)
                continue;
            if (::symlink(outside.dir.str().c_str(), folder.c_str()) == 0) {
                ++swaps;
                std::this_thread::yield();
                ::unlink(folder.c_str());
            }
            ::rename(aside.c_str(), folder.c_str());
        }
    });
    w.set.EraseFolderList();
    w.set.CleanTemporaryFolder();
    done = true;
    attacker.join();

    EXPECT_GT(swaps.load(), 0);
    outside.ExpectWhole(kFiles);
}

} // namespace
} // namespace nimbrel::test
