/*
 * Runs the typed address, AutoComplete and index.dat cleaners against a fake machine, registry,
 * file system and shell. A test builds its own IeWorld, seeds or bends it, calls a cleaner and
 * then checks the traces it leaves: return value, registry values, files, task rows, messages and
 * error log. On NT the index.dat cleaner writes a logoff script and registers it under three
 * registry roots; on 9x it schedules deletions in WinInit.ini. Values seeded by the tests lack the
 * terminating zero that the program writes, which shows who wrote a value last.
 */
#include "core/CoreWorld.h"
#include "ie/IndexDatCleaner.h"
#include "ie/TypedUrlsAutoComplete.h"
#include "keeplists/ListModel.h"

#include <functional>
#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

// The fake machine's drive C:.
const std::string kDrive = "/machine/drive_c";

// The special folders are host paths under kDrive while WinDir is a Windows path, so the cleaners
// have to translate in both directions. Passing nt as false is one half of a 9x machine; the tests
// also erase the "OS" variable.
struct IeWorld : CoreWorld {
    explicit IeWorld(bool nt = true) : CoreWorld(nt) {
        machine.specialFolders = {{CSIDL_PROFILE, kDrive + "/Documents and Settings/alice"},
                                  {CSIDL_SYSTEM, kDrive + "/WINDOWS/system32"},
                                  {CSIDL_COOKIES, kDrive + "/Cookies"},
                                  {CSIDL_HISTORY, kDrive + "/History"},
                                  {CSIDL_INTERNET_CACHE, kDrive + "/Cache"}};
        machine.environment["WinDir"] = "C:\\WINDOWS";
        files.AddFolder(machine.programFolder);
    }
    TypedUrlsAutoComplete typing{TypedUrlsAutoComplete::Services{registry, ctx.reg, shell, ctx.run,
                                                                 ctx.taskLog, ctx.log, clock,
                                                                 locale, machine.programFolder}};
    // Gets the machine itself, which is why a test can change its folders, account or environment
    // after construction and the cleaner still sees the change.
    IndexDatCleaner indexDat{IndexDatCleaner::Services{machine, files, registry, ctx.reg,
                                                       ctx.probes, messages, ctx.run, ctx.taskLog,
                                                       ctx.log, clock, locale}};
    ListModel keep{locale, true};

    // Stores the bytes of text as they are, without a terminating zero. A value that later
    // compares equal to Sz(text) has therefore been rewritten by the program.
    void Put(HKEY root, const std::string& path, const std::string& name, const std::string& text) {
        HKEY key = 0;
        ASSERT_EQ(registry.CreateKey(root, path, key, nullptr), ERROR_SUCCESS);
        registry.SetValue(key, name, REG_SZ, std::vector<std::uint8_t>(text.begin(), text.end()));
        registry.CloseKey(key);
    }
    // Gives the values in the registry's own order, with their raw data, zeros included, so
    // comparisons depend on both. A missing key and an empty key both give an empty list;
    // KeyExists tells them apart.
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

// A string value's data as the program writes it: the text and its terminating zero.
std::string Sz(const std::string& text) {
    // The zero is built by count because appending the literal "\0" would add nothing: it reads as
    // an empty C string.
    return text + std::string(1, '\0');
}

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
    // Added in the wrong order on purpose. Neither the list's order of entry nor the old numbers
    // decide the new ones: b was url2 and becomes url1, and zeta, never typed, becomes url2.
    w.keep.AddItem("http://zeta.example/");
    w.keep.AddItem("http://b.example/"); // sorted: b before zeta
    EXPECT_TRUE(w.typing.ClearTypedURLs(w.keep, true));
    EXPECT_EQ(w.Values(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kTypedUrls),
              (Values{{"url1", Sz("http://b.example/")}, {"url2", Sz("http://zeta.example/")}}));
    EXPECT_EQ(w.ctx.taskLog.Rows(),
              (std::vector<TaskRow>{{"Internet Typed URLs Cleared", w.Stamp()}}));
    EXPECT_EQ(w.ctx.run.registryKeysRemoved, 0) << "typed URLs are not counted";
}

TEST(TypedUrls, NoKeyAndNoKeepListLeaveAnEmptyKey) {
    IeWorld w;
    EXPECT_TRUE(w.typing.ClearTypedURLs(w.keep, true));
    // Checked apart from the values, since Values would also be empty if the key were missing. The
    // cleaner leaves the key in place even when it was not there before.
    EXPECT_TRUE(w.KeyExists(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kTypedUrls));
    EXPECT_TRUE(w.Values(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kTypedUrls).empty());
}

TEST(TypedUrls, AnUnreadableKeepListErasesNothing) {
    IeWorld w;
    w.Put(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kTypedUrls, "url1", "http://kept.example/");
    // The false says that the keep list could not be read. Clearing on the strength of an empty
    // list would lose addresses the user meant to keep, so the cleaner stops before it touches the
    // key.
    EXPECT_FALSE(w.typing.ClearTypedURLs(w.keep, false));
    // Still without a terminating zero, so the value was left alone and not deleted and written
    // again.
    EXPECT_EQ(w.Values(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kTypedUrls),
              (Values{{"url1", "http://kept.example/"}}));
    // This failure does leave a row. Its task text ends in a blank and lacks "Cleared", and the
    // comparison is exact.
    EXPECT_EQ(w.ctx.taskLog.Rows(), (std::vector<TaskRow>{{"Internet Typed URLs ", "Terminated"}}));
    EXPECT_NE(w.ErrorLog().find("SafeURLs.dat cannot be read"), std::string::npos);
}

TEST(AutoComplete, TheCompanionIsStartedAndNeverWaitedFor) {
    IeWorld w;
    EXPECT_TRUE(w.typing.ClearAutoComplete()); // the companion is absent: the row all the same
    ASSERT_EQ(w.shell.started.size(), 1u);
    EXPECT_EQ(w.shell.started[0].program, w.machine.programFolder + "/iea.exe");
    // The companion gets a single argument, "1", and starts in the program's folder.
    EXPECT_EQ(w.shell.started[0].arguments, std::vector<std::string>{"1"});
    EXPECT_EQ(w.shell.started[0].workingDirectory, w.machine.programFolder);
    EXPECT_EQ(w.ctx.taskLog.Rows(),
              (std::vector<TaskRow>{{"IE Autocomplete Forms Cleared", w.Stamp()}}));
}

TEST(AutoComplete, PasswordsGoWithTheirSubkeysAndAMissingKeyStillCounts) {
    IeWorld w;
    // A value in a subkey and one in the key itself, so the removal has to take the whole tree.
    w.Put(HKEY_CURRENT_USER, std::string(TypedUrlsAutoComplete::kIntelliForms) + "\\Storage1", "k",
          "v");
    w.Put(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kIntelliForms, "top", "v");
    EXPECT_TRUE(w.typing.ClearAutoCompletePass());
    EXPECT_FALSE(w.KeyExists(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kIntelliForms));
    EXPECT_TRUE(w.typing.ClearAutoCompletePass());
    // Counted once per successful call, not per key: the first call removes a key with its subkey,
    // the second finds nothing, and the sum is 2.
    EXPECT_EQ(w.ctx.run.registryKeysRemoved, 2);
    EXPECT_EQ(w.ctx.taskLog.Rows(),
              (std::vector<TaskRow>{{"IE Autocomplete Password Cleared", w.Stamp()},
                                    {"IE Autocomplete Password Cleared", w.Stamp()}}));
}

TEST(AutoComplete, AbortOnEntryDoesNothing) {
    IeWorld w;
    // Set before the calls, so this is the check on entry. Unlike the unreadable keep list, it
    // leaves no "Terminated" row.
    w.ctx.run.abort = true;
    EXPECT_FALSE(w.typing.ClearAutoComplete());
    EXPECT_FALSE(w.typing.ClearAutoCompletePass());
    EXPECT_TRUE(w.shell.started.empty());
    EXPECT_EQ(w.ctx.run.registryKeysRemoved, 0);
    EXPECT_TRUE(w.ctx.taskLog.Rows().empty());
}

const char* const kHkcuEntry = "Software\\Policies\\Microsoft\\Windows\\System\\Scripts\\Logoff\\0";

// Has to be the SID that the fake machine's default account yields, or the checks under
// HKEY_LOCAL_MACHINE and HKEY_USERS would look at keys the cleaner never writes. It stands before
// kEntries because globals of one source file are initialised in order and kEntries is built from
// it.
const std::string kSid = "S-1-5-21-1-2-3-1000";
const std::pair<HKEY, std::string> kEntries[] = {
    {HKEY_CURRENT_USER, kHkcuEntry},
    {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Group Policy\\State\\" +
                             kSid + "\\Scripts\\Logoff\\0"},
    {HKEY_USERS, kSid + "\\Software\\Policies\\Microsoft\\Windows\\System\\Scripts\\Logoff\\0"},
};

// Windows reads the script and the registration: their paths are Windows paths, their strings
// end in a zero.
TEST(IndexDat, NtWritesTheScriptAndRegistersItUnderThreeRoots) {
    IeWorld w;
    EXPECT_TRUE(w.indexDat.CleanIndexDatFiles());
    // The test looks for the script under its host path, while the registration below must give
    // the same file as C:\Program Files\Nimbrel\xp.cmd.
    const std::string script = w.machine.programFolder + "/xp.cmd";
    EXPECT_EQ(w.files.Text(script),
              "del /f /s /q \"C:\\Documents and Settings\\alice\\index.dat\"");
    // The registration has two levels: the entry describes the policy, and its subkey "0" holds
    // the script and its parameters. FileSysPath is the system folder's Windows form with
    // GroupPolicy\User added.
    for (const auto& [root, e] : kEntries) {
        EXPECT_EQ(w.Values(root, e),
                  (Values{{"DisplayName", Sz("Local Group Policy")},
                          {"FileSysPath", Sz("C:\\WINDOWS\\system32\\GroupPolicy\\User")},
                          {"GPO-ID", Sz("LocalGPO")},
                          {"GPOName", Sz("Local Group Policy")},
                          {"SOM-ID", Sz("Local")}}))
            << e;
        EXPECT_EQ(
            w.Values(root, e + "\\0"),
            (Values{{"Parameters", Sz("")}, {"Script", Sz("C:\\Program Files\\Nimbrel\\xp.cmd")}}))
            << e;
    }
    EXPECT_EQ(w.ctx.taskLog.Rows(), (std::vector<TaskRow>{{"Index.dat Cleared", w.Stamp()}}));
    EXPECT_TRUE(w.ErrorLog().empty());

    // Withdrawn: the script goes, "Script" is emptied, the rest stays.
    w.indexDat.WithdrawLogoffScript();
    EXPECT_FALSE(w.files.Has(script));
    for (const auto& [root, e] : kEntries) {
        EXPECT_EQ(w.Values(root, e + "\\0"), (Values{{"Parameters", Sz("")}, {"Script", Sz("")}}))
            << e;
        // The five describing values stay. With "Script" empty the entry no longer names anything
        // to run.
        EXPECT_EQ(w.Values(root, e).size(), 5u) << e;
    }
}

// The profile's name goes into a command script: blanks stay inside the quotes, and a percent
// sign is doubled, as the command interpreter would otherwise take "%x%" for a variable and name
// another folder.
TEST(IndexDat, TheScriptNamesTheProfileAsTheCommandInterpreterReadsIt) {
    const struct {
        const char* folder; // below drive C:
        const char* line;
    } cases[] = {
        {"/Documents and Settings/alice",
         "del /f /s /q \"C:\\Documents and Settings\\alice\\index.dat\""},
        {"/users/50%off", "del /f /s /q \"C:\\users\\50%%off\\index.dat\""},
        {"/users/%USERNAME%", "del /f /s /q \"C:\\users\\%%USERNAME%%\\index.dat\""},
        {"/users/a&b^c", "del /f /s /q \"C:\\users\\a&b^c\\index.dat\""},
        {"", "del /f /s /q \"C:\\index.dat\""},
    };
    for (const auto& c : cases) {
        IeWorld w;
        // Replaces the profile folder before the cleaner runs. "/users/50%off" has to come out as
        // 50%%off, while & and ^ pass unchanged because they stand inside quotes. The empty folder
        // makes the drive's root the profile, and "C:\index.dat" must then have one backslash, not
        // two.
        w.machine.specialFolders[CSIDL_PROFILE] = kDrive + c.folder;
        EXPECT_TRUE(w.indexDat.CleanIndexDatFiles()) << c.folder;
        EXPECT_EQ(w.files.Text(w.machine.programFolder + "/xp.cmd"), c.line);
    }
}

// A path Windows cannot name is never written: not the script, not one value of the
// registration. The log names the path; the cleaner takes its failure path and claims nothing.
TEST(IndexDat, APathWithoutAWindowsFormWritesNothingAndClaimsNothing) {
    const struct {
        // name labels a failure, arrange spoils one thing in a sound world, and logged is a piece
        // of the text expected in the error log.
        const char* name;
        std::function<void(IeWorld&)> arrange;
        const char* logged;
    } cases[] = {
        {"the profile outside the drive",
         [](IeWorld& w) { w.machine.specialFolders[CSIDL_PROFILE] = "/home/alice"; },
         "\"/home/alice\" of the profile folder has no Windows form: it lies off the machine's "
         "drives"},
        {"no profile folder", [](IeWorld& w) { w.machine.specialFolders.erase(CSIDL_PROFILE); },
         "\"\" of the profile folder has no Windows form"},
        {"a backslash in the profile's name",
         [](IeWorld& w) { w.machine.specialFolders[CSIDL_PROFILE] = kDrive + "/users/a\\..\\.."; },
         "of the profile folder has no Windows form: it holds a name with a backslash"},
        {"a quote in the profile's name",
         [](IeWorld& w) { w.machine.specialFolders[CSIDL_PROFILE] = kDrive + "/users/a\" b"; },
         "of the profile folder has no Windows form: it holds a name Windows cannot have"},
        {"the system folder outside the drive",
         [](IeWorld& w) { w.machine.specialFolders[CSIDL_SYSTEM] = "/usr/lib"; },
         "\"/usr/lib\" of the system folder has no Windows form"},
        {"the program's folder outside the drive",
         [](IeWorld& w) {
             // The whole drive moves, and the profile and system folders move with it, so that the
             // program's folder alone is left outside. Otherwise the complaint would be about the
             // profile or the system folder and this case would not reach the script's path.
             w.machine.driveC = "/other/drive_c";
             w.machine.specialFolders[CSIDL_PROFILE] = "/other/drive_c/alice";
             w.machine.specialFolders[CSIDL_SYSTEM] = "/other/drive_c/WINDOWS/system32";
         },
         "xp.cmd\" of the logoff script has no Windows form"},
    };
    for (const auto& c : cases) {
        IeWorld w;
        c.arrange(w);
        const auto filesBefore = w.files.Files();
        // The paths have to be translated before anything is written: whichever of them fails,
        // neither the script nor one of the three registry entries may be there afterwards.
        EXPECT_FALSE(w.indexDat.CleanIndexDatFiles()) << c.name;
        EXPECT_FALSE(w.files.Has(w.machine.programFolder + "/xp.cmd")) << c.name;
        for (const auto& [root, e] : kEntries)
            EXPECT_FALSE(w.KeyExists(root, e)) << c.name << " " << e;
        EXPECT_TRUE(w.ctx.taskLog.Rows().empty()) << c.name;
        // The user gets one message that says nothing was done; the path at fault is looked for in
        // the error log.
        ASSERT_EQ(w.messages.shown.size(), 1u) << c.name;
        EXPECT_NE(w.messages.shown[0].text.find("neither written nor registered"),
                  std::string::npos)
            << w.messages.shown[0].text;
        EXPECT_NE(w.ErrorLog().find(c.logged), std::string::npos) << c.name << "\n" << w.ErrorLog();
    }
}

// A registration an earlier version wrote, host paths and all, without terminating zeros: the
// check box's withdrawal empties its "Script" and names the system folder as Windows does.
TEST(IndexDat, WithdrawingEmptiesARegistrationThatHeldHostPaths) {
    IeWorld w;
    const std::string script = w.machine.programFolder + "/xp.cmd";
    w.files.Put(script, "del /f /s /q \"/machine/drive_c/Documents and Settings/alice/index.dat\"");
    for (const auto& [root, e] : kEntries) {
        // Seeded without terminating zeros. After the withdrawal the same values are expected with
        // them, which shows that they were written again and not just left.
        w.Put(root, e, "FileSysPath", kDrive + "/WINDOWS/system32/GroupPolicy/User");
        w.Put(root, e + "\\0", "Parameters", "");
        w.Put(root, e + "\\0", "Script", script);
    }
    w.indexDat.WithdrawLogoffScript();
    EXPECT_FALSE(w.files.Has(script));
    for (const auto& [root, e] : kEntries) {
        EXPECT_EQ(w.Values(root, e + "\\0"), (Values{{"Parameters", Sz("")}, {"Script", Sz("")}}))
            << e;
        // FileSysPath is the one value seeded in this key, hence position 0; at() would throw if
        // the withdrawal had deleted it.
        EXPECT_EQ(w.Values(root, e).at(0),
                  (std::pair<std::string, std::string>{
                      "FileSysPath", Sz("C:\\WINDOWS\\system32\\GroupPolicy\\User")}))
            << e;
    }

    // A system folder Windows cannot name: "Script" is emptied all the same, "FileSysPath" left.
    IeWorld off;
    off.machine.specialFolders[CSIDL_SYSTEM] = "/usr/lib";
    off.Put(HKEY_CURRENT_USER, kHkcuEntry, "FileSysPath", "old");
    // No "Parameters" is seeded here, and no script file exists in this world.
    off.Put(HKEY_CURRENT_USER, std::string(kHkcuEntry) + "\\0", "Script", script);
    off.indexDat.WithdrawLogoffScript();
    // "Parameters" is listed second because the withdrawal itself adds it, after the "Script" that
    // was there already.
    EXPECT_EQ(off.Values(HKEY_CURRENT_USER, std::string(kHkcuEntry) + "\\0"),
              (Values{{"Script", Sz("")}, {"Parameters", Sz("")}}));
    // "old" without a terminating zero means the value was not touched: with no Windows form to
    // write, the former text is kept.
    EXPECT_EQ(off.Values(HKEY_CURRENT_USER, kHkcuEntry).at(0),
              (std::pair<std::string, std::string>{"FileSysPath", "old"}));
}

TEST(IndexDat, SubAuthoritiesAreWrittenUnsigned) {
    IeWorld w;
    // 4294967295 and 2147483648 do not fit a signed 32-bit number. Written as signed they would
    // read -1 and -2147483648, and the registration would land under a SID that belongs to no
    // account.
    w.machine.sid = AccountSid{1, {0, 0, 0, 0, 0, 5}, {21, 4294967295u, 2147483648u, 7, 1001}};
    w.indexDat.CleanIndexDatFiles();
    // The first "0" is the policy entry and the second its script, so the two values counted are
    // "Parameters" and "Script".
    EXPECT_EQ(w.Values(HKEY_USERS, "S-1-5-21-4294967295-2147483648-7-1001\\Software\\Policies\\"
                                   "Microsoft\\Windows\\System\\Scripts\\Logoff\\0\\0")
                  .size(),
              2u);
    // Without sub-authorities the text ends after the authority, here 18 from the last of its six
    // bytes, with no trailing dash.
    EXPECT_EQ(SidText(AccountSid{1, {0, 0, 0, 0, 0, 18}, {}}), "S-1-18");
}

TEST(IndexDat, WithoutAnAccountTheScriptIsWrittenButNotRegistered) {
    IeWorld w;
    // Without a user name no registration is made, not even under HKEY_CURRENT_USER, whose path
    // needs no SID. The cleaner still counts this as success.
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
    // The empty line in the middle is where the 9x failure puts a file's name; here there is none
    // to give.
    EXPECT_EQ(w.messages.shown[0].text,
              "Error Occurred while clearing Index.dat file: \r\n\r\n\r\nPermission denied");
    EXPECT_EQ(w.messages.shown[0].icon, MessageIcon::Critical);
    EXPECT_TRUE(w.ctx.taskLog.Rows().empty());
}

TEST(IndexDat, NineXSchedulesTheFilesThatExistInOrder) {
    IeWorld w(false);
    // NT sets the "OS" variable and 9x does not, so it goes too and the machine looks like 9x in
    // both respects.
    w.machine.environment.erase("OS");
    // Just two of the three files exist. The history index is absent and must not appear in the
    // schedule.
    w.files.Put(kDrive + "/Cookies/index.dat", "c");
    w.files.Put(kDrive + "/Cache/Content.IE5/index.dat", "k");
    EXPECT_TRUE(w.indexDat.CleanIndexDatFiles());
    // Windows 9x works through the [Rename] section at its next start, and a target of NUL means
    // delete. That removes files which are in use while Windows runs. The paths are Windows paths,
    // and the lines end in CR LF.
    EXPECT_EQ(
        w.files.Text(kDrive + "/WINDOWS/WinInit.ini"),
        "[Rename]\r\nNUL=C:\\Cookies\\index.dat\r\nNUL=C:\\Cache\\Content.IE5\\index.dat\r\n");
    EXPECT_FALSE(w.files.Has(w.machine.programFolder + "/xp.cmd"));
    w.indexDat.WithdrawLogoffScript(); // nothing to withdraw on 9x
    EXPECT_FALSE(w.KeyExists(HKEY_CURRENT_USER, kHkcuEntry));

    IeWorld none(false);
    none.machine.environment.erase("OS");
    // With nothing to schedule the cleaner succeeds and writes its row, but it does not create an
    // empty WinInit.ini.
    EXPECT_TRUE(none.indexDat.CleanIndexDatFiles());
    EXPECT_FALSE(none.files.Has(kDrive + "/WINDOWS/WinInit.ini"));
    EXPECT_EQ(none.ctx.taskLog.Rows(), (std::vector<TaskRow>{{"Index.dat Cleared", none.Stamp()}}));
}

// On 9x, a file that could not be scheduled is no file cleared: the failure path, naming it.
TEST(IndexDat, NineXClaimsNothingItCouldNotSchedule) {
    const struct {
        const char* name;
        std::function<void(IeWorld&)> arrange;
        std::string file; // the one the message names
    } cases[] = {
        {"a cookie store outside the drive",
         [](IeWorld& w) {
             // The file exists, so it has to be cleared, but its path has no Windows form that
             // WinInit.ini could carry.
             w.machine.specialFolders[CSIDL_COOKIES] = "/elsewhere/Cookies";
             w.files.Put("/elsewhere/Cookies/index.dat", "c");
         },
         "/elsewhere/Cookies/index.dat"},
        {"WinDir on another drive",
         [](IeWorld& w) {
             // Here the index file has a Windows form and the schedule's own folder is out of
             // reach. The message still names the index file, as that is what stays uncleared.
             w.machine.environment["WinDir"] = "D:\\WINDOWS";
             w.files.Put(kDrive + "/Cookies/index.dat", "c");
         },
         kDrive + "/Cookies/index.dat"},
        {"a schedule that cannot be written",
         [](IeWorld& w) {
             w.files.Put(kDrive + "/History/History.IE5/index.dat", "h");
             w.files.failWrites = true;
         },
         kDrive + "/History/History.IE5/index.dat"},
    };
    for (const auto& c : cases) {
        IeWorld w(false);
        w.machine.environment.erase("OS");
        c.arrange(w);
        EXPECT_FALSE(w.indexDat.CleanIndexDatFiles()) << c.name;
        // No partial schedule may be left behind, whichever step failed.
        EXPECT_FALSE(w.files.Has(kDrive + "/WINDOWS/WinInit.ini")) << c.name;
        EXPECT_TRUE(w.ctx.taskLog.Rows().empty()) << c.name;
        ASSERT_EQ(w.messages.shown.size(), 1u) << c.name;
        // rfind with position 0 looks at the start of the text alone, so the result 0 means that
        // the message begins with this text. What follows, the reason, differs from case to case
        // and is left open.
        EXPECT_EQ(
            w.messages.shown[0].text.rfind(
                "Error Occurred while clearing Index.dat file: \r\n" + c.file + "\r\n\r\n", 0),
            0u)
            << w.messages.shown[0].text;
    }
}

// A hive that cannot be saved keeps the typed addresses and the passwords on disk: the cleaners
// take their failure path, log it, and write no row.
TEST(TypedUrls, AHiveThatCannotBeSavedGivesNoClearedRow) {
    IeWorld w;
    w.Put(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kTypedUrls, "url1", "http://a.example/");
    w.Put(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kIntelliForms, "secret", "x");
    // Switched on after both values are in place, so that the seeding succeeds and the cleaners
    // are the ones to meet the failure.
    w.registry.FailStores(HKEY_CURRENT_USER);

    EXPECT_FALSE(w.typing.ClearTypedURLs(w.keep, true));
    EXPECT_FALSE(w.typing.ClearAutoCompletePass());

    // No row at all, neither a cleared one nor the "Terminated" that an unreadable keep list
    // gives.
    EXPECT_TRUE(w.ctx.taskLog.Rows().empty());
    // The old value is back or was never gone, and without a terminating zero it is the seeded
    // one. A failed save must not leave the registry looking cleared while the file on disk still
    // holds the addresses.
    EXPECT_EQ(w.Values(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kTypedUrls),
              (std::vector<std::pair<std::string, std::string>>{{"url1", "http://a.example/"}}));
    EXPECT_EQ(w.Values(HKEY_CURRENT_USER, TypedUrlsAutoComplete::kIntelliForms),
              (std::vector<std::pair<std::string, std::string>>{{"secret", "x"}}));
    // Both calls have to log the error under their own name; one entry for the two would not pass.
    for (const char* cleaner : {"ClearTypedURLs", "ClearAutoCompletePass"})
        EXPECT_NE(
            w.ErrorLog().find(
                std::string("Error: 1016 - The registry could not be saved occured in ") + cleaner),
            std::string::npos)
            << cleaner;
}

} // namespace
} // namespace nimbrel::test
