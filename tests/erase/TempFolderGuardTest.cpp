// The temporary folder is whatever TMP or TEMP says, so it is checked before anything in it is
// touched: normalised, and used only strictly inside the machine's drive, never being or holding
// the Windows, program or profile folder, nor any other folder the machine keeps (and never
// inside the user's documents, desktop or Application Data, the shared application data or the
// program folders), and reached from the drive without a link.

#include "EraseWorld.h"

#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;

// The machine's shell folders, laid out as Windows XP lays them out.
void NameShellFolders(EraseWorld& w) {
    const std::string home = "drive_c/Documents and Settings/alice";
    const std::pair<int, std::string> folders[] = {
        {CSIDL_PERSONAL, home + "/My Documents"},
        {CSIDL_DESKTOPDIRECTORY, home + "/Desktop"},
        {CSIDL_APPDATA, home + "/Application Data"},
        {CSIDL_LOCAL_APPDATA, home + "/Local Settings/Application Data"},
        {CSIDL_COMMON_APPDATA, "drive_c/Documents and Settings/All Users/Application Data"},
        {CSIDL_PROGRAM_FILES, "drive_c/Program Files"},
        {CSIDL_PROGRAM_FILESX86, "drive_c/Program Files (x86)"},
        {CSIDL_PROFILES, "drive_c/Documents and Settings"},
    };
    for (const auto& [csidl, folder] : folders) {
        w.machine.specialFolders[csidl] = w.Path(folder);
        w.PlantFolder(folder);
    }
}

TEST(TempFolderGuard, AnUnsafeTemporaryFolderIsRefusedAndNothingIsErased) {
    const struct {
        const char* name;
        std::string temp; // relative to the world's root unless it is relative itself
        bool rooted;
    } cases[] = {
        {"the drive itself (C:\\)", "drive_c/", true},
        {"the drive without a separator", "drive_c", true},
        {"above the drive (C:\\..\\..\\outside)", "drive_c/../../outside/", true},
        {"outside the machine", "outside/", true},
        {"relative (.)", ".", false},
        {"relative (Temp)", "Temp/", false},
        {"empty", "", false},
        {"the Windows folder with a dot (C:\\WINDOWS\\.)", "drive_c/WINDOWS/.", true},
        {"the Windows folder in another case", "drive_c/windows/", true},
        {"WINNT", "drive_c/WinNT", true},
        {"the program's folder", "drive_c/Program Files/Nimbrel/", true},
        {"a folder holding the program's folder", "drive_c/Program Files", true},
        {"the profile folder", "drive_c/Documents and Settings/alice", true},
        {"a folder holding the profile", "drive_c/Documents and Settings/", true},
        {"through a link to outside", "drive_c/linked/", true},
        {"below a link to outside", "drive_c/linked/sub", true},
        {"through a link to the Windows folder", "drive_c/winlink/", true},
        // A variable any program may set: its folder must hold nothing the user keeps.
        {"the user's documents", "drive_c/Documents and Settings/alice/My Documents", true},
        {"inside the user's documents", "drive_c/Documents and Settings/alice/my documents/Letters",
         true},
        {"the desktop", "drive_c/Documents and Settings/alice/Desktop/", true},
        {"inside Application Data", "drive_c/Documents and Settings/alice/Application Data/App",
         true},
        {"the Local AppData folder",
         "drive_c/Documents and Settings/alice/Local Settings/Application Data", true},
        {"inside the shared application data",
         "drive_c/Documents and Settings/All Users/Application Data/Vendor", true},
        {"inside Program Files", "drive_c/Program Files/Common Files", true},
        {"Program Files (x86)", "drive_c/Program Files (x86)", true},
        {"inside Program Files (x86)", "drive_c/Program Files (x86)/Vendor", true},
    };
    for (const auto& c : cases) {
        EraseWorld w;
        const std::vector<std::string> canaries = {
            "drive_c/canary.txt",
            "outside/canary.txt",
            "outside/sub/canary.txt",
            "drive_c/WINDOWS/canary.txt",
            "drive_c/WinNT/canary.txt",
            "drive_c/Program Files/Nimbrel/canary.txt",
            "drive_c/Program Files/x.txt",
            "drive_c/Documents and Settings/alice/canary.txt",
            "drive_c/Temp/canary.txt",
            "canary.txt",
            "drive_c/Documents and Settings/alice/My Documents/Letters/canary.txt",
            "drive_c/Documents and Settings/alice/Desktop/canary.txt",
            "drive_c/Documents and Settings/alice/Application Data/App/canary.txt",
            "drive_c/Documents and Settings/alice/Local Settings/Application Data/canary.txt",
            "drive_c/Documents and Settings/All Users/Application Data/Vendor/canary.txt",
            "drive_c/Program Files/Common Files/canary.txt",
            "drive_c/Program Files (x86)/Vendor/canary.txt",
        };
        NameShellFolders(w);
        for (const std::string& canary : canaries)
            w.Plant(canary, "alive");
        fs::create_directory_symlink(w.Path("outside"), w.Path("drive_c/linked"));
        fs::create_directory_symlink(w.Path("drive_c/WINDOWS"), w.Path("drive_c/winlink"));
        w.machine.tempFolder = c.rooted ? w.Path(c.temp) : c.temp;
        const fs::path before = fs::current_path();
        fs::current_path(w.dir.path()); // so a relative folder would name the canaries' folder

        EXPECT_TRUE(w.set.CleanTemporaryFolder()) << c.name;

        fs::current_path(before);
        EXPECT_EQ(w.taskLog.Rows(),
                  (std::vector<TaskRow>{{"Windows Temporary Files", "Terminated"}}))
            << c.name;
        for (const std::string& canary : canaries)
            EXPECT_EQ(w.Read(canary), "alive") << c.name << ": " << canary;
        EXPECT_NE(w.Log().find("is left alone: "), std::string::npos) << c.name;
        EXPECT_EQ(w.run.filesDeleted, 0) << c.name;
    }
}

TEST(TempFolderGuard, ASafeTemporaryFolderIsEmptiedAndKept) {
    const struct {
        const char* name;
        std::string temp;
    } cases[] = {
        {"the profile's own", "drive_c/Documents and Settings/alice/Local Settings/Temp/"},
        {"with dots to resolve", "drive_c/WINDOWS/../Temp/./"},
        {"a Temp inside the Windows folder", "drive_c/WINDOWS/Temp"},
        // Where Windows Vista and Wine keep it: inside Local AppData, which it may not be.
        {"a Temp inside Local AppData",
         "drive_c/Documents and Settings/alice/Local Settings/Application Data/Temp"},
    };
    for (const auto& c : cases) {
        EraseWorld w;
        NameShellFolders(w);
        const std::string folder = fs::path(w.Path(c.temp)).lexically_normal().string();
        WriteFile(fs::path(folder) / "a.tmp", "a");
        WriteFile(fs::path(folder) / "sub" / "b.tmp", "b");
        w.Plant("drive_c/WINDOWS/win.ini", "kept");
        w.machine.tempFolder = w.Path(c.temp);

        EXPECT_TRUE(w.set.CleanTemporaryFolder()) << c.name;

        EXPECT_EQ(w.taskLog.Rows().back().task, "Windows Temporary Files Cleared") << c.name;
        EXPECT_TRUE(fs::is_directory(folder)) << c.name;
        EXPECT_TRUE(fs::is_empty(folder)) << c.name;
        EXPECT_EQ(w.Read("drive_c/WINDOWS/win.ini"), "kept") << c.name;
        EXPECT_EQ(w.run.filesDeleted, 2) << c.name;
    }
}

TEST(TempFolderGuard, AMissingTemporaryFolderHasNothingToClear) {
    EraseWorld w;
    w.machine.tempFolder = w.Path("drive_c/No Temp/");
    EXPECT_TRUE(w.set.CleanTemporaryFolder());
    EXPECT_EQ(w.Tasks(), std::vector<std::string>{"Windows Temporary Files Cleared"});
    EXPECT_FALSE(w.Exists("drive_c/No Temp"));
}

} // namespace
} // namespace nimbrel::test
