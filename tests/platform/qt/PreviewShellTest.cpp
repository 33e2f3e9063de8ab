/*
 * Compares PreviewShell with LinuxShell: the preview has to list in a ledger what the real shell
 * would remove, and leave files, links and registry as they are. Several tests take a snapshot of
 * the temporary folder, run the preview, compare the snapshot and the ledger's rows, and then let
 * the real shell work on the same data to see that both agree. The preview goes first there,
 * because the real call takes away what it would list. The preview's file system and registry wrap
 * the real ones and share a ledger, and later reads through them see the listed things as gone.
 */
#include "platform/qt/PreviewShell.h"

#include "platform/linux/HiveRegistry.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/qt/LinuxShell.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/linux/PosixLocale.h"
#include "preview/PreviewFileSystem.h"
#include "preview/PreviewRegistry.h"
#include "platform/WinTypes.h"
#include "ScopedEnv.h"
#include "TestHome.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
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

// Two real entries and one inside an XML comment, which a plain text search would wrongly count.
// The second address has an XML escape and a percent escape: &amp; is to be read as &, while %20
// stays as it is.
const char* const kList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xbel version=\"1.0\"\n"
    "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
    "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
    ">\n"
    "  <bookmark href=\"file:///home/u/secret.odt\" added=\"2024-01-01T10:00:00Z\"/>\n"
    "  <!-- <bookmark href=\"file:///not/an/entry\"/> -->\n"
    "  <bookmark href=\"file:///home/u/a%20b&amp;c.txt\" added=\"2024-01-02T10:00:00Z\">\n"
    "    <info><metadata owner=\"http://freedesktop.org\">\n"
    "      <mime:mime-type type=\"text/plain\"/>\n"
    "    </metadata></info>\n"
    "  </bookmark>\n"
    "</xbel>\n";

// Everything below a folder, byte for byte: each name with its kind and its contents or target.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> found;
    // Asks about the name itself, so that a missing folder gives an empty map instead of an
    // exception from the iterator.
    if (!fs::exists(fs::symlink_status(folder)))
        return found;
    // The iterator does not descend into linked folders, so what a link leads to is recorded only
    // where it really lies.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        // Links must be tested first, since is_directory() follows them: a link to a folder would
        // be noted as "folder", and ReadFile would be tried on a dangling one.
        if (entry.is_symlink())
            found[name] = "link " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            found[name] = "folder";
        else
            found[name] = "file " + ReadFile(entry.path());
    }
    return found;
}

// The sorting is also what set_difference needs further down.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using Row = std::pair<std::string, std::string>; // the kind's name and what

// Starting at "from" shows only what was added since a count taken earlier; a start at or past the
// end gives no rows.
std::vector<Row> Rows(const PreviewLedger& ledger, std::size_t from = 0) {
    std::vector<Row> rows;
    for (std::size_t i = from; i < ledger.Items().size(); ++i)
        rows.emplace_back(PreviewLedger::KindName(ledger.Items()[i].kind), ledger.Items()[i].what);
    return rows;
}

class PreviewShellTest : public ::testing::Test {
protected:
    // Failures are only recorded here, as ASSERT_ macros cannot return from a constructor; the
    // tests check m_machine before they use the shells.
    PreviewShellTest() {
        std::string error;
        m_machine = LinuxMachine::Open(m_tmp / "machine", error);
        EXPECT_TRUE(m_machine) << error;
        if (m_machine)
            m_registry = std::make_unique<HiveRegistry>(
                m_machine->RegistryFolder(), true,
                [](int, const std::string& line) { ADD_FAILURE() << line; });
        // Wraps the registry made just above, so it can exist only when that one does.
        if (m_registry)
            m_previewRegistry = std::make_unique<PreviewRegistry>(*m_registry, m_ledger, true);
        fs::create_directories(m_data);
        // Some tests empty this trash for real, so it has to lie within the test's own folders.
        EXPECT_TRUE(InSandbox(m_trash)) << m_trash;
    }

    FreedesktopTrash Trash() const { return FreedesktopTrash(m_trash.string(), {}, ::getuid()); }
    // Every shell made here writes to the fixture's m_ledger, so rows from several calls in a test
    // add up. A test that needs separate rows builds its own shell and ledger.
    PreviewShell Preview() {
        return PreviewShell(*m_machine, m_previewFiles, *m_previewRegistry, Trash(), m_ledger);
    }
    // Works on the same trash, machine and registry as the preview, but on the real ones and
    // without a ledger.
    LinuxShell Real() { return LinuxShell(*m_machine, *m_registry, Trash()); }
    fs::path Recent() const { return *m_machine->SpecialFolder(CSIDL_RECENT); }

    // A trash as a desktop leaves it: files, a hidden one, a folder with more inside, links out
    // of it, their info files, an info file whose item is gone, and the size cache.
    void FillTrash() {
        WriteFile(m_trash / "files" / "report.txt", "report");
        // The contents have known lengths, 6 bytes for "report" and 7 for "hidden!", which the
        // size test expects.
        WriteFile(m_trash / "files" / ".hidden", "hidden!");
        WriteFile(m_trash / "files" / "album" / "2019" / "photo.jpg", "photo");
        fs::create_symlink(m_outside / "target.bin", m_trash / "files" / "file-link");
        fs::create_symlink(m_trash / "gone", m_trash / "files" / "dangling-link");
        // Six info files for five items: "orphan" has nothing in "files", so it must not appear
        // among the listed items.
        for (const std::string name :
             {"report.txt", ".hidden", "album", "file-link", "dangling-link", "orphan"})
            WriteFile(m_trash / "info" / (name + ".trashinfo"), "[Trash Info]\nPath=/x/" + name);
        WriteFile(m_trash / "info" / "README", "not an info file");
        WriteFile(m_trash / "directorysizes", "4096 1700000000 album\n");
        WriteFile(m_outside / "target.bin", "outside");
    }
    // The rows expected for these names, in the order given; callers pass them sorted.
    std::vector<Row> TrashRows(const std::vector<std::string>& names) const {
        std::vector<Row> rows;
        for (const std::string& name : names)
            rows.emplace_back("Trash item", (m_trash / "files" / name).string());
        return rows;
    }
    // Goes to the real registry and not through the preview, so the set-up leaves nothing in the
    // ledger.
    void SetString(const std::string& subKey, const std::string& name, const std::string& text) {
        HKEY key = 0;
        ASSERT_EQ(m_registry->CreateKey(HKEY_CURRENT_USER, subKey, key, nullptr), ERROR_SUCCESS);
        std::vector<std::uint8_t> data(text.begin(), text.end());
        // The terminating NUL is part of the stored data.
        data.push_back(0);
        ASSERT_EQ(m_registry->SetValue(key, name, REG_SZ, data), ERROR_SUCCESS);
        m_registry->CloseKey(key);
    }

    // Members are built in this order and some refer to earlier ones: m_files uses m_locale, and
    // m_previewFiles uses m_files and m_ledger. The preview registry comes last and is destroyed
    // first, before the registry and the ledger it refers to.
    TempDir m_tmp;
    fs::path m_data = m_tmp.path() / "data";
    fs::path m_trash = m_tmp.path() / "Trash";
    fs::path m_outside = m_tmp.path() / "outside";
    ScopedEnv m_dataHome{"XDG_DATA_HOME", m_data.string()};
    std::unique_ptr<LinuxMachine> m_machine;
    std::unique_ptr<HiveRegistry> m_registry;
    PosixLocale m_locale;
    LinuxFileSystem m_files{m_locale};
    PreviewLedger m_ledger;
    PreviewFileSystem m_previewFiles{m_files, m_ledger};
    std::unique_ptr<PreviewRegistry> m_previewRegistry;
};

TEST_F(PreviewShellTest, EmptyRecycleBinListsWhatTheRealOneRemovesAndChangesNothing) {
    ASSERT_TRUE(m_machine);
    const struct {
        std::string root;
        bool emptied;
    } cases[] = {
        {"", true}, {"C:\\", true}, {"c:\\WINDOWS\\", true}, {"D:\\", false}, {"C", false},
    };
    for (const auto& c : cases) {
        FillTrash();
        const auto before = Snapshot(m_tmp.path());
        const std::vector<std::string> items = Names(m_trash / "files");
        // A ledger for each case keeps its rows apart. The shell must write the trash items to the
        // ledger it was given, not to the one that m_previewFiles and m_previewRegistry hold.
        PreviewLedger ledger;
        PreviewShell preview(*m_machine, m_previewFiles, *m_previewRegistry, Trash(), ledger);

        EXPECT_EQ(preview.EmptyRecycleBin(c.root, SHERB_NOCONFIRMATION), 0) << c.root;
        EXPECT_EQ(Snapshot(m_tmp.path()), before) << c.root;
        // An item gives one row, whatever it contains: "album" is listed, but not the photo two
        // folders below it. Info files and the size cache give none.
        EXPECT_EQ(Rows(ledger), TrashRows(c.emptied ? items : std::vector<std::string>{}))
            << c.root;
        // The second call of the run finds the trash as the first left it.
        const std::size_t listed = ledger.Items().size();
        // The same shell object is used again, as it has to remember what it has already listed.
        // Nothing was really removed, so a fresh look at the folder would list it all twice.
        EXPECT_EQ(preview.EmptyRecycleBin(c.root, 0), 0) << c.root;
        EXPECT_EQ(ledger.Items().size(), listed) << c.root;

        // What the real call removes is what was listed.
        EXPECT_EQ(Real().EmptyRecycleBin(c.root, 0), 0) << c.root;
        std::vector<std::string> removed;
        const std::vector<std::string> left = Names(m_trash / "files");
        // Both lists are sorted, as set_difference requires. For "C:\" nothing is left, so all
        // five items count as removed; for "D:\" everything is left and the difference is empty.
        std::set_difference(items.begin(), items.end(), left.begin(), left.end(),
                            std::back_inserter(removed));
        EXPECT_EQ(Rows(ledger), TrashRows(removed)) << c.root;
        // The real call removed "file-link" in some of the cases, and its target must have
        // survived that.
        EXPECT_EQ(ReadFile(m_outside / "target.bin"), "outside");
        fs::remove_all(m_trash);
    }
}

TEST_F(PreviewShellTest, ATrashItemHasASizeOnlyWhenItIsAFile) {
    ASSERT_TRUE(m_machine);
    FillTrash();
    EXPECT_EQ(Preview().EmptyRecycleBin("", 0), 0);
    // Keyed by the last part of the path, which is enough because the items all lie directly in
    // "files".
    std::map<std::string, std::optional<std::uint64_t>> sizes;
    for (const PreviewItem& item : m_ledger.Items())
        sizes[fs::path(item.what).filename().string()] = item.size;
    // "album" has no size although it holds a file, and "file-link" none although its target has 7
    // bytes.
    const std::map<std::string, std::optional<std::uint64_t>> expected = {
        {"report.txt", 6},
        {".hidden", 7},
        {"album", std::nullopt},
        {"file-link", std::nullopt},
        {"dangling-link", std::nullopt},
    };
    EXPECT_EQ(sizes, expected);
}

TEST_F(PreviewShellTest, ANewlyTrashedItemIsListedByTheNextCall) {
    ASSERT_TRUE(m_machine);
    FillTrash();
    PreviewShell preview = Preview();
    EXPECT_EQ(preview.EmptyRecycleBin("", 0), 0);
    // Marks where the second call's rows begin. Only the new item may follow, not the five listed
    // before.
    const std::size_t listed = m_ledger.Items().size();
    WriteFile(m_trash / "files" / "later.txt", "later");
    EXPECT_EQ(preview.EmptyRecycleBin("", 0), 0);
    EXPECT_EQ(Rows(m_ledger, listed), TrashRows({"later.txt"}));
}

TEST_F(PreviewShellTest, EmptyRecycleBinAnswersTheRealOnesErrorFromWhatItCanSee) {
    ASSERT_TRUE(m_machine);
    WriteFile(m_outside / "folder" / "inner.txt", "inner");
    fs::create_directories(m_trash);
    // With "files" being a link, the real shell refuses to empty the trash. The preview has to
    // give the same answer without trying a removal.
    fs::create_symlink(m_outside / "folder", m_trash / "files");
    const auto before = Snapshot(m_tmp.path());
    for (const std::string root : {"", "C:\\", "D:\\"}) {
        const long answer = Preview().EmptyRecycleBin(root, 0);
        // From the second root on, this also shows that the real call of the round before changed
        // nothing.
        EXPECT_EQ(Snapshot(m_tmp.path()), before) << root;
        EXPECT_EQ(answer, Real().EmptyRecycleBin(root, 0)) << root;
    }
    // Even where the answer is an error, nothing may be listed as removed.
    EXPECT_EQ(Rows(m_ledger), std::vector<Row>{});
    EXPECT_EQ(ReadFile(m_outside / "folder" / "inner.txt"), "inner");
}

TEST_F(PreviewShellTest, ClearRecentDocumentsListsWhatTheRealOneRemovesAndChangesNothing) {
    ASSERT_TRUE(m_machine);
    const fs::path recent = Recent();
    ASSERT_TRUE(InSandbox(recent)) << recent;
    WriteFile(recent / "letter.doc.lnk", "shortcut");
    WriteFile(recent / "folder" / "deep.lnk", "deep");
    SetString(kRecentDocs, "MRUListEx", "1");
    SetString(kRecentDocs + "\\.doc", "0", "letter.doc");
    const fs::path list = m_data / "recently-used.xbel";
    WriteFile(list, kList);
    // Covers the whole temporary folder, with the machine's folder in it, so a change written to
    // disk there is seen as well.
    const auto before = Snapshot(m_tmp.path());

    PreviewShell preview = Preview();
    preview.ClearRecentDocuments();
    EXPECT_EQ(Snapshot(m_tmp.path()), before);
    const std::string key = "HKEY_CURRENT_USER\\" + kRecentDocs;
    // The order counts too: names are sorted, a folder comes after its contents, as it could only
    // be removed once empty, and registry keys come before values. The value inside "\.doc" has no
    // row of its own, since it goes with its key. The list's entries follow in the order of the
    // document.
    const std::vector<Row> expected = {
        {"file", (recent / "folder" / "deep.lnk").string()},
        {"folder", (recent / "folder").string()},
        {"file", (recent / "letter.doc.lnk").string()},
        {"registry key", key + "\\.doc"},
        {"registry value", key + "\\MRUListEx"},
        {"list entry", "file:///home/u/secret.odt"},
        {"list entry", "file:///home/u/a%20b&c.txt"},
    };
    EXPECT_EQ(Rows(m_ledger), expected);

    // Later reads of the run see it all gone, and a second call finds nothing more.
    std::unique_ptr<IFolder> folder;
    // Starts with a made-up entry, so that an empty result proves List() clears the vector and
    // does not merely add nothing.
    std::vector<FolderEntry> entries{{"stale", {}}};
    // The answer is false on success here. The folder itself can still be opened; only its
    // contents are gone.
    ASSERT_FALSE(m_previewFiles.OpenFolder(recent.string(), folder));
    EXPECT_FALSE(folder->List(entries));
    EXPECT_TRUE(entries.empty());
    std::string text;
    // Read through the preview's file system, the list is still a readable file but has no
    // entries, just as the real shell would leave it.
    EXPECT_FALSE(m_previewFiles.ReadAll(list.string(), text));
    EXPECT_EQ(LinuxShell::RecentlyUsedEntries(text), std::vector<std::string>{});
    preview.ClearRecentDocuments();
    EXPECT_EQ(Rows(m_ledger), expected);
    EXPECT_EQ(Snapshot(m_tmp.path()), before);

    // The real call then removes those files and entries.
    Real().ClearRecentDocuments();
    EXPECT_EQ(Names(recent), std::vector<std::string>{});
    EXPECT_EQ(LinuxShell::RecentlyUsedEntries(ReadFile(list)), std::vector<std::string>{});
    HKEY opened = 0;
    // The key must still open after the real call. With index 0 refused for both values and
    // subkeys, it is empty.
    ASSERT_EQ(m_registry->OpenKey(HKEY_CURRENT_USER, kRecentDocs, KEY_READ, opened), ERROR_SUCCESS);
    std::string name;
    EXPECT_NE(m_registry->EnumValue(opened, 0, name), ERROR_SUCCESS);
    EXPECT_NE(m_registry->EnumKey(opened, 0, name), ERROR_SUCCESS);
    m_registry->CloseKey(opened);
}

TEST_F(PreviewShellTest, TheDesktopListIsReadAsTheRealShellWouldReplaceIt) {
    ASSERT_TRUE(m_machine);
    const fs::path list = m_data / "recently-used.xbel";
    const fs::path elsewhere = m_outside / "elsewhere.xbel";
    WriteFile(elsewhere, kList);
    // "entries" is what the preview must list when "make" has put its object in the list's place.
    // Only a plain file with an <xbel> root yields any; the HTML case has a bookmark element under
    // the wrong root.
    const struct {
        const char* name;
        std::function<void()> make;
        std::vector<std::string> entries;
    } cases[] = {
        {"no list", [] {}, {}},
        {"a list",
         [&] { WriteFile(list, kList); },
         {"file:///home/u/secret.odt", "file:///home/u/a%20b&c.txt"}},
        // Replaced, as the real shell replaces it; what it leads to stays and is not read.
        {"a link to a list", [&] { fs::create_symlink(elsewhere, list); }, {}},
        {"a dangling link", [&] { fs::create_symlink(m_outside / "nothing", list); }, {}},
        {"a folder of that name", [&] { WriteFile(list / "inside.xbel", kList); }, {}},
        {"not a list", [&] { WriteFile(list, "<html><bookmark href=\"x\"/></html>"); }, {}},
    };
    for (const auto& c : cases) {
        c.make();
        const auto before = Snapshot(m_tmp.path());
        // Ledger, file system and registry are new for each case. The preview remembers what it
        // has replaced, so sharing them would carry one case's result over to the next.
        PreviewLedger ledger;
        PreviewFileSystem files(m_files, ledger);
        PreviewRegistry registry(*m_registry, ledger, true);
        PreviewShell(*m_machine, files, registry, Trash(), ledger).ClearRecentDocuments();
        EXPECT_EQ(Snapshot(m_tmp.path()), before) << c.name;
        std::vector<std::string> entries;
        for (const PreviewItem& item : ledger.Items())
            if (item.kind == PreviewKind::ListEntry)
                entries.push_back(item.what);
        EXPECT_EQ(entries, c.entries) << c.name;
        // Takes away a file, a folder or just the link, and does nothing when there is no list.
        // The target in m_outside stays for the link case.
        fs::remove_all(list);
    }
}

TEST_F(PreviewShellTest, StartDetachedStartsNothing) {
    ASSERT_TRUE(m_machine);
    const fs::path program = m_tmp.path() / "iea.exe";
    const fs::path started = m_tmp.path() / "started";
    WriteFile(program, "#!/bin/sh\ntouch '" + started.string() + "'\n");
    fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
    // Runs the script for real first. If it could not start or write its file, the absence of that
    // file later would prove nothing.
    ASSERT_TRUE(Real().StartDetached(program.string(), {}, m_tmp.str()));
    for (int waited = 0; !fs::exists(started) && waited < 5000; waited += 20)
        ::usleep(20 * 1000);
    ASSERT_TRUE(fs::exists(started)); // the program does start when asked for real
    // Cleared away so that the file can only reappear if the preview starts the program.
    fs::remove(started);

    // A program started by mistake would run apart from the test, so the pause that follows gives
    // it time to leave its file before the check.
    EXPECT_FALSE(Preview().StartDetached(program.string(), {"1"}, m_tmp.str()));
    ::usleep(300 * 1000);
    EXPECT_FALSE(fs::exists(started));
    // The refused start is not recorded either; the ledger stays empty.
    EXPECT_EQ(Rows(m_ledger), std::vector<Row>{});
}

} // namespace
} // namespace nimbrel
