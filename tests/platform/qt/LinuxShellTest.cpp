/*
 * Exercises LinuxShell on a machine folder, a registry and a desktop data folder that live in a
 * temporary directory made afresh for each test. The fixture opens the machine first, loads the
 * registry from its folder and has XDG_DATA_HOME point into the same directory. The tests then
 * plant files, links and keys, call the shell and compare what is left on disk and in the
 * registry. Several planted links lead to a folder outside the emptied ones, whose contents must
 * survive. The last tests start detached programs and look at the answer or at what the program
 * wrote.
 */
#include "platform/qt/LinuxShell.h"

#include "fakes/CountingRegistry.h"
#include "platform/linux/HiveRegistry.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/WinTypes.h"
#include "ScopedEnv.h"
#include "TestHome.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <QStandardPaths>
#include <QString>
#include <QXmlStreamReader>
#include <stdexcept>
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

const std::string kRecentDocs =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs";
const std::string kRunMru = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU";
// The length is passed because the bytes hold a NUL: 7 for "outside", 1 for the NUL, 5 for "bytes"
// and 1 for 0xfe make 14. Built from the bare literal, the string would end after 7.
const std::string kTargetBytes("outside\0bytes\xfe", 14);

const char* const kListWithEntries =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xbel version=\"1.0\"\n"
    "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
    "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
    ">\n"
    "  <bookmark href=\"file:///home/u/secret.odt\" added=\"2024-01-01T10:00:00Z\">\n"
    "    <info><metadata owner=\"http://freedesktop.org\">\n"
    "      <mime:mime-type type=\"application/vnd.oasis.opendocument.text\"/>\n"
    "    </metadata></info>\n"
    "  </bookmark>\n"
    "</xbel>\n";

// Lists one level only, hidden names included. A directory iterator has no defined order, so the
// names are sorted to be comparable with a fixed list. It throws when the folder does not exist.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Parses a recently-used list: its root must be an <xbel> of version 1.0; answers the number
// of bookmarks in it, or -1 when it is not such a document.
int BookmarkCount(const std::string& text) {
    QXmlStreamReader xml(QString::fromStdString(text));
    int bookmarks = 0;
    bool root = false;
    while (!xml.atEnd()) {
        // A parse error also makes atEnd() true, so broken text ends the loop and is told apart by
        // hasError() below.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (!root) {
            // name() leaves out the namespace prefix, so <mime:mime-type> is seen as "mime-type"
            // and does not count as a bookmark.
            if (xml.name() != u"xbel" || xml.attributes().value("version") != u"1.0")
                return -1;
            root = true;
        } else if (xml.name() == u"bookmark") {
            ++bookmarks;
        }
    }
    // The condition is the whole of "hasError() || !root". Truncated or empty text thus gives -1
    // and cannot pass for a list that was properly emptied, which gives 0.
    return xml.hasError() || !root ? -1 : bookmarks;
}

class LinuxShellTest : public ::testing::Test {
protected:
    // A constructor cannot use ASSERT_ macros, as they return from the function. A failed open is
    // only recorded here, and each test of the fixture begins with ASSERT_TRUE(m_machine) before
    // it dereferences anything.
    LinuxShellTest() {
        std::string error;
        m_machine = LinuxMachine::Open(m_tmp / "machine", error);
        EXPECT_TRUE(m_machine) << error;
        if (m_machine)
            m_registry = std::make_unique<HiveRegistry>(
                m_machine->RegistryFolder(), true,
                [](int, const std::string& line) { ADD_FAILURE() << line; });
        fs::create_directories(m_data);
        WriteFile(m_outside / "target.bin", kTargetBytes);
        WriteFile(m_outside / "folder" / "inner.txt", "inner");
    }

    // Needs both m_machine and m_registry to be set. A test that does not empty the trash leaves
    // homeTrash out.
    LinuxShell Shell(const std::string& homeTrash = {}) {
        return LinuxShell(*m_machine, *m_registry, FreedesktopTrash(homeTrash, {}, ::getuid()));
    }
    fs::path Recent() const { return *m_machine->SpecialFolder(CSIDL_RECENT); }
    // Reads the contents back rather than checking for existence, so that a link target that was
    // truncated or overwritten fails as well as one that was deleted.
    void ExpectOutsideIntact() const {
        EXPECT_EQ(ReadFile(m_outside / "target.bin"), kTargetBytes);
        EXPECT_EQ(ReadFile(m_outside / "folder" / "inner.txt"), "inner");
    }
    // The ASSERT_ macros leave only this helper, not the test that called it, but the failure is
    // still recorded.
    void SetString(const std::string& subKey, const std::string& name, const std::string& text) {
        HKEY key = 0;
        ASSERT_EQ(m_registry->CreateKey(HKEY_CURRENT_USER, subKey, key, nullptr), ERROR_SUCCESS);
        std::vector<std::uint8_t> data(text.begin(), text.end());
        // The string is stored with its terminating NUL, so "letter.doc" becomes 11 bytes.
        data.push_back(0);
        ASSERT_EQ(m_registry->SetValue(key, name, REG_SZ, data), ERROR_SUCCESS);
        m_registry->CloseKey(key);
    }
    // The value and subkey names of a key, in the registry's order; nothing when it is missing.
    static std::optional<std::vector<std::string>> Contents(IRegistry& registry,
                                                            const std::string& subKey) {
        HKEY key = 0;
        // A missing key answers nullopt and an empty one an empty vector; the tests rely on the
        // difference to tell a key that was emptied from one that was deleted or never made.
        if (registry.OpenKey(HKEY_CURRENT_USER, subKey, KEY_READ, key) != ERROR_SUCCESS)
            return std::nullopt;
        std::vector<std::string> names;
        std::string name;
        // Both enumerations count up from 0 until the registry refuses an index. The prefixes keep
        // a value and a subkey of the same name apart, and values come before keys in the result.
        for (std::uint32_t i = 0; registry.EnumValue(key, i, name) == ERROR_SUCCESS; ++i)
            names.push_back("value " + name);
        for (std::uint32_t i = 0; registry.EnumKey(key, i, name) == ERROR_SUCCESS; ++i)
            names.push_back("key " + name);
        registry.CloseKey(key);
        return names;
    }

    // The order of these members matters: the paths are built from m_tmp and the environment
    // variable from m_data, and all of them are ready before the constructor's body opens the
    // machine. Destruction runs backwards, so the registry and the machine go before the folder
    // they were opened in.
    TempDir m_tmp;
    fs::path m_data = m_tmp.path() / "data";
    fs::path m_outside = m_tmp.path() / "outside";
    // The desktop's files of this test, apart from every other test's.
    ScopedEnv m_dataHome{"XDG_DATA_HOME", m_data.string()};
    std::unique_ptr<LinuxMachine> m_machine;
    std::unique_ptr<HiveRegistry> m_registry;
};

TEST_F(LinuxShellTest, ClearRecentDocumentsEmptiesRecentRecentDocsAndTheDesktopList) {
    ASSERT_TRUE(m_machine);
    const fs::path recent = Recent();
    ASSERT_TRUE(InSandbox(recent)) << recent;
    WriteFile(recent / "letter.doc.lnk", "shortcut");
    WriteFile(recent / ".hidden.lnk", "hidden");
    WriteFile(recent / "folder" / "nested" / "deep.lnk", "deep");
    // Three links, to a file, to a folder, and one inside a real subfolder: the links themselves
    // have to go, while a removal that followed them would delete the contents of m_outside.
    fs::create_symlink(m_outside / "target.bin", recent / "file-link.lnk");
    fs::create_symlink(m_outside / "folder", recent / "folder-link");
    fs::create_symlink(m_outside / "folder", recent / "folder" / "inner-link");
    // A sibling of the Recent folder, to catch a clearing that reaches too far up.
    const fs::path documents = recent.parent_path() / "My Documents" / "kept.doc";
    WriteFile(documents, "kept");

    SetString(kRecentDocs, "MRUListEx", "1");
    SetString(kRecentDocs, "0", "letter.doc");
    // Subkeys two levels deep, so that deleting only the direct, childless subkeys would not be
    // enough.
    SetString(kRecentDocs + "\\.doc", "0", "letter.doc");
    SetString(kRecentDocs + "\\.doc\\deeper", "x", "y");
    SetString(kRunMru, "a", "notepad");
    SetString(kRunMru, "MRUList", "a");

    const fs::path list = m_data / "recently-used.xbel";
    WriteFile(list, kListWithEntries);
    // Checks the counter on the original text first; otherwise a count of 0 at the end could come
    // from a counter that finds nothing.
    ASSERT_EQ(BookmarkCount(kListWithEntries), 1);
    // Read and write for the owner alone. The file is replaced by a new one, which must not end up
    // with wider permissions than the old.
    fs::permissions(list, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);

    Shell().ClearRecentDocuments();

    // symlink_status does not follow links, so this demands the folder itself and not a link put
    // in its place.
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(recent)));
    EXPECT_EQ(Names(recent), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(documents), "kept");
    ExpectOutsideIntact();

    // Emptied in memory and on disk, with the unrelated key untouched.
    HiveRegistry reloaded(m_machine->RegistryFolder(), true,
                          [](int, const std::string& line) { ADD_FAILURE() << line; });
    // The casts give both elements the same type, without which the braces could not form a list
    // to loop over.
    for (IRegistry* registry :
         {static_cast<IRegistry*>(m_registry.get()), static_cast<IRegistry*>(&reloaded)}) {
        // An empty vector and not nullopt: the key has to remain, with neither values nor subkeys.
        EXPECT_EQ(Contents(*registry, kRecentDocs), std::vector<std::string>{});
        EXPECT_EQ(Contents(*registry, kRunMru),
                  (std::vector<std::string>{"value a", "value MRUList"}));
    }

    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(list)));
    EXPECT_EQ(BookmarkCount(ReadFile(list)), 0) << ReadFile(list);
    EXPECT_EQ(fs::status(list).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The list must be the only name left, so a temporary file or a backup of the old entries
    // would fail here.
    EXPECT_EQ(Names(m_data), std::vector<std::string>{"recently-used.xbel"});
}

TEST_F(LinuxShellTest, ClearRecentDocumentsCreatesNothingThatWasNotThere) {
    ASSERT_TRUE(m_machine);
    // The hive's text is kept whole, so that any write that changes it shows up below, even one
    // that adds only an empty key.
    const std::string before = ReadFile(m_machine->RegistryFolder() + "/HKEY_CURRENT_USER.reg");
    Shell().ClearRecentDocuments();
    EXPECT_EQ(Contents(*m_registry, kRecentDocs), std::nullopt);
    EXPECT_EQ(ReadFile(m_machine->RegistryFolder() + "/HKEY_CURRENT_USER.reg"), before);
    // Without a list beforehand none may be made, not even an empty one.
    EXPECT_EQ(Names(m_data), std::vector<std::string>{});
    EXPECT_EQ(Names(Recent()), std::vector<std::string>{});
}

TEST_F(LinuxShellTest, TheRecentDocsKeyIsClosedWhenTheRegistryThrows) {
    ASSERT_TRUE(m_machine);
    SetString(kRecentDocs, "0", "letter.doc");
    // The wrapper passes calls on to the real registry and counts the open keys; here it throws
    // once a DeleteTree is asked for. The shell is built by hand because Shell() would use
    // m_registry directly.
    test::CountingRegistry registry(*m_registry);
    registry.throwFrom = test::CountingRegistry::Call::DeleteTree;
    LinuxShell shell(*m_machine, registry, FreedesktopTrash({}, {}, ::getuid()));
    EXPECT_THROW(shell.ClearRecentDocuments(), std::runtime_error);
    // The exception has left the shell by now, so a count of 0 means the key was closed while the
    // stack unwound.
    EXPECT_EQ(registry.OpenKeys(), 0u);
    // Read through the inner registry, which does not throw. The value is still there because the
    // call failed before it was deleted.
    EXPECT_EQ(Contents(*m_registry, kRecentDocs), std::vector<std::string>{"value 0"});
}

TEST_F(LinuxShellTest, TheRecentlyUsedListIsReplacedNeverWrittenThrough) {
    ASSERT_TRUE(m_machine);
    const fs::path list = m_data / "recently-used.xbel";
    const fs::path elsewhere = m_outside / "elsewhere.xbel";
    // Each case puts something other than a plain file where the list belongs. "rewritten" tells
    // whether an empty list must stand there afterwards, "linksElsewhere" whether a real list lies
    // behind the link and has to keep its entry.
    const struct {
        const char* name;
        std::function<void()> make;
        bool rewritten;
        bool linksElsewhere;
    } cases[] = {
        {"a link to a list elsewhere",
         [&] {
             WriteFile(elsewhere, kListWithEntries);
             fs::create_symlink(elsewhere, list);
         },
         true, true},
        {"a dangling link", [&] { fs::create_symlink(m_outside / "nothing", list); }, true, false},
        {"a folder of that name", [&] { WriteFile(list / "inside.txt", kListWithEntries); }, false,
         false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(InSandbox(list));
        c.make();
        Shell().ClearRecentDocuments();
        if (c.rewritten) {
            // For a link this shows that the link was replaced by a file; fs::status would follow
            // it and be content with the target.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(list))) << c.name;
            EXPECT_EQ(BookmarkCount(ReadFile(list)), 0) << c.name;
        } else {
            // A folder in the list's place is left as it is, with what it holds.
            EXPECT_EQ(ReadFile(list / "inside.txt"), kListWithEntries) << c.name;
        }
        if (c.linksElsewhere) {
            EXPECT_EQ(ReadFile(elsewhere), kListWithEntries) << c.name;
        }
        // Writing through the dangling link would have created its target.
        EXPECT_FALSE(fs::exists(m_outside / "nothing")) << c.name;
        // remove_all on a link takes the link and not its target, and remove does nothing when
        // there is no such file, so each case starts from an empty place.
        fs::remove_all(list);
        fs::remove(elsewhere);
    }
}

TEST_F(LinuxShellTest, ARecentFolderThatIsALinkIsLeftAlone) {
    ASSERT_TRUE(m_machine);
    const fs::path recent = Recent();
    // The real folder has to go first, since a link cannot be created over an existing name.
    fs::remove_all(recent);
    fs::create_symlink(m_outside / "folder", recent);
    Shell().ClearRecentDocuments();
    EXPECT_TRUE(fs::is_symlink(recent));
    ExpectOutsideIntact();
}

TEST(LinuxShellPaths, RecentlyUsedListLivesInTheDataHome) {
    const ScopedEnv data("XDG_DATA_HOME", SandboxHome().string() + "/data");
    EXPECT_EQ(LinuxShell::RecentlyUsedPath(), SandboxHome().string() + "/data/recently-used.xbel");
}

TEST_F(LinuxShellTest, EmptyRecycleBinEmptiesTheTrashOfDriveCOrOfAll) {
    ASSERT_TRUE(m_machine);
    // An empty root stands for every drive. The letter counts in either case, and a path below the
    // drive counts as the drive: "C:\WINDOWS\" empties the trash, while "D:\", a share, or "C"
    // without its colon leave it. The answer is 0 for each of them, so only the folder's contents
    // show the difference.
    const struct {
        std::string root;
        unsigned flags;
        bool emptied;
    } cases[] = {
        {"", 0, true},
        {"", SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND, true},
        {"C:\\", SHERB_NOCONFIRMATION, true},
        {"c:\\", 0, true},
        {"C:\\WINDOWS\\", 0, true},
        {"D:\\", 0, false},
        {"z:\\", SHERB_NOCONFIRMATION, false},
        {"\\\\server\\share\\", 0, false},
        {"C", 0, false},
    };
    const fs::path trash = m_tmp.path() / "Trash";
    for (const auto& c : cases) {
        ASSERT_TRUE(InSandbox(trash));
        WriteFile(trash / "files" / "old.txt", "old");
        fs::create_symlink(m_outside / "target.bin", trash / "files" / "link");
        WriteFile(trash / "info" / "old.txt.trashinfo", "[Trash Info]\n");
        WriteFile(trash / "info" / "link.trashinfo", "[Trash Info]\n");
        LinuxShell shell = Shell(trash.string());
        EXPECT_EQ(shell.EmptyRecycleBin(c.root, c.flags), 0) << c.root;
        // Written in sorted order, as Names() gives them. An item and its .trashinfo file must go
        // together or stay together.
        const std::vector<std::string> files =
            c.emptied ? std::vector<std::string>{} : std::vector<std::string>{"link", "old.txt"};
        const std::vector<std::string> info =
            c.emptied ? std::vector<std::string>{}
                      : std::vector<std::string>{"link.trashinfo", "old.txt.trashinfo"};
        EXPECT_EQ(Names(trash / "files"), files) << c.root;
        EXPECT_EQ(Names(trash / "info"), info) << c.root;
        ExpectOutsideIntact();
        fs::remove_all(trash);
    }
}

TEST_F(LinuxShellTest, EmptyRecycleBinReportsWhatCouldNotBeEmptied) {
    ASSERT_TRUE(m_machine);
    const fs::path trash = m_tmp.path() / "Trash";
    fs::create_directories(trash);
    // The trash's "files" is itself a link. Emptying through it would delete inner.txt, so the
    // call has to report an error instead, except for D:, for which there is nothing to empty.
    fs::create_symlink(m_outside / "folder", trash / "files");
    LinuxShell shell = Shell(trash.string());
    EXPECT_NE(shell.EmptyRecycleBin("", 0), 0);
    EXPECT_NE(shell.EmptyRecycleBin("C:\\", 0), 0);
    EXPECT_EQ(shell.EmptyRecycleBin("D:\\", 0), 0);
    ExpectOutsideIntact();
}

TEST_F(LinuxShellTest, StartDetachedAnswersWhetherTheProgramStarted) {
    ASSERT_TRUE(m_machine);
    // Looked up in PATH, because its folder differs between systems.
    const std::string truePath = QStandardPaths::findExecutable("true").toStdString();
    ASSERT_FALSE(truePath.empty());
    // The last case has a program that exists and a working directory that does not: the start
    // must be refused rather than made from some other folder.
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> arguments;
        std::string workingDirectory;
        bool started;
    } cases[] = {
        {"a program", truePath, {"with", "some arguments"}, m_tmp.str(), true},
        {"no working directory given", truePath, {}, "", true},
        {"a Windows program", "iea.exe", {"-x"}, m_tmp.str(), false},
        {"a missing path", m_tmp / "missing/program", {}, m_tmp.str(), false},
        {"a file that cannot run", (m_outside / "target.bin").string(), {}, m_tmp.str(), false},
        {"a missing working directory", truePath, {}, m_tmp / "missing", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Shell().StartDetached(c.program, c.arguments, c.workingDirectory), c.started)
            << c.name;
    }
}

TEST_F(LinuxShellTest, TheCompanionRunsInTheProgramFolder) {
    ASSERT_TRUE(m_machine);
    const fs::path program = m_tmp.path() / "Program Files" / "Nimbrel";
    const fs::path report = m_tmp.path() / "folder.txt";
    // Renamed into place, so the test never reads a half-written report.
    WriteFile(program / "iea.exe", "#!/bin/sh\npwd -P > '" + report.string() + ".part' && mv '" +
                                       report.string() + ".part' '" + report.string() + "'\n");
    // Only the owner's execute bit is added; without it the script could not be started.
    fs::permissions(program / "iea.exe", fs::perms::owner_exec, fs::perm_options::add);
    ASSERT_TRUE(Shell().StartDetached((program / "iea.exe").string(), {"1"}, program.string()));
    // The program runs apart from the test, so its report is polled for, in steps of 20 ms up to
    // about 5 seconds.
    for (int waited = 0; !fs::exists(report) && waited < 5000; waited += 20)
        ::usleep(20 * 1000);
    // pwd -P prints the path with its links resolved, hence canonical() on this side, and ends it
    // with a newline.
    EXPECT_EQ(ReadFile(report), fs::canonical(program).string() + "\n");
}

} // namespace
} // namespace nimbrel
