#include "core/CoreWorld.h"
#include "ie/IndexDatCleaner.h"
#include "ie/TypedUrlsAutoComplete.h"
#include "keeplists/ListModel.h"

#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

struct IeWorld : CoreWorld {
    explicit IeWorld(bool nt = true) : CoreWorld(nt) {
        machine.specialFolders = {{CSIDL_PROFILE, "/m/Documents and Settings/alice"},
                                  {CSIDL_SYSTEM, "/m/WINDOWS/system32"},
                                  {CSIDL_COOKIES, "/m/Cookies"},
                                  {CSIDL_HISTORY, "/m/History"},
                                  {CSIDL_INTERNET_CACHE, "/m/Cache"}};
        machine.environment["WinDir"] = "/m/WINDOWS";
        files.AddFolder(machine.programFolder);
    }
    TypedUrlsAutoComplete typing{TypedUrlsAutoComplete::Services{registry, ctx.reg, shell, ctx.run,
                                                                 ctx.taskLog, ctx.log, clock,
                                                                 locale, machine.programFolder}};
    IndexDatCleaner indexDat{IndexDatCleaner::Services{machine, files, registry, ctx.reg,
                                                       ctx.probes, messages, ctx.run, ctx.taskLog,
                                                       ctx.log, clock, locale}};
    ListModel keep{locale, true};

    void Put(HKEY root, const std::string& path, const std::string& name, const std::string& text) {
        HKEY key = 0;
        ASSERT_EQ(registry.CreateKey(root, path, key, nullptr), ERROR_SUCCESS);
        registry.SetValue(key, name, REG_SZ, std::vector<std::uint8_t>(text.begin(), text.end()));
        registry.CloseKey(key);
    }
    std::vector<std::pair<std::string, std::string>> Values(HKEY root, const std::string& path) {
        std::vector<std::pair<std::string, std::string>> values;
        HKEY key = 0;
        if (registry.OpenKey(root, path, KEY_READ, key) != ERROR_SUCCESS)
            return values;
        std::string name;
        RegValue value;
        for (std::uint32_t i = 0; registry.EnumValue(key, i, name, 16384, &value) == ERROR_SUCCESS;
             ++i)
            values.emplace_back(name, std::string(value.data.begin(), value.data.end()));
        registry.CloseKey(key);
        return values;
    }
    bool KeyExists(HKEY root, const std::string& path) {
        HKEY key = 0;
        if (registry.OpenKey(root, path, KEY_READ, key) != ERROR_SUCCESS)
            return false;
        registry.CloseKey(key);
        return true;
    }
    std::string Stamp() { return StatusStamp(clock, locale); }
};

using Values = std::vector<std::pair<std::string, std::string>>;

TEST(TypedUrls, OnlyTheKeptAddressesComeBackAsUrl1Url2) {
    IeWorld w;
    for (const char* url : {"http://a.example/", "http://b.example/", "http://c.example/"})
        w.Put(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kTypedUrls,
              "url" +
                  std::to_string(
                      w.Values(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kTypedUrls).size() + 1),
              url);
    // A subkey must not keep the old addresses alive on an NT machine.
    w.Put(HKEY_CURRENT_USER, std::string(TypedUrlsAutoComplete::kTypedUrls) + "\\Odd", "x", "y");
    w.keep.AddItem("http://zeta.example/");
    w.keep.AddItem("http://b.example/"); // sorted: b before zeta
    EXPECT_TRUE(w.typing.ClearTypedURLs(w.keep, true));
    EXPECT_EQ(w.Values(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kTypedUrls),
              (Values{{"url1", "http://b.example/"}, {"url2", "http://zeta.example/"}}));
    EXPECT_EQ(w.ctx.taskLog.Rows(),
              (std::vector<TaskRow>{{"Internet Typed URLs Cleared", w.Stamp()}}));
    EXPECT_EQ(w.ctx.run.registryKeysRemoved, 0) << "typed URLs are not counted";
}

TEST(TypedUrls, NoKeyAndNoKeepListLeaveAnEmptyKey) {
    IeWorld w;
    EXPECT_TRUE(w.typing.ClearTypedURLs(w.keep, true));
    EXPECT_TRUE(w.KeyExists(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kTypedUrls));
    EXPECT_TRUE(w.Values(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kTypedUrls).empty());
}

TEST(TypedUrls, AnUnreadableKeepListErasesNothing) {
    IeWorld w;
    w.Put(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kTypedUrls, "url1", "http://kept.example/");
    EXPECT_FALSE(w.typing.ClearTypedURLs(w.keep, false));
    EXPECT_EQ(w.Values(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kTypedUrls),
              (Values{{"url1", "http://kept.example/"}}));
    EXPECT_EQ(w.ctx.taskLog.Rows(), (std::vector<TaskRow>{{"Internet Typed URLs ", "Terminated"}}));
    EXPECT_NE(w.ErrorLog().find("SafeURLs.dat cannot be read"), std::string::npos);
}

TEST(AutoComplete, TheCompanionIsStartedAndNeverWaitedFor) {
    IeWorld w;
    EXPECT_TRUE(w.typing.ClearAutoComplete()); // the companion is absent: the row all the same
    ASSERT_EQ(w.shell.started.size(), 1u);
    EXPECT_EQ(w.shell.started[0].program, w.machine.programFolder + "/iea.exe");
    EXPECT_EQ(w.shell.started[0].arguments, std::vector<std::string>{"1"});
    EXPECT_EQ(w.shell.started[0].workingDirectory, w.machine.programFolder);
    EXPECT_EQ(w.ctx.taskLog.Rows(),
              (std::vector<TaskRow>{{"IE Autocomplete Forms Cleared", w.Stamp()}}));
}

TEST(AutoComplete, PasswordsGoWithTheirSubkeysAndAMissingKeyStillCounts) {
    IeWorld w;
    w.Put(HKEY_CURRENT_USER, std::string(TypedUrlsAutoComplete::kIntelliForms) + "\\Storage1", "k",
          "v");
    w.Put(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kIntelliForms, "top", "v");
    EXPECT_TRUE(w.typing.ClearAutoCompletePass());
    EXPECT_FALSE(w.KeyExists(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kIntelliForms));
    EXPECT_TRUE(w.typing.ClearAutoCompletePass());
    EXPECT_EQ(w.ctx.run.registryKeysRemoved, 2);
    EXPECT_EQ(w.ctx.taskLog.Rows(),
              (std::vector<TaskRow>{{"IE Autocomplete Password Cleared", w.Stamp()},
                                    {"IE Autocomplete Password Cleared", w.Stamp()}}));
}

TEST(AutoComplete, AbortOnEntryDoesNothing) {
    IeWorld w;
    w.ctx.run.abort = true;
    EXPECT_FALSE(w.typing.ClearAutoComplete());
    EXPECT_FALSE(w.typing.ClearAutoCompletePass());
    EXPECT_TRUE(w.shell.started.empty());
    EXPECT_EQ(w.ctx.run.registryKeysRemoved, 0);
    EXPECT_TRUE(w.ctx.taskLog.Rows().empty());
}

const char* const kHkcuEntry = "Software\\Policies\\Microsoft\\Windows\\System\\Scripts\\Logoff\\0";

TEST(IndexDat, NtWritesTheScriptAndRegistersItUnderThreeRoots) {
    IeWorld w;
    EXPECT_TRUE(w.indexDat.CleanIndexDatFiles());
    const std::string script = w.machine.programFolder + "/xp.cmd";
    EXPECT_EQ(w.files.Text(script), "del /f /s /q \"/m/Documents and Settings/alice/index.dat\"");
    const std::string sid = "S-1-5-21-1-2-3-1000";
    const std::pair<HKEY, std::string> entries[] = {
        {HKEY_CURRENT_USER, kHkcuEntry},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Group Policy\\State\\" +
                                 sid + "\\Scripts\\Logoff\\0"},
        {HKEY_USERS, sid + "\\Software\\Policies\\Microsoft\\Windows\\System\\Scripts\\Logoff\\0"},
    };
    for (const auto& [root, e] : entries) {
        EXPECT_EQ(w.Values(root, e),
                  (Values{{"DisplayName", "Local Group Policy"},
                          {"FileSysPath", "/m/WINDOWS/system32/GroupPolicy/User"},
                          {"GPO-ID", "LocalGPO"},
                          {"GPOName", "Local Group Policy"},
                          {"SOM-ID", "Local"}}))
            << e;
        EXPECT_EQ(w.Values(root, e + "\\0"), (Values{{"Parameters", ""}, {"Script", script}})) << e;
    }
    EXPECT_EQ(w.ctx.taskLog.Rows(), (std::vector<TaskRow>{{"Index.dat Cleared", w.Stamp()}}));

    // Withdrawn: the script goes, "Script" is emptied, the rest stays.
    w.indexDat.WithdrawLogoffScript();
    EXPECT_FALSE(w.files.Has(script));
    for (const auto& [root, e] : entries) {
        EXPECT_EQ(w.Values(root, e + "\\0"), (Values{{"Parameters", ""}, {"Script", ""}})) << e;
        EXPECT_EQ(w.Values(root, e).size(), 5u) << e;
    }
}

TEST(IndexDat, SubAuthoritiesAreWrittenUnsigned) {
    IeWorld w;
    w.machine.sid = AccountSid{1, {0, 0, 0, 0, 0, 5}, {21, 4294967295u, 2147483648u, 7, 1001}};
    w.indexDat.CleanIndexDatFiles();
    EXPECT_EQ(w.Values(HKEY_USERS, "S-1-5-21-4294967295-2147483648-7-1001\\Software\\Policies\\"
                                   "Microsoft\\Windows\\System\\Scripts\\Logoff\\0\\0")
                  .size(),
              2u);
    EXPECT_EQ(SidText(AccountSid{1, {0, 0, 0, 0, 0, 18}, {}}), "S-1-18");
}

TEST(IndexDat, WithoutAnAccountTheScriptIsWrittenButNotRegistered) {
    IeWorld w;
    w.machine.userName.reset();
    EXPECT_TRUE(w.indexDat.CleanIndexDatFiles());
    ASSERT_TRUE(w.files.Has(w.machine.programFolder + "/xp.cmd"));
    EXPECT_FALSE(w.KeyExists(HKEY_CURRENT_USER, kHkcuEntry));
}

TEST(IndexDat, AScriptThatCannotBeWrittenShowsTheErrorAndAddsNoRow) {
    IeWorld w;
    w.files.failWrites = true;
    EXPECT_FALSE(w.indexDat.CleanIndexDatFiles());
    ASSERT_EQ(w.messages.shown.size(), 1u);
    EXPECT_EQ(w.messages.shown[0].text,
              "Error Occurred while clearing Index.dat file: \r\n\r\n\r\nPermission denied");
    EXPECT_EQ(w.messages.shown[0].icon, MessageIcon::Critical);
    EXPECT_TRUE(w.ctx.taskLog.Rows().empty());
}

TEST(IndexDat, NineXSchedulesTheFilesThatExistInOrder) {
    IeWorld w(false);
    w.machine.environment.erase("OS");
    w.files.Put("/m/Cookies/index.dat", "c");
    w.files.Put("/m/Cache/Content.IE5/index.dat", "k");
    EXPECT_TRUE(w.indexDat.CleanIndexDatFiles());
    EXPECT_EQ(w.files.Text("/m/WINDOWS/WinInit.ini"),
              "[Rename]\r\nNUL=/m/Cookies/index.dat\r\nNUL=/m/Cache/Content.IE5/index.dat\r\n");
    EXPECT_FALSE(w.files.Has(w.machine.programFolder + "/xp.cmd"));
    w.indexDat.WithdrawLogoffScript(); // nothing to withdraw on 9x
    EXPECT_FALSE(w.KeyExists(HKEY_CURRENT_USER, kHkcuEntry));

    IeWorld none(false);
    none.machine.environment.erase("OS");
    EXPECT_TRUE(none.indexDat.CleanIndexDatFiles());
    EXPECT_FALSE(none.files.Has("/m/WINDOWS/WinInit.ini"));
    EXPECT_EQ(none.ctx.taskLog.Rows(), (std::vector<TaskRow>{{"Index.dat Cleared", none.Stamp()}}));
}

// A hive that cannot be saved keeps the typed addresses and the passwords on disk: the cleaners
// take their failure path, log it, and write no row.
TEST(TypedUrls, AHiveThatCannotBeSavedGivesNoClearedRow) {
    IeWorld w;
    w.Put(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kTypedUrls, "url1", "http://a.example/");
    w.Put(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kIntelliForms, "secret", "x");
    w.registry.FailStores(HKEY_CURRENT_USER);

    EXPECT_FALSE(w.typing.ClearTypedURLs(w.keep, true));
    EXPECT_FALSE(w.typing.ClearAutoCompletePass());

    EXPECT_TRUE(w.ctx.taskLog.Rows().empty());
    EXPECT_EQ(w.Values(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kTypedUrls),
              (std::vector<std::pair<std::string, std::string>>{{"url1", "http://a.example/"}}));
    EXPECT_EQ(w.Values(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kIntelliForms),
              (std::vector<std::pair<std::string, std::string>>{{"secret", "x"}}));
    for (const char* cleaner : {"ClearTypedURLs", "ClearAutoCompletePass"})
        EXPECT_NE(
            w.ErrorLog().find(
                std::string("Error: 1016 - The registry could not be saved occured in ") + cleaner),
            std::string::npos)
            << cleaner;
}

} // namespace
} // namespace nimbrel::test
