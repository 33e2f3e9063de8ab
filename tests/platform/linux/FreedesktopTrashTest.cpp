#include "platform/linux/FreedesktopTrash.h"

#include "formats/MountTable.h"

#include "ScopedEnv.h"
#include "TestHome.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test::InSandbox;
using test::ReadFile;
using test::SandboxHome;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

// The length is given because the text holds a null byte, at which a plain C string would end: 4
// letters, the null, "me", the newline and two more bytes make 10.
const std::string kTargetBytes("keep\0me\n\xff\x01", 10);

// Sorted because a directory is iterated in no particular order. Hidden files and dangling links
// are listed too, so an empty result means the folder is really empty.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// lstat looks at the path itself, so a link gives the device it lies on and not that of its
// target.
std::uint64_t DeviceOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return static_cast<std::uint64_t>(st.st_dev);
}

// Things that live outside every trash and that trashed links point at.
class Outside {
public:
    explicit Outside(fs::path folder) : m_folder(std::move(folder)) {
        EXPECT_TRUE(InSandbox(m_folder)) << m_folder;
        WriteFile(File(), kTargetBytes);
        WriteFile(Folder() / "inner.txt", "inner");
        WriteFile(Folder() / "sub" / "deep.txt", "deep");
        // Named as an info file, to catch an info/ that leads out of the trash.
        WriteFile(Folder() / "planted.trashinfo", "planted");
    }
    fs::path File() const { return m_folder / "target.bin"; }
    fs::path Folder() const { return m_folder / "target-folder"; }
    // Compares contents and not mere existence, so a target that was emptied or overwritten
    // through a link is noticed as well as one that was deleted.
    void ExpectIntact() const {
        EXPECT_EQ(ReadFile(File()), kTargetBytes);
        EXPECT_EQ(ReadFile(Folder() / "inner.txt"), "inner");
        EXPECT_EQ(ReadFile(Folder() / "sub" / "deep.txt"), "deep");
        EXPECT_EQ(ReadFile(Folder() / "planted.trashinfo"), "planted");
    }

private:
    fs::path m_folder;
};

// A trash folder as a desktop leaves it: plain and hidden files, a nested folder, links out of
// the trash (to a file, to a folder, to nothing), their info files and the size cache.
void FillTrash(const fs::path& trash, const Outside& outside) {
    // A failed ASSERT leaves only this function, and the calling test goes on. It stands first so
    // that nothing is written or linked outside the sandbox.
    ASSERT_TRUE(InSandbox(trash)) << trash;
    const fs::path files = trash / "files";
    WriteFile(files / "report.txt", "report");
    WriteFile(files / ".hidden", "hidden");
    WriteFile(files / "album" / "2019" / "photo.jpg", "photo");
    WriteFile(files / "album" / ".thumbs", "thumbs");
    // This link lies two levels down, so it is met only while a trashed folder is being removed.
    // Following it there would delete the outside folder's contents.
    fs::create_symlink(outside.Folder(), files / "album" / "2019" / "link-inside-a-folder");
    fs::create_symlink(outside.File(), files / "file-link");
    fs::create_symlink(outside.Folder(), files / "folder-link");
    // Nothing creates "gone", so a check that follows links would take this entry for missing and
    // leave it behind.
    fs::create_symlink(trash / "gone", files / "dangling-link");
    fs::create_directories(files / "empty folder");
    // One info file for each of the seven entries directly in files/. What lies inside album has
    // none, because it was trashed as part of its folder.
    for (const std::string name : {"report.txt", ".hidden", "album", "file-link", "folder-link",
                                   "dangling-link", "empty folder"})
        WriteFile(trash / "info" / (name + ".trashinfo"),
                  "[Trash Info]\nPath=/somewhere/" + name + "\nDeletionDate=2024-01-01T10:00:00\n");
    WriteFile(trash / "directorysizes", "4096 1700000000 album\n");
}

// The two folders must survive as real folders: symlink_status does not follow links, so a link
// put in their place fails here. The ASSERTs come first because listing a missing folder would
// throw.
void ExpectEmptied(const fs::path& trash) {
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(trash / "files"))) << trash;
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(trash / "info"))) << trash;
    EXPECT_EQ(Names(trash / "files"), std::vector<std::string>{}) << trash;
    EXPECT_EQ(Names(trash / "info"), std::vector<std::string>{}) << trash;
    // Asking for the link status makes even a dangling link count as something left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(trash / "directorysizes"))) << trash;
}

// Each test gets a new fixture and so a fresh temporary folder. m_tmp must be declared before
// m_outside, which is built from its path.
class FreedesktopTrashTest : public ::testing::Test {
protected:
    TempDir m_tmp;
    Outside m_outside{m_tmp.path() / "outside"};
    uid_t m_me = ::getuid();
    // Folders made by the test belong to m_me. Asking for a trash under this other uid makes them
    // look like someone else's, without needing the rights to change an owner.
    uid_t m_other = ::getuid() + 1000;
};

TEST_F(FreedesktopTrashTest, EmptyRemovesEveryTrashedItemAndNothingElse) {
    const fs::path home = m_tmp.path() / "data" / "Trash";
    FillTrash(home, m_outside);
    // Has no .trashinfo ending, so it must stay in info/ while the info files beside it go.
    WriteFile(home / "info" / "README", "not an info file");
    WriteFile(m_tmp.path() / "data" / "sibling.txt", "sibling");

    const FreedesktopTrash trash(home.string(), {}, m_me);
    EXPECT_EQ(trash.Folders(), std::vector<std::string>{home.string()});
    EXPECT_EQ(trash.Empty(), 0);

    EXPECT_EQ(Names(home / "files"), std::vector<std::string>{});
    EXPECT_EQ(Names(home / "info"), std::vector<std::string>{"README"});
    EXPECT_FALSE(fs::exists(home / "directorysizes"));
    // The exact list also shows that no helper file or renamed folder is left in the trash.
    EXPECT_EQ(Names(home), (std::vector<std::string>{"files", "info"}));
    EXPECT_EQ(ReadFile(m_tmp.path() / "data" / "sibling.txt"), "sibling");
    m_outside.ExpectIntact();

    // Emptying an empty trash is no failure.
    EXPECT_EQ(trash.Empty(), 0);
}

TEST_F(FreedesktopTrashTest, AMissingTrashIsNothingToDo) {
    const fs::path home = m_tmp.path() / "data" / "Trash";
    const fs::path top = m_tmp.path() / "volume";
    fs::create_directories(top);
    const FreedesktopTrash trash(home.string(), {top.string(), (m_tmp.path() / "no-such").string()},
                                 m_me);
    // Neither the home trash, nor one on the existing volume, nor the volume that does not exist
    // may be listed. The checks below make sure that looking for them created nothing.
    EXPECT_EQ(trash.Folders(), std::vector<std::string>{});
    EXPECT_EQ(trash.Empty(), 0);
    EXPECT_FALSE(fs::exists(home));
    EXPECT_EQ(Names(top), std::vector<std::string>{});

    // A trash with neither files/ nor info/ has nothing to give up either.
    WriteFile(home / "directorysizes", "0 0 x\n");
    // The home trash appeared only after the object was made, so Empty() has to look at the disk
    // when it is called. It drops the size cache and keeps the folder itself.
    EXPECT_EQ(trash.Empty(), 0);
    EXPECT_EQ(Names(home), std::vector<std::string>{});
}

// Each case builds one layout below a volume's top folder and names the trashes that must be used
// and those that must be left alone. The refused layouts differ from an accepted one in a single
// point, so each failure leads to one check.
TEST_F(FreedesktopTrashTest, VolumeTrashesAreUsedOnlyWhenNoOneElseCouldHavePlantedThem) {
    const std::string me = std::to_string(m_me);
    const std::string other = std::to_string(m_other);
    // The mode is set in a second step because the umask would take bits away from a newly created
    // folder. The result is 01777, as on /tmp.
    const auto sticky = [](const fs::path& folder) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::sticky_bit | fs::perms::all, fs::perm_options::replace);
    };
    const struct {
        const char* name;
        bool otherUser; // the trash is asked for another uid than the folders' owner
        std::function<void(const fs::path& top, const fs::path& elsewhere)> make;
        std::vector<std::string> used; // relative to the top folder
        std::vector<std::string> leftAlone;
    } cases[] = {
        {"own .Trash-uid",
         false,
         [&](const fs::path& top, const fs::path&) {
             fs::create_directories(top / (".Trash-" + me));
         },
         {".Trash-" + me},
         {}},
        {"sticky .Trash with uid folder",
         false,
         [&](const fs::path& top, const fs::path&) {
             sticky(top / ".Trash");
             fs::create_directories(top / ".Trash" / me);
         },
         {".Trash/" + me},
         {}},
        {"both kinds",
         false,
         [&](const fs::path& top, const fs::path&) {
             sticky(top / ".Trash");
             fs::create_directories(top / ".Trash" / me);
             fs::create_directories(top / (".Trash-" + me));
         },
         {".Trash/" + me, ".Trash-" + me},
         {}},
        {".Trash without the sticky bit",
         false,
         [&](const fs::path& top, const fs::path&) {
             fs::create_directories(top / ".Trash" / me);
             // Everyone may write here, and without the sticky bit anyone could rename or replace
             // another user's folder inside it.
             fs::permissions(top / ".Trash", fs::perms::all, fs::perm_options::replace);
         },
         {},
         {".Trash/" + me}},
        {".Trash a link to a sticky folder",
         false,
         [&](const fs::path& top, const fs::path& elsewhere) {
             // The target has the sticky bit and the right uid folder, so only the link itself can
             // be the reason for refusal. A check that followed links would accept it.
             sticky(elsewhere);
             fs::create_directories(elsewhere / me);
             fs::create_symlink(elsewhere, top / ".Trash");
         },
         {},
         {".Trash/" + me}},
        {".Trash/uid a link",
         false,
         [&](const fs::path& top, const fs::path& elsewhere) {
             // The parent is in order here, so the uid folder has to be checked for being a link
             // on its own account.
             sticky(top / ".Trash");
             fs::create_directories(elsewhere);
             fs::create_symlink(elsewhere, top / ".Trash" / me);
         },
         {},
         {".Trash/" + me}},
        {".Trash-uid a link",
         false,
         [&](const fs::path& top, const fs::path& elsewhere) {
             fs::create_directories(elsewhere);
             fs::create_symlink(elsewhere, top / (".Trash-" + me));
         },
         {},
         {".Trash-" + me}},
        {".Trash-uid owned by someone else",
         true,
         [&](const fs::path& top, const fs::path&) {
             // The name carries the uid that is asked for, but the folder belongs to the user
             // running the test. Only a check of the owner can tell them apart.
             fs::create_directories(top / (".Trash-" + other));
         },
         {},
         {".Trash-" + other}},
        {".Trash/uid owned by someone else",
         true,
         [&](const fs::path& top, const fs::path&) {
             sticky(top / ".Trash");
             fs::create_directories(top / ".Trash" / other);
         },
         {},
         {".Trash/" + other}},
    };
    for (const auto& c : cases) {
        // A new volume for each case, so that a layout made by one cannot be seen by the next.
        TempDir volume;
        const fs::path top = volume.path() / "top";
        const fs::path elsewhere = volume.path() / "elsewhere";
        fs::create_directories(top);
        c.make(top, elsewhere);
        // Filling comes after make, when the links are already in place. For the linked layouts
        // the content lands in elsewhere, where it would be lost if the trash were emptied through
        // the link.
        for (const std::vector<std::string>* list : {&c.used, &c.leftAlone}) {
            for (const std::string& folder : *list)
                FillTrash(top / folder, m_outside);
        }

        // This home trash is never created, so Folders() can hold only volume trashes. They are
        // expected in the order of the used list, with .Trash/uid before .Trash-uid.
        const FreedesktopTrash trash((volume.path() / "home-trash").string(), {top.string()},
                                     c.otherUser ? m_other : m_me);
        std::vector<std::string> expected;
        for (const std::string& folder : c.used)
            expected.push_back((top / folder).string());
        EXPECT_EQ(trash.Folders(), expected) << c.name;
        // Refusing a trash is not an error: the cases with nothing to use must return 0 too.
        EXPECT_EQ(trash.Empty(), 0) << c.name;

        for (const std::string& folder : c.used)
            ExpectEmptied(top / folder);
        for (const std::string& folder : c.leftAlone) {
            EXPECT_EQ(ReadFile(top / folder / "files" / "report.txt"), "report") << c.name;
            EXPECT_EQ(ReadFile(top / folder / "files" / "album" / "2019" / "photo.jpg"), "photo")
                << c.name;
            EXPECT_TRUE(fs::exists(top / folder / "info" / "report.txt.trashinfo")) << c.name;
            EXPECT_TRUE(fs::exists(top / folder / "directorysizes")) << c.name;
        }
        m_outside.ExpectIntact();
    }
}

// One folder is reachable in three ways here: through the link as the home trash, and below the
// same top folder given with and without a closing slash. Comparing the paths as text would count
// it more than once.
TEST_F(FreedesktopTrashTest, AVolumeTrashThatIsTheHomeTrashIsEmptiedOnce) {
    const fs::path top = m_tmp.path() / "volume";
    const fs::path home = top / (".Trash-" + std::to_string(m_me));
    FillTrash(home, m_outside);
    const fs::path through = m_tmp.path() / "home-link";
    fs::create_symlink(home, through);

    // The home trash may be reached through a link the user made.
    const FreedesktopTrash trash(through.string(), {top.string(), top.string() + "/"}, m_me);
    // The single entry keeps the path by which the home trash was given, not the one it resolves
    // to.
    EXPECT_EQ(trash.Folders(), std::vector<std::string>{through.string()});
    EXPECT_EQ(trash.Empty(), 0);
    ExpectEmptied(home);
    m_outside.ExpectIntact();
}

TEST_F(FreedesktopTrashTest, OnlyTheTrashesOfTheGivenFileSystemAreEmptied) {
    const fs::path home = m_tmp.path() / "data" / "Trash";
    const fs::path top = m_tmp.path() / "volume";
    const fs::path volumeTrash = top / (".Trash-" + std::to_string(m_me));
    FillTrash(home, m_outside);
    FillTrash(volumeTrash, m_outside);
    const FreedesktopTrash trash(home.string(), {top.string()}, m_me);
    // Both trashes lie below this temporary folder and so on its file system, which lets one
    // number stand for the two.
    const std::uint64_t device = DeviceOf(m_tmp.path());

    // No trash here is on device + 1, so nothing may be touched, and having nothing to empty still
    // counts as success. This call must come before the matching one, which removes the files that
    // are checked in between.
    EXPECT_EQ(trash.Empty(device + 1), 0);
    for (const fs::path& folder : {home, volumeTrash}) {
        EXPECT_EQ(ReadFile(folder / "files" / "report.txt"), "report") << folder;
        EXPECT_TRUE(fs::exists(folder / "directorysizes")) << folder;
    }

    EXPECT_EQ(trash.Empty(device), 0);
    ExpectEmptied(home);
    ExpectEmptied(volumeTrash);
    m_outside.ExpectIntact();
}

// The home trash is broken in a different way in each case, while the volume trash is sound.
// Empty() must return something other than 0 and still finish the volume trash, so an error may
// not end its loop.
TEST_F(FreedesktopTrashTest, WhatCannotBeEmptiedIsReportedAndTheRestStillGoes) {
    const fs::path top = m_tmp.path() / "volume";
    const fs::path volumeTrash = top / (".Trash-" + std::to_string(m_me));
    const struct {
        const char* name;
        std::function<void(const fs::path& home)> make;
    } cases[] = {
        {"files/ a link to a folder outside",
         [&](const fs::path& home) {
             // Emptying through this link would delete the outside folder's files, which
             // ExpectIntact would then show as changed.
             fs::create_directories(home);
             fs::create_symlink(m_outside.Folder(), home / "files");
         }},
        {"info/ a link to a folder outside",
         [&](const fs::path& home) {
             // The outside folder holds planted.trashinfo, which has just the ending that is
             // removed from a real info/. It would be gone if this link were followed.
             fs::create_directories(home);
             fs::create_symlink(m_outside.Folder(), home / "info");
         }},
        {"files/ a plain file", [](const fs::path& home) { WriteFile(home / "files", "x"); }},
        {"the home trash a plain file", [](const fs::path& home) { WriteFile(home, "x"); }},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        const fs::path home = tmp.path() / "Trash";
        c.make(home);
        FillTrash(volumeTrash, m_outside);
        // Lies right beside the home trash, to show that a broken trash does not lead to anything
        // being removed from its parent folder.
        WriteFile(home.parent_path() / "kept", "kept");

        const FreedesktopTrash trash(home.string(), {top.string()}, m_me);
        EXPECT_NE(trash.Empty(), 0) << c.name;
        ExpectEmptied(volumeTrash);
        m_outside.ExpectIntact();
        EXPECT_EQ(ReadFile(home.parent_path() / "kept"), "kept") << c.name;
        // The volume trash is shared by the cases, unlike the home trash. Should one case leave
        // links in it, the next FillTrash would throw when creating them again.
        fs::remove_all(volumeTrash);
    }
}

TEST(FreedesktopTrashMounts, ForThisUserTakesTheDataHomesTrashAndTheMountedVolumes) {
    const std::string expected = SandboxHome().string() + "/data/Trash";
    const ScopedEnv data("XDG_DATA_HOME", SandboxHome().string() + "/data");
    EXPECT_EQ(FreedesktopTrash::HomeTrashPath(), expected);
    const FreedesktopTrash trash = FreedesktopTrash::ForThisUser();
    EXPECT_EQ(trash.HomeTrash(), expected);

    // The volumes are what this process sees mounted, whatever that is: in a chroot "/" need not
    // be listed, and without /proc nothing is. Nothing here is emptied.
    const std::string mounts = ReadFile("/proc/self/mounts");
    const auto& tops = trash.VolumeTopDirs();
    EXPECT_EQ(tops, MountTopDirs(mounts));

    // A mount point where only kernel pseudo file systems are mounted is no volume.
    const std::vector<std::string> pseudo = {"proc",   "sysfs",  "devpts",
                                             "mqueue", "cgroup", "cgroup2"};
    std::map<std::string, bool> pseudoOnly; // mount point, as written -> nothing else there
    std::istringstream lines(mounts);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string device, point, type;
        if (!(fields >> device >> point >> type))
            continue;
        const bool isPseudo = std::find(pseudo.begin(), pseudo.end(), type) != pseudo.end();
        const auto [it, added] = pseudoOnly.emplace(point, isPseudo);
        if (!added)
            it->second = it->second && isPseudo;
    }
    for (const auto& [point, only] : pseudoOnly) {
        if (only) {
            EXPECT_EQ(std::find(tops.begin(), tops.end(), point), tops.end()) << point;
        }
    }
    EXPECT_EQ(std::find(tops.begin(), tops.end(), "/proc"), tops.end());
}

} // namespace
} // namespace nimbrel
