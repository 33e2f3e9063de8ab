#include "preview/PreviewFileSystem.h"

#include "fakes/FakeFileSystem.h"
#include "folders/FolderWalk.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace nimbrel::test {
namespace {

using Node = FakeFileSystem::Node;

// Calls fn on every node of the fake below path, the node at path included, with its path.
void Visit(const FakeFileSystem& files, const std::string& path,
           const std::function<void(const std::string&, const Node&)>& fn) {
    std::function<void(const std::string&, const Node&)> visit = [&](const std::string& at,
                                                                     const Node& node) {
        fn(at, node);
        for (const auto& [name, child] : node.children)
            visit(at == "/" ? "/" + name : at + "/" + name, *child);
    };
    visit(path, *files.NodeAt(path));
}

// All the fake holds, by path: kinds, identities, contents, link targets, and its records of
// opens for overwriting, of bytes written and of flushes.
std::map<std::string, std::string> Snapshot(const FakeFileSystem& files) {
    std::map<std::string, std::string> all;
    Visit(files, "/", [&](const std::string& path, const Node& node) {
        std::ostringstream text;
        text << "kind " << static_cast<int>(node.kind) << " device " << node.device << " inode "
             << node.inode << " mount " << node.mount << " links " << node.links << " opens "
             << node.opens << " written " << node.bytesWritten << " flushes " << node.flushed.size()
             << " target '" << node.target << "' bytes '" << node.bytes << "'";
        all[path] = text.str();
    });
    return all;
}

std::vector<std::string> NamesOf(const std::vector<FolderEntry>& entries) {
    std::vector<std::string> names;
    for (const FolderEntry& entry : entries)
        names.push_back(entry.name);
    return names;
}

class PreviewFileSystemTest : public ::testing::Test {
protected:
    // Every test builds its tree, then freezes it: at its end nothing underneath may differ.
    void Freeze() { m_before = Snapshot(base); }
    void TearDown() override {
        ASSERT_FALSE(m_before.empty()) << "the test never froze the base";
        EXPECT_EQ(Snapshot(base), m_before);
        EXPECT_EQ(base.appendCalls, 0);
    }

    std::unique_ptr<IFolder> Open(const std::string& path) {
        std::unique_ptr<IFolder> folder;
        EXPECT_FALSE(preview.OpenFolder(path, folder)) << path;
        return folder;
    }
    std::unique_ptr<IFolder> Open(IFolder& parent, const std::string& name) {
        std::unique_ptr<IFolder> folder;
        EXPECT_FALSE(parent.OpenFolder(name, folder)) << name;
        return folder;
    }
    static std::vector<std::string> List(IFolder& folder) {
        std::vector<FolderEntry> entries;
        EXPECT_FALSE(folder.List(entries));
        return NamesOf(entries);
    }
    // The ledger as "kind path size" rows.
    std::vector<std::string> Ledger() const {
        std::vector<std::string> rows;
        for (const PreviewItem& item : ledger.Items()) {
            rows.push_back(std::string(PreviewLedger::KindName(item.kind)) + " " + item.what +
                           (item.size ? " " + std::to_string(*item.size) : ""));
        }
        return rows;
    }

    FakeFileSystem base;
    PreviewLedger ledger;
    PreviewFileSystem preview{base, ledger};

private:
    std::map<std::string, std::string> m_before;
};

using Rows = std::vector<std::string>;

TEST_F(PreviewFileSystemTest, WhatGoesThroughOneRouteIsGoneThroughEveryRoute) {
    base.Put("/home/u/cache/page.html", "12345");
    base.Put("/home/u/cache/keep.txt", "k");
    base.AddLink("/home/u/cache/latest", "/home/u/cache/keep.txt");
    base.AddLink("/home/u/shortcut", "/home/u/cache");
    base.Put("/home/u/own.log", "log!");
    Freeze();

    const auto byPath = Open("/home/u/cache");
    const auto home = Open("/home/u");
    const auto byName = Open(*home, "cache");
    const auto throughLink = Open("/home/u/shortcut");

    const FileInfo page = byPath->Inspect("page.html");
    ASSERT_EQ(page.kind, EntryKind::File);
    EXPECT_FALSE(byPath->Unlink("page.html", &page));
    EXPECT_FALSE(byName->Unlink("latest", nullptr)); // the link itself, not what it points at
    EXPECT_FALSE(preview.Remove("/home/u/own.log"));

    for (IFolder* folder : {byPath.get(), byName.get(), throughLink.get()}) {
        EXPECT_EQ(folder->Inspect("page.html").kind, EntryKind::Missing);
        EXPECT_EQ(folder->Inspect("latest").kind, EntryKind::Missing);
        EXPECT_EQ(List(*folder), Rows{"keep.txt"});
        EXPECT_EQ(folder->Unlink("page.html", nullptr).number, 53);
    }
    EXPECT_EQ(home->Inspect("own.log").kind, EntryKind::Missing);
    EXPECT_EQ(List(*home), (Rows{"cache", "shortcut"}));
    for (const std::string path : {"/home/u/cache/page.html", "/home/u/shortcut/page.html",
                                   "/home/u/cache/latest", "/home/u/own.log"}) {
        EXPECT_EQ(preview.Inspect(path).kind, EntryKind::Missing) << path;
        std::string bytes;
        EXPECT_EQ(preview.ReadAll(path, bytes).number, 53) << path;
        EXPECT_EQ(preview.Remove(path).number, 53) << path;
    }
    // What stays reads as it is, by every route.
    std::string bytes;
    EXPECT_FALSE(preview.ReadAll("/home/u/shortcut/keep.txt", bytes));
    EXPECT_EQ(bytes, "k");
    EXPECT_TRUE(throughLink->Inspect("keep.txt").SameEntry(base.Inspect("/home/u/cache/keep.txt")));

    EXPECT_EQ(Ledger(), (Rows{"file /home/u/cache/page.html 5", "file /home/u/cache/latest 0",
                              "file /home/u/own.log 4"}));
}

TEST_F(PreviewFileSystemTest, RefusedRemovalsAnswerAsTheRealOnesAndRecordNothing) {
    base.Put("/r/swapped", "first");
    base.Put("/r/other", "o");
    base.Put("/r/full/inside", "i");
    base.AddFolder("/r/mounted");
    base.SetMount("/r/mounted", 1, 9);
    const auto r = Open("/r");
    const FileInfo firstLook = r->Inspect("swapped");
    // Another process puts a new file under the name after the look.
    base.Remove("/r/swapped");
    base.Put("/r/swapped", "second");
    Freeze();

    struct Case {
        std::string what;
        std::string name;
        std::function<FileError()> call;
        int number;
    };
    const std::vector<Case> cases = {
        {"unlink of a name swapped since the look", "swapped",
         [&] { return r->Unlink("swapped", &firstLook); }, 75},
        {"unlink expecting another file", "other", [&] { return r->Unlink("other", &firstLook); },
         75},
        {"unlink of a folder", "full", [&] { return r->Unlink("full", nullptr); }, 75},
        {"unlink of a missing name", "absent", [&] { return r->Unlink("absent", nullptr); }, 53},
        {"unlink of what is no entry name", "..", [&] { return r->Unlink("..", nullptr); }, 75},
        {"removal of a folder that is not empty", "full", [&] { return r->RemoveFolder("full"); },
         75},
        {"removal of a file as a folder", "other", [&] { return r->RemoveFolder("other"); }, 76},
        {"removal of a missing folder", "absent", [&] { return r->RemoveFolder("absent"); }, 76},
        {"removal of a mount point", "mounted", [&] { return r->RemoveFolder("mounted"); }, 75},
        {"removal by path of a folder", "full", [&] { return preview.Remove("/r/full"); }, 75},
    };
    for (const Case& c : cases) {
        const FileInfo before = r->Inspect(c.name);
        EXPECT_EQ(c.call().number, c.number) << c.what;
        EXPECT_EQ(r->Inspect(c.name).kind, before.kind) << c.what;
    }
    EXPECT_EQ(Ledger(), Rows{});
}

TEST_F(PreviewFileSystemTest, AFolderGoesOnlyOnceEmptyAndTakesWhatWasUnderIt) {
    base.Put("/t/f/x.txt", "xx");
    base.Put("/t/f/sub/y.txt", "yyy");
    Freeze();
    const auto t = Open("/t");
    const auto f = Open(*t, "f");
    const auto sub = Open(*f, "sub");

    EXPECT_EQ(t->RemoveFolder("f").number, 75);
    EXPECT_FALSE(f->Unlink("x.txt", nullptr));
    EXPECT_EQ(t->RemoveFolder("f").number, 75) << "sub is still in it";
    EXPECT_EQ(f->RemoveFolder("sub").number, 75) << "y.txt is still in it";
    EXPECT_FALSE(sub->Unlink("y.txt", nullptr));
    EXPECT_FALSE(f->RemoveFolder("sub"));
    EXPECT_FALSE(t->RemoveFolder("f"));
    EXPECT_EQ(Ledger(), (Rows{"file /t/f/x.txt 2", "file /t/f/sub/y.txt 3", "folder /t/f/sub",
                              "folder /t/f"}));

    for (const std::string path : {"/t/f", "/t/f/sub", "/t/f/sub/y.txt"}) {
        EXPECT_EQ(preview.Inspect(path).kind, EntryKind::Missing) << path;
        std::unique_ptr<IFolder> folder;
        EXPECT_EQ(preview.OpenFolder(path, folder).number, 76) << path;
        EXPECT_EQ(folder, nullptr);
    }
    std::unique_ptr<IFolder> again;
    EXPECT_EQ(t->OpenFolder("f", again).number, 76);
    EXPECT_EQ(sub->OpenParent(again).number, 76) << "a removed folder is above nothing";
    EXPECT_EQ(List(*t), Rows{});
    EXPECT_EQ(t->RemoveFolder("f").number, 76);
    EXPECT_EQ(ledger.Items().size(), 4u);
}

// The way a folder is emptied: list, remove the first name, list again, until nothing is listed.
TEST_F(PreviewFileSystemTest, EmptyingAFolderNameByNameEnds) {
    base.Put("/c/a", "1");
    base.Put("/c/.hidden", "22");
    base.AddLink("/c/link", "/c/a");
    base.AddSpecial("/c/pipe");
    for (int i = 0; i < 20; ++i)
        base.Put("/c/f" + std::to_string(i), std::string(i, 'x'));
    Freeze();
    const auto c = Open("/c");
    std::size_t removals = 0;
    for (std::vector<FolderEntry> entries;;) {
        ASSERT_FALSE(c->List(entries));
        if (entries.empty())
            break;
        ASSERT_LT(removals, 24u) << "the listing never empties";
        ASSERT_FALSE(c->Unlink(entries.front().name, nullptr)) << entries.front().name;
        ++removals;
    }
    EXPECT_EQ(removals, 24u);
    EXPECT_EQ(ledger.Items().size(), 24u);
    EXPECT_EQ(Ledger().front(), "file /c/.hidden 2");
}

TEST_F(PreviewFileSystemTest, OverwritingIsDecidedAsTheRealServiceDecidesAndWritesNothing) {
    base.Put("/o/plain", "secret");
    base.AddLink("/o/link", "/o/plain");
    base.AddSpecial("/o/pipe");
    base.Put("/o/twice", "t");
    base.NodeAt("/o/twice")->links = 2;
    base.AddFolder("/o/dir");
    base.Put("/o/gone", "g");
    Freeze();
    const auto o = Open("/o");
    ASSERT_FALSE(o->Unlink("gone", nullptr));

    struct Case {
        std::string name;
        int number;
        EntryKind pinned;
    };
    const Case cases[] = {{"plain", 0, EntryKind::File},     {"link", 75, EntryKind::Missing},
                          {"pipe", 75, EntryKind::System},   {"twice", 75, EntryKind::File},
                          {"dir", 75, EntryKind::Missing},   {"gone", 76, EntryKind::Missing},
                          {"absent", 76, EntryKind::Missing}};
    for (const Case& c : cases) {
        FileInfo pinned;
        pinned.kind = EntryKind::Link; // whatever was in it before
        std::unique_ptr<IOverwriteFile> file;
        EXPECT_EQ(o->OpenForOverwrite(c.name, pinned, file).number, c.number) << c.name;
        EXPECT_EQ(file != nullptr, c.number == 0) << c.name;
        EXPECT_EQ(pinned.kind, c.pinned) << c.name;
        if (pinned.kind != EntryKind::Missing) {
            EXPECT_TRUE(pinned.SameEntry(base.Inspect("/o/" + c.name))) << c.name;
        }
        if (file) {
            const std::string pass(4096, '7');
            EXPECT_FALSE(file->WriteAt(0, pass.data(), pass.size()));
            file->BeginFlush();
            FileError flushed{1, "not over"};
            EXPECT_TRUE(file->FlushDone(0, flushed));
            EXPECT_FALSE(flushed);
            EXPECT_FALSE(file->Close());
        }
    }
    // The passes are no removal.
    EXPECT_EQ(Ledger(), Rows{"file /o/gone 1"});
    EXPECT_EQ(preview.Inspect("/o/plain").size, 6u);
}

TEST_F(PreviewFileSystemTest, TheProgramsOwnFilesAreWrittenAboveTheBase) {
    base.Put("/m/settings.ini", "old");
    base.Put("/m/run.log", "line1\n");
    base.AddFolder("/m/lists");
    Freeze();
    EXPECT_FALSE(preview.WriteAtomic("/m/settings.ini", "new"));
    EXPECT_FALSE(preview.Append("/m/run.log", "line2\n"));
    EXPECT_FALSE(preview.CreateFolder("/m/made"));
    EXPECT_FALSE(preview.CreateFolder("/m/made")) << "one that is there already is no failure";
    EXPECT_FALSE(preview.Append("/m/made/new.log", "a"));
    EXPECT_FALSE(preview.Append("/m/made/new.log", "b"));
    EXPECT_FALSE(preview.WriteAtomic("/m/lists/files.txt", "/x\n"));

    const std::map<std::string, std::string> written = {{"/m/settings.ini", "new"},
                                                        {"/m/run.log", "line1\nline2\n"},
                                                        {"/m/made/new.log", "ab"},
                                                        {"/m/lists/files.txt", "/x\n"}};
    for (const auto& [path, expected] : written) {
        std::string bytes;
        EXPECT_FALSE(preview.ReadAll(path, bytes)) << path;
        EXPECT_EQ(bytes, expected) << path;
        EXPECT_TRUE(preview.FileExists(path)) << path;
        EXPECT_EQ(preview.Inspect(path).size, expected.size()) << path;
    }
    EXPECT_TRUE(preview.FolderExists("/m/made"));
    // Appending keeps the file; a save puts a new one in its place.
    EXPECT_TRUE(preview.Inspect("/m/run.log").SameEntry(base.Inspect("/m/run.log")));
    EXPECT_FALSE(preview.Inspect("/m/settings.ini").SameEntry(base.Inspect("/m/settings.ini")));

    const auto m = Open("/m");
    EXPECT_EQ(List(*m), (Rows{"lists", "made", "run.log", "settings.ini"}));
    const auto made = Open(*m, "made");
    EXPECT_EQ(List(*made), Rows{"new.log"});
    std::unique_ptr<IFolder> above;
    ASSERT_FALSE(Open("/m/made")->OpenParent(above));
    EXPECT_TRUE(above->Info().SameEntry(m->Info()));

    // Refused as the real service refuses them.
    EXPECT_EQ(preview.CreateFolder("/m/nowhere/deeper").number, 76);
    EXPECT_EQ(preview.WriteAtomic("/m/nowhere/x", "x").number, 76);
    EXPECT_EQ(preview.Append("/m/nowhere/x", "x").number, 76);
    EXPECT_EQ(preview.WriteAtomic("/m/made", "x").number, 75);
    EXPECT_EQ(preview.CreateFolder("/m/settings.ini").number, 75);
    EXPECT_EQ(Ledger(), Rows{});

    // What the program made goes as anything else does.
    EXPECT_FALSE(RemoveTree(*m, "made"));
    EXPECT_FALSE(preview.FolderExists("/m/made"));
    // The folder had back above one opened by its path is named by the path above it.
    EXPECT_FALSE(above->Unlink("run.log", nullptr));
    EXPECT_EQ(Ledger(), (Rows{"file /m/made/new.log 2", "folder /m/made", "file /m/run.log 12"}));
}

// Deeper than the folders a walk keeps open, so the walk has folders back through OpenParent.
TEST_F(PreviewFileSystemTest, AWalkRemovesBottomUpAndNamesEverythingByItsPath) {
    std::string deep = "/top";
    for (int i = 0; i < 40; ++i) {
        deep += "/d";
        base.Put(deep + "/f.txt", std::string(i, 'x'));
    }
    base.Put("/top/side/s.txt", "s");
    base.AddLink("/top/side/out", "/outside");
    base.Put("/outside/keep", "k");
    Freeze();
    std::set<std::string> expected;
    Visit(base, "/top", [&](const std::string& path, const Node& node) {
        if (path == "/top")
            return;
        expected.insert(node.kind == EntryKind::Folder
                            ? "folder " + path
                            : "file " + path + " " + std::to_string(node.bytes.size()));
    });

    const auto top = Open("/top");
    EXPECT_FALSE(RemoveContents(*top));

    const Rows rows = Ledger();
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()), expected);
    EXPECT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].starts_with("folder "))
            continue;
        const std::string inside = rows[i].substr(7) + "/";
        for (std::size_t j = i + 1; j < rows.size(); ++j)
            EXPECT_EQ(rows[j].find(" " + inside), std::string::npos)
                << rows[j] << " after " << rows[i];
    }
    EXPECT_TRUE(preview.FolderExists("/top"));
    EXPECT_EQ(List(*top), Rows{});
    EXPECT_TRUE(preview.FileExists("/outside/keep"));
}

// A walk names what it removes by the paths it went down, as its rows do, even in folders it had
// back through OpenParent after the tree above it was renamed.
TEST_F(PreviewFileSystemTest, FoldersHadBackKeepThePathsOfTheWayDown) {
    std::string deep = "/top";
    for (int i = 1; i <= 40; ++i) {
        deep += "/d";
        base.Put(deep + "/f.txt", std::string(i, 'x'));
    }
    const auto top = Open("/top");
    FolderWalk<std::string> walk(*top, "/top");
    for (int i = 1; i <= 40; ++i) {
        std::unique_ptr<IFolder> child = Open(walk.Folder(), "d");
        ASSERT_NE(child, nullptr);
        walk.Enter(std::move(child), walk.Top() + "/d");
    }
    base.Move("/top", "/renamed");
    Freeze();
    Rows expected;
    while (walk.Depth() > 1) {
        EXPECT_FALSE(walk.Folder().Unlink("f.txt", nullptr));
        expected.push_back("file " + walk.Top() + "/f.txt " + std::to_string(walk.Depth() - 1));
        ASSERT_FALSE(walk.Leave());
    }
    EXPECT_EQ(Ledger(), expected);
}

} // namespace
} // namespace nimbrel::test
