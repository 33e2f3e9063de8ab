#include "folders/FolderWalk.h"

#include "fakes/FakeFileSystem.h"

#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

std::string Chain(int depth) {
    std::string path = "/top";
    for (int i = 0; i < depth; ++i)
        path += "/d";
    return path;
}

std::unique_ptr<IFolder> Open(FakeFileSystem& files, const std::string& path) {
    std::unique_ptr<IFolder> folder;
    EXPECT_FALSE(files.OpenFolder(path, folder)) << path;
    return folder;
}

// However deep the tree, only a bounded number of folders is held open at once.
TEST(FolderWalk, RemovesADeepTreeHoldingFewFoldersOpen) {
    FakeFileSystem files;
    files.Put(Chain(5000) + "/deep.txt", "x");
    files.Put(Chain(3) + "/side.txt", "y");
    files.Put("/top/top.txt", "z");
    const auto top = Open(files, "/top");
    EXPECT_FALSE(RemoveContents(*top));
    EXPECT_TRUE(files.HasFolder("/top"));
    EXPECT_FALSE(files.Exists("/top/d"));
    EXPECT_FALSE(files.Exists("/top/top.txt"));
    EXPECT_LE(files.mostOpenFolders, static_cast<int>(FolderWalk<int>::kOpenFolders) + 3);
}

TEST(FolderWalk, LeavesLinkTargetsAndOtherMountsAlone) {
    FakeFileSystem files;
    files.Put("/outside/precious.txt", "keep");
    files.Put("/top/a/b.txt", "b");
    files.AddLink("/top/a/out", "/outside");
    files.Put("/top/mounted/inside.txt", "i");
    files.SetMount("/top/mounted", 1, 7);
    const auto root = Open(files, "/");
    EXPECT_TRUE(RemoveTree(*root, "top")) << "what stays is reported";
    EXPECT_EQ(files.Text("/outside/precious.txt"), "keep");
    EXPECT_FALSE(files.Exists("/top/a"));
    EXPECT_EQ(files.Text("/top/mounted/inside.txt"), "i");
}

// A folder let go during a deep walk is had back only if it is still the folder left: a tree
// moved elsewhere meanwhile ends the walk.
TEST(FolderWalk, AFolderMovedWhileLetGoEndsTheWalk) {
    FakeFileSystem files;
    files.AddFolder(Chain(60));
    files.AddFolder("/elsewhere");
    const auto top = Open(files, "/top");
    FolderWalk<int> walk(*top, 0);
    for (int i = 1; i <= 60; ++i) {
        std::unique_ptr<IFolder> child;
        ASSERT_FALSE(walk.Folder().OpenFolder("d", child)) << i;
        walk.Enter(std::move(child), i);
    }
    // Levels 21 to 60 move under another folder; level 20, long let go, stays where it was.
    files.Move(Chain(21), "/elsewhere/d");
    for (int level = 60; level > 21; --level) {
        ASSERT_FALSE(walk.Leave()) << level; // still open, or had back inside the moved part
        ASSERT_EQ(walk.Top(), level - 1);
    }
    EXPECT_EQ(walk.Leave().number, FolderMovedError().number);
}

} // namespace
} // namespace nimbrel::test
