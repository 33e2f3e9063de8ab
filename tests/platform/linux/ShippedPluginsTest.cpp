#include "platform/linux/ShippedPlugins.h"

#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/MachineFolder.h"
#include "platform/linux/PosixLocale.h"
#include "platform/linux/ProfileFile.h"
#include "TestHome.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Every file of a folder by name, with its contents.
std::map<std::string, std::string> FilesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadFile(entry.path());
    return files;
}

std::map<std::string, std::string> Shipped() {
    std::map<std::string, std::string> files;
    for (const ShippedFile& file : ShippedPlugins())
        files[std::string(file.name)] = std::string(file.bytes);
    return files;
}

TEST(ShippedPlugins, AreTheFilesOfTheSourceFolderByteForByte) {
    const std::map<std::string, std::string> sources = FilesIn(NIMBREL_PLUGIN_SOURCES);
    EXPECT_GE(sources.size(), 8u);
    EXPECT_EQ(Shipped(), sources);
}

// What the plugin runner reads: section Info only, a description, unticked, and numbered entries
// of the four kinds from 1 without gaps, with registry paths under a hive in upper case and file
// paths under a marker.
TEST(ShippedPlugins, AreUntickedAndHoldOnlyEntriesTheRunnerReads) {
    const std::regex numbered("(DelRegKeyList|DelRegValueList|DelRegValue|DelFile)([1-9][0-9]*)");
    const std::regex hive("HKEY_(CURRENT_USER|LOCAL_MACHINE|USERS|CLASSES_ROOT|CURRENT_CONFIG)"
                          "\\\\[^,]+(,.+)?");
    const std::regex file("%(HOME|APPDATA|WIN)%\\\\[^/]+");
    for (const ShippedFile& plugin : ShippedPlugins()) {
        SCOPED_TRACE(std::string(plugin.name));
        std::istringstream lines{std::string(plugin.bytes)};
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, "[Info]\r");
        std::map<std::string, std::string> keys;
        std::map<std::string, int> highest;
        while (std::getline(lines, line)) {
            ASSERT_FALSE(line.empty());
            ASSERT_EQ(line.back(), '\r') << line;
            line.pop_back();
            const auto equals = line.find('=');
            ASSERT_NE(equals, std::string::npos) << line;
            const std::string key = line.substr(0, equals);
            const std::string value = line.substr(equals + 1);
            EXPECT_TRUE(keys.emplace(key, value).second) << "twice: " << key;
            EXPECT_LE(value.size(), 749u) << key;
            std::smatch match;
            if (key == "Description" || key == "Selected")
                continue;
            ASSERT_TRUE(std::regex_match(key, match, numbered)) << key;
            const std::string kind = match[1];
            const int number = std::stoi(match[2]);
            EXPECT_EQ(number, highest[kind] + 1) << key << ": a gap ends the list before it";
            highest[kind] = number;
            EXPECT_TRUE(std::regex_match(value, kind == "DelFile" ? file : hive)) << value;
        }
        EXPECT_EQ(keys["Selected"], "1");
        EXPECT_GT(keys["Description"].size(), 10u);
        EXPECT_FALSE(highest.empty()) << "erases nothing";
    }
}

class ShippedPluginsInstall : public ::testing::Test {
protected:
    std::unique_ptr<MachineFolder> Open() {
        std::string error;
        std::unique_ptr<MachineFolder> machine = MachineFolder::Open(m_dir, error);
        EXPECT_TRUE(machine) << error;
        return machine;
    }
    TempDir m_tmp;
    std::string m_dir = m_tmp / "machine";
    fs::path m_plugins = fs::path(m_dir) / "drive_c/Program Files/Nimbrel/plugins";
};

TEST_F(ShippedPluginsInstall, ANewMachineGetsEveryShippedPluginUnticked) {
    const auto machine = Open();
    ASSERT_TRUE(machine);
    EXPECT_EQ(m_plugins, fs::path(machine->ProgramFolder()) / "plugins");
    EXPECT_EQ(FilesIn(m_plugins), Shipped());
    PosixLocale locale;
    LinuxFileSystem files(locale);
    ProfileFile profile(files, locale);
    for (const ShippedFile& plugin : ShippedPlugins()) {
        const std::string path = (m_plugins / std::string(plugin.name)).string();
        EXPECT_EQ(profile.Get("Info", "Selected", "<missing>", path), "1") << path;
        // The user's files: they can be ticked and saved, or deleted.
        EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::none);
    }
}

TEST_F(ShippedPluginsInstall, APluginOfTheSameNameAlreadyThereIsLeftAsItWas) {
    const std::string name(ShippedPlugins().at(0).name);
    WriteFile(m_plugins / name, "[Info]\r\nDescription=mine\r\nSelected=0\r\n");
    ASSERT_TRUE(Open());
    std::map<std::string, std::string> expected = Shipped();
    expected[name] = "[Info]\r\nDescription=mine\r\nSelected=0\r\n";
    EXPECT_EQ(FilesIn(m_plugins), expected);
}

TEST_F(ShippedPluginsInstall, ReopeningBringsNoDeletedPluginBackButFillsAMissingFolder) {
    ASSERT_TRUE(Open());
    const std::string name(ShippedPlugins().at(0).name);
    fs::remove(m_plugins / name);
    ASSERT_TRUE(Open());
    std::map<std::string, std::string> expected = Shipped();
    expected.erase(name);
    EXPECT_EQ(FilesIn(m_plugins), expected);

    // A machine made before plugins were shipped has no plugins folder.
    fs::remove_all(m_plugins);
    ASSERT_TRUE(Open());
    EXPECT_EQ(FilesIn(m_plugins), Shipped());
}

} // namespace
} // namespace nimbrel
