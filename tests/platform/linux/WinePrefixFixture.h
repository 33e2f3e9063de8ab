#pragma once

// A small Wine prefix as wineboot leaves one, for the tests of the machine over it and of the
// shell that clears its Recent folder.

#include "TestHome.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>

namespace nimbrel::test::wine {

namespace fs = std::filesystem;

inline const std::string kSid = "S-1-5-21-11-22-33-1000";

inline const std::string kSystemReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to REGISTRY\\\\Machine\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Classes\\\\.txt] 1700000000\n"
    "#time=1da0b6e4a2c6e00\n"
    "@=\"txtfile\"\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1700000000\n"
    "#time=1da0b6e4a2c6e00\n"
    "\"CSDVersion\"=\"Service Pack 1\"\n"
    "\"CurrentBuildNumber\"=\"7601\"\n"
    "\"CurrentVersion\"=\"6.1\"\n"
    "\"SystemRoot\"=\"C:\\\\windows\"\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\ProfileList\\\\" +
    kSid +
    "] 1700000000\n"
    "#time=1da0b6e4a2c6e00\n"
    "\"ProfileImagePath\"=\"C:\\\\users\\\\alice\"\n"
    "\n"
    "[System\\\\CurrentControlSet\\\\Control\\\\ComputerName\\\\ComputerName] 1700000000\n"
    "#time=1da0b6e4a2c6e00\n"
    "\"ComputerName\"=\"WINEBOX\"\n"
    "\n"
    "[System\\\\CurrentControlSet\\\\Control\\\\Session Manager\\\\Environment] 1700000000\n"
    "#time=1da0b6e4a2c6e00\n"
    "\"OS\"=\"Windows_NT\"\n"
    "\"windir\"=str(2):\"%SystemRoot%\"\n";

inline std::string UserReg() {
    const std::string shell =
        "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders";
    const std::string roaming = "C:\\\\users\\\\alice\\\\AppData\\\\Roaming";
    const std::string local = "C:\\\\users\\\\alice\\\\AppData\\\\Local";
    return "WINE REGISTRY Version 2\n"
           ";; All keys relative to REGISTRY\\\\User\\\\" +
           kSid +
           "\n"
           "\n"
           "#arch=win64\n"
           "\n"
           "[Environment] 1700000000\n"
           "#time=1da0b6e4a2c6e00\n"
           "\"TEMP\"=str(2):\"%USERPROFILE%\\\\Temp\"\n"
           "\"TMP\"=str(2):\"%USERPROFILE%\\\\Temp\"\n"
           "\n"
           "[" +
           shell +
           "] 1700000000\n"
           "#time=1da0b6e4a2c6e00\n"
           "\"AppData\"=\"" +
           roaming +
           "\"\n"
           "\"Cache\"=\"" +
           local +
           "\\\\Microsoft\\\\Windows\\\\INetCache\"\n"
           "\"Cookies\"=\"" +
           local +
           "\\\\Microsoft\\\\Windows\\\\INetCookies\"\n"
           "\"History\"=\"" +
           local +
           "\\\\Microsoft\\\\Windows\\\\History\"\n"
           "\"Local AppData\"=\"" +
           local +
           "\"\n"
           // Wine's own layout puts Recent under AppData; this one leads through Documents, a
           // link to the user's real home.
           "\"Recent\"=\"C:\\\\users\\\\alice\\\\Documents\\\\Recent\"\n"
           "\n"
           "[Software\\\\Unrelated] 1700000000\n"
           "#time=1da0b6e4a2c6e00\n"
           "#class=\"kept class\"\n"
           "\"Text\"=\"caf\\xe9 \\x4e2d\"\n"
           "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n"
           "  17,18,19\n"
           "\n"
           "[Software\\\\Vendor\\\\RunList] 1700000000\n"
           "#time=1da0b6e4a2c6e00\n"
           "\"a\"=\"notepad\\\\1\"\n"
           "\"MRUList\"=\"a\"\n";
}

inline const std::string kUserdefReg = "WINE REGISTRY Version 2\n"
                                ";; All keys relative to REGISTRY\\\\User\\\\.Default\n"
                                "\n"
                                "#arch=win64\n"
                                "\n"
                                "[Control Panel\\\\Desktop] 1700000000\n"
                                "#time=1da0b6e4a2c6e00\n"
                                "\"Wallpaper\"=\"\"\n";

// A prefix as wineboot leaves one, in small: its hives, drive_c with the user's folders, the
// profile's Documents a link to the user's home, dosdevices and .update-timestamp.
struct Prefix {
    Prefix() {
        WriteFile(root / "system.reg", kSystemReg);
        WriteFile(root / "user.reg", UserReg());
        WriteFile(root / "userdef.reg", kUserdefReg);
        WriteFile(root / ".update-timestamp", "1676758571\n");
        fs::create_directories(profile() / "AppData/Roaming/Microsoft/Windows/Recent");
        fs::create_directories(profile() / "AppData/Local/Microsoft/Windows/INetCache");
        fs::create_directories(profile() / "Temp");
        fs::create_directories(root / "drive_c/windows/system32");
        fs::create_directories(home.path() / "Recent");
        fs::create_directory_symlink(home.path(), profile() / "Documents");
        fs::create_directories(root / "dosdevices");
        fs::create_directory_symlink("../drive_c", root / "dosdevices/c:");
        fs::create_directory_symlink("/", root / "dosdevices/z:");
    }
    fs::path profile() const { return root / "drive_c/users/alice"; }
    std::string reg(const char* name) const { return ReadFile(root / name); }

    TempDir dir;
    TempDir home; // the user's real home the links lead to
    fs::path root = dir.path() / "prefix";
};

// Every entry below a folder with its kind, size and modification time, not following links.
inline std::map<std::string, std::string> Listing(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        entries[fs::relative(it->path(), folder).string()] =
            std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return entries;
}

// Makes the prefix's Shell Folders, Environment and ProfileList hostile, as any Windows program
// in it may: Recent climbs to the drive's root, the cache climbs out, TMP names a folder the
// machine keeps and TEMP another drive, the profile climbs past the root. Leaves a canary in the
// user's home, a file the prefix keeps and a recent document.
inline void MakeHostile(const Prefix& p) {
    WriteFile(p.home.path() / "canary.txt", "the user's");
    WriteFile(p.root / "drive_c/windows/win.ini", "the prefix's");
    WriteFile(p.profile() / "AppData/Roaming/Microsoft/Windows/Recent/doc.lnk", "recent");
    std::string text = UserReg();
    const auto replace = [](std::string& in, const std::string& from, const std::string& to) {
        const std::size_t at = in.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        in.replace(at, from.size(), to);
    };
    replace(text, "\"Recent\"=\"C:\\\\users\\\\alice\\\\Documents\\\\Recent\"",
            "\"Recent\"=\"C:\\\\..\\\\..\"");
    replace(text, "INetCache\"", "..\\\\..\\\\..\\\\..\\\\..\\\\..\\\\..\\\\victim\"");
    replace(text, "\"TMP\"=str(2):\"%USERPROFILE%\\\\Temp\"", "\"TMP\"=\"C:\\\\ProgramData\"");
    replace(text, "\"TEMP\"=str(2):\"%USERPROFILE%\\\\Temp\"", "\"TEMP\"=\"D:\\\\Temp\"");
    WriteFile(p.root / "user.reg", text);
    std::string system = kSystemReg;
    replace(system, "\"ProfileImagePath\"=\"C:\\\\users\\\\alice\"",
            "\"ProfileImagePath\"=\"C:\\\\users\\\\..\\\\..\\\\..\"");
    WriteFile(p.root / "system.reg", system);
}

} // namespace nimbrel::test::wine
