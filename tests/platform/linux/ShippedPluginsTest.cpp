#include "platform/linux/ShippedPlugins.h"

#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/linux/PosixLocale.h"
#include "platform/linux/ProfileFile.h"
#include "platform/linux/UserPlugins.h"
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

// The plugins that come with the program go to the user's own plugin folder, the only one whose
// plugins may name the home; a machine gets none of them.
class ShippedPluginsInstall : public ::testing::Test {
protected:
    std::unique_ptr<LinuxMachine> Open() {
        std::string error;
        std::unique_ptr<LinuxMachine> machine = LinuxMachine::Open(m_dir, error);
        EXPECT_TRUE(machine) << error;
        return machine;
    }
    void GiveUserPlugins() {
        SetUpUserPlugins(m_files, m_profile, m_locale, m_own, m_plugins.string());
    }
    // Every plugin file of a folder by name (the record of what was given left out).
    std::map<std::string, std::string> PluginsIn(const fs::path& folder) const {
        std::map<std::string, std::string> files = FilesIn(folder);
        files.erase(".shipped");
        return files;
    }
    std::string Tick(const fs::path& file) const {
        return m_profile.Get("Info", "Selected", "<missing>", file.string());
    }

    TempDir m_tmp;
    PosixLocale m_locale;
    LinuxFileSystem m_files{m_locale};
    ProfileFile m_profile{m_files, m_locale};
    std::string m_dir = m_tmp / "machine";
    fs::path m_plugins = fs::path(m_dir) / "drive_c/Program Files/Nimbrel/plugins";
    std::string m_own = m_tmp / "data/nimbrel/plugins";
};

TEST_F(ShippedPluginsInstall, TheUsersFolderGetsEveryShippedPluginUntickedAndAMachineNone) {
    const auto machine = Open();
    ASSERT_TRUE(machine);
    EXPECT_EQ(m_plugins, fs::path(machine->ProgramFolder()) / "plugins");
    EXPECT_TRUE(fs::is_directory(m_plugins));
    EXPECT_TRUE(FilesIn(m_plugins).empty());
    GiveUserPlugins();
    EXPECT_EQ(PluginsIn(m_own), Shipped());
    EXPECT_TRUE(FilesIn(m_plugins).empty());
    for (const ShippedFile& plugin : ShippedPlugins()) {
        const fs::path path = fs::path(m_own) / std::string(plugin.name);
        EXPECT_EQ(Tick(path), "1") << path;
        // The user's files: they can be ticked and saved, or deleted.
        EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::none);
    }
}

TEST_F(ShippedPluginsInstall, APluginOfTheSameNameAlreadyThereIsLeftAsItWas) {
    const std::string name(ShippedPlugins().at(0).name);
    WriteFile(fs::path(m_own) / name, "[Info]\r\nDescription=mine\r\nSelected=0\r\n");
    GiveUserPlugins();
    std::map<std::string, std::string> expected = Shipped();
    expected[name] = "[Info]\r\nDescription=mine\r\nSelected=0\r\n";
    EXPECT_EQ(PluginsIn(m_own), expected);
}

// Each shipped plugin is given once: one the user deleted stays deleted, and one that comes new
// with a later version is given then.
TEST_F(ShippedPluginsInstall, EachIsGivenOnceSoADeletedOneStaysDeleted) {
    GiveUserPlugins();
    const std::string deleted(ShippedPlugins().at(0).name);
    fs::remove(fs::path(m_own) / deleted);
    GiveUserPlugins();
    std::map<std::string, std::string> expected = Shipped();
    expected.erase(deleted);
    EXPECT_EQ(PluginsIn(m_own), expected);

    // A version that shipped one plugin fewer gave all but that one.
    const std::string later(ShippedPlugins().at(1).name);
    fs::remove(fs::path(m_own) / later);
    std::string given = ReadFile(fs::path(m_own) / ".shipped");
    given.erase(given.find(later + "\n"), later.size() + 1);
    WriteFile(fs::path(m_own) / ".shipped", given);
    GiveUserPlugins();
    EXPECT_EQ(PluginsIn(m_own).count(later), 1u);
    EXPECT_EQ(PluginsIn(m_own).count(deleted), 0u);
}

// A machine made by an earlier version holds copies of the shipped plugins. The copies that are
// what shipped but for their ticks move to the user's folder, their ticks with them (a tick on
// either side stays a tick), so no name is listed twice and their %HOME% entries work; anything
// else in the machine's folder stays where it is.
TEST_F(ShippedPluginsInstall, AnEarlierMachinesCopiesMoveToTheUsersFolderWithTheirTicks) {
    const std::vector<ShippedFile>& shipped = ShippedPlugins();
    ASSERT_GE(shipped.size(), 6u);
    const auto name = [&](std::size_t i) { return std::string(shipped.at(i).name); };
    const auto bytes = [&](std::size_t i) { return std::string(shipped.at(i).bytes); };
    for (std::size_t i = 0; i < shipped.size(); ++i)
        WriteFile(m_plugins / name(i), bytes(i));
    // 0: ticked by the user; 1: left unticked; 2: edited; 3: ticked, where the user's folder
    // already has it unticked; 4: unticked, where the user's folder has it ticked; 5: a link.
    ASSERT_TRUE(m_profile.Set("Info", "Selected", "0", (m_plugins / name(0)).string()));
    WriteFile(m_plugins / name(2), bytes(2) + "DelFile9=C:\\mine\\*.tmp\r\n");
    ASSERT_TRUE(m_profile.Set("Info", "Selected", "0", (m_plugins / name(3)).string()));
    WriteFile(fs::path(m_own) / name(3), bytes(3));
    WriteFile(fs::path(m_own) / name(4), bytes(4));
    ASSERT_TRUE(m_profile.Set("Info", "Selected", "0", (fs::path(m_own) / name(4)).string()));
    fs::remove(m_plugins / name(5));
    WriteFile(m_tmp / "elsewhere.plg", bytes(5));
    fs::create_symlink(m_tmp / "elsewhere.plg", m_plugins / name(5));
    const std::string ticked0 = ReadFile(m_plugins / name(0));
    const std::string edited = ReadFile(m_plugins / name(2));

    GiveUserPlugins();

    EXPECT_EQ(ReadFile(fs::path(m_own) / name(0)), ticked0);
    EXPECT_EQ(Tick(fs::path(m_own) / name(1)), "1");
    EXPECT_EQ(Tick(fs::path(m_own) / name(3)), "0");
    EXPECT_EQ(Tick(fs::path(m_own) / name(4)), "0");
    std::map<std::string, std::string> left = FilesIn(m_plugins);
    EXPECT_EQ(left.size(), 2u);
    EXPECT_EQ(left[name(2)], edited);
    EXPECT_TRUE(fs::is_symlink(m_plugins / name(5)));
    EXPECT_EQ(ReadFile(m_tmp / "elsewhere.plg"), bytes(5));
    EXPECT_EQ(PluginsIn(m_own).size(), shipped.size());
}

} // namespace
} // namespace nimbrel
