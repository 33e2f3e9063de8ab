/*
 * Sets up a temporary folder as a Windows drive C: and runs the cleaners against real files in it.
 * IeFiles points the fake machine's special folders into that drive, makes the folder tree and
 * then creates the three index files, which need their folders first. Its helpers add records
 * through MsieCacheFile and, for pages and cookies, write the files those records name; Urls reads
 * an index back. IeWorld adds the run state, logs, eraser and cleaners on top, all sharing the
 * same stores, file system and fake clock.
 */
#pragma once

// Internet Explorer's three index.dat files in a scratch profile, with the real stores over them
// and the cache cleaners on top: pages with their files, cookies and visited records, made with
// our own writer and checked with our own reader and, where it is installed, with msiecfexport.

#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "erase/SecureEraser.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLocale.h"
#include "fakes/FakeMachine.h"
#include "ie/UrlCacheCleaners.h"
#include "keeplists/KeepLists.h"
#include "platform/linux/IeUrlStores.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/MsieCacheFile.h"
#include "platform/linux/WindowsPaths.h"
#include "platform/WinTypes.h"
#include "TestHome.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace nimbrel::test {

// The order matters: a cached page names its subfolder by its position here, 0 being AB12CD34, and
// the cache index is created with the same list.
inline const std::vector<std::string> kDirs{"AB12CD34", "EF56GH78", "IJ90KL12"};

// What msiecfexport lists of a file (deleted records too with -m all); empty when the tool is
// absent, which Exported tells.
inline bool HaveExporter() {
    // Asks just whether the tool is there and may be run; nothing is started.
    return ::access("/usr/bin/msiecfexport", X_OK) == 0;
}
inline std::string Exported(const std::string& path, bool all) {
    // The single quotes keep a path with blanks, such as "Temporary Internet Files", one argument,
    // so the path itself must hold no single quote. The tool's error output is joined to its
    // listing and can appear in the text.
    std::string command =
        std::string("msiecfexport ") + (all ? "-m all " : "") + "'" + path + "' 2>&1";
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, got);
        ::pclose(pipe);
    }
    return text;
}

struct IeFiles {
    // The three files under Windows' signature, or under Wine's as a Wine prefix has them.
    explicit IeFiles(MsieCacheFile::Signature signature = MsieCacheFile::Signature::Msie52) {
        // The scratch folder is the machine's drive: its paths are found there as the program
        // finds them.
        machine.driveC = dir.str();
        // Shared because the lambda below outlives this constructor: its copy of the pointer keeps
        // the path table alive as long as the machine holds the function.
        auto paths = std::make_shared<WindowsPaths>(WindowsPaths::ForDriveC(dir.str(), names));
        machine.fromWindowsPath = [paths](const std::string& path) { return paths->ToHost(path); };
        machine.specialFolders[CSIDL_INTERNET_CACHE] = Path("Temporary Internet Files");
        machine.specialFolders[CSIDL_COOKIES] = Path("Cookies");
        machine.specialFolders[CSIDL_HISTORY] = Path("History");
        machine.programFolder = Path("Program");
        // The special folders name the parents. The cache and history indexes lie one level
        // further down, in Content.IE5 and History.IE5, while the cookie index lies in its folder
        // directly.
        std::filesystem::create_directories(Path("Temporary Internet Files/Content.IE5"));
        // Inside this loop dir is a subfolder's name and hides the scratch folder member, which
        // Path still uses.
        for (const std::string& dir : kDirs)
            std::filesystem::create_directories(
                Path("Temporary Internet Files/Content.IE5/" + dir));
        std::filesystem::create_directories(Path("Cookies"));
        std::filesystem::create_directories(Path("History/History.IE5"));
        std::filesystem::create_directories(Path("Program"));
        std::string problem;
        // EXPECT and not ASSERT, since a fatal assertion returns from the function and cannot be
        // used in a constructor. A failed creation is reported and the set-up goes on.
        EXPECT_TRUE(MsieCacheFile::Create(CacheFile(), kDirs, problem, signature)) << problem;
        EXPECT_TRUE(MsieCacheFile::Create(CookieFile(), {}, problem, signature)) << problem;
        EXPECT_TRUE(MsieCacheFile::Create(HistoryFile(), {}, problem, signature)) << problem;
    }

    std::string Path(const std::string& relative) const { return dir / relative; }
    std::string CacheFile() const { return Path("Temporary Internet Files/Content.IE5/index.dat"); }
    std::string CookieFile() const { return Path("Cookies/index.dat"); }
    std::string HistoryFile() const { return Path("History/History.IE5/index.dat"); }

    // A fatal assertion leaves just this method. CachePage and Cookie go on after a failed Add and
    // still write their files, so the first failure reported is the one to look at.
    void Add(const std::string& file, MsieNewEntry entry) {
        std::string status;
        MsieCacheFile::Status opened;
        auto index = MsieCacheFile::Open(file, opened, status);
        ASSERT_TRUE(index) << status;
        ASSERT_TRUE(index->Add(entry, status)) << status;
    }
    // A cached page with its file in cache subfolder dir.
    void CachePage(const std::string& url, int dir, const std::string& name,
                   const std::string& bytes) {
        // dir is a position in kDirs, 0 to 2, and is not checked. It goes into the record and
        // picks the folder on disk, so record and file agree; the recorded size is taken from the
        // bytes for the same reason.
        MsieNewEntry entry;
        entry.url = url;
        entry.directory = dir;
        entry.fileName = name;
        entry.fileSize = static_cast<std::uint32_t>(bytes.size());
        Add(CacheFile(), entry);
        WriteFile(Path("Temporary Internet Files/Content.IE5/" + kDirs[dir] + "/" + name), bytes);
    }
    void Cookie(const std::string& site, const std::string& name, const std::string& bytes,
                bool withFile = true) {
        MsieNewEntry entry;
        entry.url = "Cookie:alice@" + site + "/";
        entry.fileName = name;
        Add(CookieFile(), entry);
        if (withFile)
            WriteFile(Path("Cookies/" + name), bytes);
    }
    void Visited(const std::string& url, const std::string& title = "") {
        MsieNewEntry entry;
        entry.url = "Visited: alice@" + url;
        entry.title = title;
        // One fixed, non-zero time for each visit keeps the records the same from run to run.
        entry.lastAccessed = 128000000000000000ULL;
        Add(HistoryFile(), entry);
    }
    // Sorted, so that a test need not know the order of records in the file. An index that cannot
    // be opened gives an empty list too, the same answer as an emptied one.
    std::vector<std::string> Urls(const std::string& file) const {
        MsieCacheFile::Status status;
        std::string problem;
        auto index = MsieCacheFile::Open(file, status, problem);
        std::vector<std::string> urls;
        if (index) {
            for (const MsieEntry& entry : index->Entries())
                urls.push_back(entry.url);
        }
        std::sort(urls.begin(), urls.end());
        return urls;
    }

    // Declared first, so it is made before the members that use the folder and destroyed after
    // them.
    TempDir dir;
    FakeLocale names;
    LinuxFileSystem files{names};
    FakeMachine machine;
    FakeClock clock;
    FakeLocale locale;
    std::vector<std::string> reports;
    // Built before the constructor's body has filled in the machine's folders, so they are not yet
    // known at this point. The callback holds this, so an IeFiles must not be copied or moved; the
    // lines it is given pile up in reports.
    IeUrlStores stores{machine, files, clock,
                       [this](int, const std::string& line) { reports.push_back(line); }};
};

struct IeWorld : IeFiles {
    using IeFiles::IeFiles;

    RunState run;
    TaskLog taskLog;
    CleaningOptions options;
    // IeFiles is complete by now, so the scratch folder exists and the log is a real file in it,
    // written through the same file system the cleaners use.
    DiagnosticLog log{files, clock, locale, Path("error.log"), nullptr};
    SecureEraser eraser{files, run, taskLog, log, clock, locale};
    UrlCacheCleaners cleaners{UrlCacheCleaners::Services{stores, files, eraser, options, run,
                                                         taskLog, log, clock, locale}};
    ListModel keep{locale, true};

    std::vector<std::pair<std::string, std::string>> Rows() const {
        std::vector<std::pair<std::string, std::string>> rows;
        for (const TaskRow& row : taskLog.Rows())
            rows.emplace_back(row.task, row.status);
        return rows;
    }
    // The status of a successful row, computed from the same fake clock as the cleaner's. It
    // matches only while the clock stands where it stood when the row was written.
    std::string Stamp() const { return StatusStamp(clock, locale); }
    std::string ErrorLog() const {
        // A log that was never written reads as empty text, so a test can check for "no errors"
        // without a file being there.
        std::error_code ec;
        return std::filesystem::exists(Path("error.log"), ec) ? ReadFile(Path("error.log")) : "";
    }
};

} // namespace nimbrel::test
