// The URL cache cleaners, the history store and the keep tab's loaders on real index.dat files in a
// scratch profile, checked with our own reader and, where it is installed, with msiecfexport.

#include "BlocksCannotBeWritten.h"
#include "core/DiagnosticLog.h"
#include "core/RegistryLayer.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "erase/SecureEraser.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeIeStores.h"
#include "fakes/FakeLocale.h"
#include "fakes/FakeMachine.h"
#include "ie/HistoryStore.h"
#include "ie/IeFiles.h"
#include "ie/IeHistoryCleaner.h"
#include "ie/IeKeepLoaders.h"
#include "ie/UrlCacheCleaners.h"
#include "keeplists/KeepLists.h"
#include "platform/linux/IeUrlStores.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/MsieCacheFile.h"
#include "platform/WinTypes.h"
#include "registry/MemoryRegistry.h"
#include "TestHome.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;

using Rows = std::vector<std::pair<std::string, std::string>>;

// The keep lists and their loaders over a world's stores, as the program wires them.
struct KeepRig {
    // The keep files are looked for under the profile's Program folder, so a test writes
    // SafeCookie.dat or SafeHistory.dat there before it runs a loader. The stores, run state and
    // log are the world's own, so what a cleaner removes is gone for the loaders too.
    explicit KeepRig(IeWorld& w)
        : reg(registry, w.run, w.log),
          lists(KeepLists::Services{w.files, registry, reg, w.log, w.run, w.locale,
                                    w.Path("Program")}),
          loaders(
              IeKeepLoaders::Services{
                  w.stores, {w.stores, w.clock, w.clock}, w.files, w.log, w.run, w.locale},
              lists) {}
    // C++ initialises members in the order they are declared, whatever the constructor's list
    // says. reg takes registry, lists takes both, and loaders takes lists, so moving one of these
    // lines up would hand a constructor an object not yet built.
    MemoryRegistry registry{true};
    RegistryLayer reg;
    KeepLists lists;
    IeKeepLoaders loaders;
};

// Runs the cache cleaner twice. The first run meets a cache with no pages beside one cookie and
// one visited record, and must still write its row. The second has three pages, one without its
// file, and shows what is erased, counted and left.
TEST(UrlCache, CacheCleanerLeavesVisitedRecordsAndCookiesAndCountsFreedBytes) {
    IeWorld w;
    w.Cookie("shop.example", "alice@shop[1].txt", "c=1");
    w.Visited("http://news.example/");
    // The counter lives in the run state and cleaners add to what it holds, so it is zeroed to
    // make the totals below those of the cleaner alone.
    w.run.bytesFreed = 0;
    ASSERT_TRUE(w.cleaners.ClearNetCache());
    EXPECT_EQ(w.Rows(), (Rows{{"Internet Temporary Files(Cache) Cleared", w.Stamp()}}));
    EXPECT_EQ(w.run.bytesFreed, 0);
    EXPECT_EQ(w.Urls(w.CookieFile()).size(), 1u);
    EXPECT_EQ(w.Urls(w.HistoryFile()).size(), 1u);

    w.CachePage("http://a.example/index.html", 0, "index[1].htm", std::string(1000, 'a'));
    w.CachePage("http://b.example/logo.gif", 1, "logo[1].gif", std::string(234, 'b'));
    // The third page gets its file and loses it again in the next line, which leaves an entry in
    // index.dat that names nothing on disk. Folder number 2 is IJ90KL12, as 0 is AB12CD34 and 1 is
    // EF56GH78.
    w.CachePage("http://c.example/", 2, "missing[1].htm", "");
    fs::remove(w.Path("Temporary Internet Files/Content.IE5/IJ90KL12/missing[1].htm"));
    std::vector<std::string> overwritten;
    // Overwriting is switched on so that the hook below has something to see: it reads each file
    // after the passes and just before it is deleted. The pages held only letters, so finding
    // nothing but digits proves that the overwriting came before the deletion.
    w.options.NoOverWrites = 7;
    w.eraser.beforeDelete = [&](const std::string& path) { overwritten.push_back(ReadFile(path)); };
    ASSERT_TRUE(w.cleaners.ClearNetCache());

    EXPECT_TRUE(w.Urls(w.CacheFile()).empty());
    // 1000 bytes of index[1].htm and 234 of logo[1].gif make 1234; the page without a file adds
    // nothing, though its entry is removed like the others.
    EXPECT_EQ(w.run.bytesFreed, 1234);
    EXPECT_EQ(w.run.filesDeleted, 0); // the cache counts its bytes only
    // Two and not three, because the hook never runs for the missing file.
    ASSERT_EQ(overwritten.size(), 2u);
    for (const std::string& bytes : overwritten)
        EXPECT_EQ(bytes.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_FALSE(fs::exists(w.Path("Temporary Internet Files/Content.IE5/AB12CD34/index[1].htm")));
    EXPECT_EQ(w.Urls(w.CookieFile()).size(), 1u);
    EXPECT_EQ(w.Rows().size(), 2u);
    // With true as its second argument the exporter also digs out records from blocks no longer in
    // use, so this looks for what the cleaning might have left behind, not just for live entries.
    if (HaveExporter()) {
        const std::string all = Exported(w.CacheFile(), true);
        EXPECT_EQ(all.find("a.example"), std::string::npos) << all;
        EXPECT_EQ(all.find("logo[1].gif"), std::string::npos) << all;
    }
    // A reader of the format sees only what it can parse. Searching the raw bytes also catches a
    // URL or file name left in a block that nothing points to.
    const std::string bytes = ReadFile(w.CacheFile());
    for (const char* gone : {"a.example", "b.example", "index[1].htm", "logo[1].gif"})
        EXPECT_EQ(bytes.find(gone), std::string::npos) << gone;
}

TEST(UrlCache, VisitedCleanerRemovesOnlyLocalFileRecordsInAnyCase) {
    IeWorld w;
    // The cleaner looks for "file:" anywhere in the URL and not just at its start: this web
    // address goes because its path contains those letters. The records begin with "Visited:
    // alice@", so a test of the first characters alone would find none of them.
    w.Visited("http://news.example/file:looking.html");
    w.Visited("http://web.example/");
    w.Visited("FILE:///C:/Documents%20and%20Settings/alice/diary.txt");
    w.Visited("file:///C:/secret.doc");
    ASSERT_TRUE(w.cleaners.ClearVisitedURL());
    EXPECT_EQ(w.Urls(w.HistoryFile()),
              (std::vector<std::string>{"Visited: alice@http://web.example/"}));
    EXPECT_EQ(w.Rows(), (Rows{{"Internet Visited URLs Cleared", w.Stamp()}}));
    const std::string bytes = ReadFile(w.HistoryFile());
    EXPECT_EQ(bytes.find("diary.txt"), std::string::npos);
    EXPECT_EQ(bytes.find("secret.doc"), std::string::npos);
    if (HaveExporter()) {
        const std::string all = Exported(w.HistoryFile(), true);
        EXPECT_NE(all.find("web.example"), std::string::npos) << all;
        EXPECT_EQ(all.find("diary.txt"), std::string::npos) << all;
    }
}

// Three cookies take three ways: one is kept by its file name, one goes with its file, and one
// goes although it never had a file.
TEST(UrlCache, KeptCookiesStayAndCountNothingAndMissingFilesAddNothing) {
    IeWorld w;
    w.Cookie("bank.example", "alice@bank[1].txt", std::string(100, 'k'));
    w.Cookie("ads.example", "alice@ads[2].txt", std::string(40, 'x'));
    w.Cookie("gone.example", "alice@gone[1].txt", "", false);
    // The item has spaces around it and other capitals than the file's name, and must match all
    // the same.
    w.keep.AddItem("  ALICE@bank[1].TXT ");
    // Starting from 5 shows that the cleaner adds to the counter and does not set it. The 40 bytes
    // of the erased cookie make 45; the kept 100 bytes and the missing file add nothing.
    w.run.bytesFreed = 5;
    ASSERT_TRUE(w.cleaners.ClearNetCookies(w.keep, true));
    EXPECT_EQ(w.Urls(w.CookieFile()), (std::vector<std::string>{"Cookie:alice@bank.example/"}));
    EXPECT_EQ(w.run.bytesFreed, 5 + 40);
    EXPECT_TRUE(fs::exists(w.Path("Cookies/alice@bank[1].txt")));
    EXPECT_FALSE(fs::exists(w.Path("Cookies/alice@ads[2].txt")));
    EXPECT_EQ(w.Rows(), (Rows{{"Internet Cookies Cleared", w.Stamp()}}));
}

TEST(UrlCache, AnUnreadableCookieKeepListErasesNoCookie) {
    IeWorld w;
    w.Cookie("bank.example", "alice@bank[1].txt", "k");
    // False says that the keep list could not be read. The list itself is empty here, and an empty
    // list alone would mean that no cookie is to be kept, so the flag is what saves this one. The
    // call still returns true; the failure shows in the row and in the log.
    ASSERT_TRUE(w.cleaners.ClearNetCookies(w.keep, false));
    EXPECT_EQ(w.Urls(w.CookieFile()).size(), 1u);
    EXPECT_EQ(w.Rows(), (Rows{{"Internet Cookies ", "Terminated"}}));
    EXPECT_NE(w.ErrorLog().find("SafeCookie.dat"), std::string::npos);
}

TEST(UrlCache, StopDuringTheCookieWalkLeavesTheRestAndSaysAborted) {
    IeWorld w;
    for (const char* site : {"a", "b", "c", "d"})
        w.Cookie(std::string(site) + ".example", std::string("alice@") + site + "[1].txt", "z");
    // Stop is pressed during the first entry's pass: its file is not deleted, so that entry
    // stays with the rest.
    w.run.processEvents = [&] { w.run.abort = true; };
    // True although the walk was cut short: the cleaner had started, and its row tells how it
    // ended. A cleaner entered with the stop already set returns false and writes no row, as the
    // next test shows.
    ASSERT_TRUE(w.cleaners.ClearNetCookies(w.keep, true));
    EXPECT_EQ(w.Urls(w.CookieFile()).size(), 4u);
    EXPECT_EQ(w.Rows(), (Rows{{"Internet Cookies ", "Aborted by user"}}));
}

TEST(UrlCache, EachCleanerEnteredAfterStopWritesNoRowAndTouchesNothing) {
    IeWorld w;
    w.CachePage("http://a.example/", 0, "a[1].htm", "a");
    w.Cookie("a.example", "alice@a[1].txt", "c");
    w.Visited("file:///C:/a.txt");
    w.run.abort = true;
    EXPECT_FALSE(w.cleaners.ClearNetCache());
    EXPECT_FALSE(w.cleaners.ClearVisitedURL());
    EXPECT_FALSE(w.cleaners.ClearNetCookies(w.keep, true));
    EXPECT_TRUE(w.Rows().empty());
    // One record was put in each of the three stores, so a sum of 3 means that none of them lost
    // its record.
    EXPECT_EQ(w.Urls(w.CacheFile()).size() + w.Urls(w.CookieFile()).size() +
                  w.Urls(w.HistoryFile()).size(),
              3u);
}

// Names that would lead out of the cache subfolder: the entry goes, nothing outside is touched.
TEST(UrlCache, LocalFileNamesLeadingOutsideTheSubfolderTouchNothingThere) {
    // The paths start in AB12CD34. One step up reaches the outside.txt in Content.IE5 and three
    // steps reach the one at the top of the profile, so both files really exist where the names
    // lead, and a name that was followed would do damage the checks can see.
    IeWorld w;
    WriteFile(w.Path("outside.txt"), "precious");
    WriteFile(w.Path("Temporary Internet Files/Content.IE5/outside.txt"), "precious too");
    // This link lies inside the subfolder under a plain name, so no check of the name stops it.
    // What protects its target is that the deletion takes the link itself and does not follow it.
    fs::create_symlink(w.Path("outside.txt"),
                       w.Path("Temporary Internet Files/Content.IE5/AB12CD34/link[1].htm"));
    for (const std::string& name :
         {std::string("../outside.txt"), std::string("../../../outside.txt"), w.Path("outside.txt"),
          std::string("..\\outside.txt")}) {
        MsieNewEntry entry;
        entry.url = "http://evil.example/" + std::to_string(name.size());
        entry.directory = 0;
        entry.fileName = name;
        w.Add(w.CacheFile(), entry);
    }
    MsieNewEntry link;
    link.url = "http://evil.example/link";
    link.directory = 0;
    link.fileName = "link[1].htm";
    w.Add(w.CacheFile(), link);
    // With overwriting on, a link or path that was followed would have its target's contents
    // replaced before anything is unlinked, so comparing the contents below tests the eraser's
    // passes as well as the deletion.
    w.options.NoOverWrites = 7;
    ASSERT_TRUE(w.cleaners.ClearNetCache());
    EXPECT_TRUE(w.Urls(w.CacheFile()).empty());
    EXPECT_EQ(ReadFile(w.Path("outside.txt")), "precious");
    EXPECT_EQ(ReadFile(w.Path("Temporary Internet Files/Content.IE5/outside.txt")), "precious too");
    // The link went as a link.
    EXPECT_FALSE(
        fs::is_symlink(w.Path("Temporary Internet Files/Content.IE5/AB12CD34/link[1].htm")));
    // The removed link counts for nothing either: the 8 bytes of "precious" behind it are still on
    // disk.
    EXPECT_EQ(w.run.bytesFreed, 0);
}

// A cache subfolder swapped for a link to elsewhere is not entered.
TEST(UrlCache, ASubfolderThatIsALinkIsNeverEntered) {
    IeWorld w;
    fs::create_directories(w.Path("elsewhere"));
    WriteFile(w.Path("elsewhere/page[1].htm"), "someone else's");
    const std::string sub = w.Path("Temporary Internet Files/Content.IE5/EF56GH78");
    // The real subfolder has to go first, as a link cannot be made over an existing folder. The
    // entry below uses folder number 1, EF56GH78, and a plain name that does exist behind the
    // link, so nothing but the folder itself gives the detour away.
    fs::remove_all(sub);
    fs::create_directory_symlink(w.Path("elsewhere"), sub);
    MsieNewEntry entry;
    entry.url = "http://x.example/";
    entry.directory = 1;
    entry.fileName = "page[1].htm";
    w.Add(w.CacheFile(), entry);
    ASSERT_TRUE(w.cleaners.ClearNetCache());
    EXPECT_EQ(ReadFile(w.Path("elsewhere/page[1].htm")), "someone else's");
    EXPECT_TRUE(w.Urls(w.CacheFile()).empty());
    EXPECT_EQ(w.run.bytesFreed, 0);
}

// The folder a store's index.dat lies in, below the shell folder, may itself be a link another
// program made: an index.dat it leads to is none of the machine's, and is neither read nor written.
TEST(UrlCache, AStoreFolderThatIsALinkOffTheDriveIsNoStore) {
    // A second scratch folder stands for a place off the machine's drive. It is declared before
    // the world and so outlives it, and the link into it does not dangle while the world is in
    // use.
    TempDir outside;
    IeWorld w;
    w.CachePage("http://a.example/", 0, "page[1].htm", "cached");
    const std::string content = w.Path("Temporary Internet Files/Content.IE5");
    // Moving the whole folder puts a valid index.dat and its page behind the link. Had the cleaner
    // followed it, it would have found an ordinary store and emptied it, so unchanged files mean
    // that it did not go there.
    fs::rename(content, outside.path() / "Content.IE5");
    fs::create_directory_symlink(outside.path() / "Content.IE5", content);
    const std::string before = ReadFile(outside.path() / "Content.IE5/index.dat");

    ASSERT_TRUE(w.cleaners.ClearNetCache());

    EXPECT_EQ(ReadFile(outside.path() / "Content.IE5/index.dat"), before);
    EXPECT_EQ(ReadFile(outside.path() / "Content.IE5/AB12CD34/page[1].htm"), "cached");
    EXPECT_EQ(w.run.bytesFreed, 0);
}

// A cache subfolder swapped for a link while the walk yields: the walk keeps the folder it
// opened, and the link's target is never reached.
TEST(UrlCache, ASubfolderSwappedForALinkDuringTheWalkLeadsNowhere) {
    IeWorld w;
    // All three pages share one subfolder, so entries remain to be handled in it after the swap,
    // and files of the same three names wait behind the link.
    w.CachePage("http://a.example/", 0, "a[1].htm", "first");
    w.CachePage("http://b.example/", 0, "b[1].htm", "second");
    w.CachePage("http://c.example/", 0, "c[1].htm", "third");
    fs::create_directories(w.Path("elsewhere"));
    for (const char* name : {"a[1].htm", "b[1].htm", "c[1].htm"})
        WriteFile(w.Path(std::string("elsewhere/") + name), "someone else's");
    const std::string sub = w.Path("Temporary Internet Files/Content.IE5/AB12CD34");
    const std::string moved = w.Path("Temporary Internet Files/Content.IE5/moved");
    bool swapped = false;
    w.run.processEvents = [&] {
        // The callback may run more than once. A second pass would rename the new link over the
        // moved folder's name, so the swap is made once only.
        if (swapped)
            return;
        fs::rename(sub, moved);
        fs::create_directory_symlink(w.Path("elsewhere"), sub);
        swapped = true;
    };
    ASSERT_TRUE(w.cleaners.ClearNetCache());
    // Without this the test could pass with no swap at all, if the cleaner never called
    // processEvents.
    ASSERT_TRUE(swapped);
    for (const char* name : {"a[1].htm", "b[1].htm", "c[1].htm"})
        EXPECT_EQ(ReadFile(w.Path(std::string("elsewhere/") + name)), "someone else's") << name;
    EXPECT_TRUE(fs::is_empty(moved)); // the folder the walk opened lost its pages
    EXPECT_TRUE(w.Urls(w.CacheFile()).empty());
}

// An entry whose file cannot be removed stays, and frees nothing in the summary.
TEST(UrlCache, AnEntryWhoseFileStaysAddsNothingToSpaceSaved) {
    // Root is not held back by a folder's permissions, so the file would be removed and the case
    // tested here would not arise.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root removes files from read-only folders";
    IeWorld w;
    w.CachePage("http://a.example/", 0, "a[1].htm", std::string(500, 'a'));
    w.CachePage("http://b.example/", 1, "b[1].htm", std::string(70, 'b'));
    // Removing a file needs write permission on its folder, not on the file, so mode 0555 lets the
    // page be read but not unlinked. Mode 0755 is put back straight after the cleaning so that the
    // scratch profile can be cleared away.
    const std::string locked = w.Path("Temporary Internet Files/Content.IE5/AB12CD34");
    ::chmod(locked.c_str(), 0555);
    ASSERT_TRUE(w.cleaners.ClearNetCache());
    ::chmod(locked.c_str(), 0755);
    // Only the 70 bytes of b[1].htm count. The 500 of a[1].htm are still on disk and its entry
    // stays with it, which lets a later cleaning try again.
    EXPECT_EQ(w.run.bytesFreed, 70);
    EXPECT_EQ(w.Urls(w.CacheFile()), (std::vector<std::string>{"http://a.example/"}));
    EXPECT_TRUE(fs::exists(locked + "/a[1].htm"));
}

// A deletion refused outside a walk lets the file go, as one that succeeds does: its lock would
// hold up every other writer of the file.
TEST(UrlCache, ADeletionWhoseFileStaysLeavesTheIndexFileUnlocked) {
    IeWorld w;
    w.CachePage("http://a.example/", 0, "a[1].htm", "page");
    // The eraser's answer decides the entry's fate: false means that the file is still there, so
    // DeleteUrlCacheEntry returns false and must keep the entry.
    auto keepTheFile = [](IFolder&, const std::string&, const std::string&) { return false; };
    EXPECT_FALSE(w.stores.DeleteUrlCacheEntry("http://a.example/", keepTheFile));
    // flock locks belong to an open file description, so this separate open would conflict with a
    // lock the store still held, even within one process. LOCK_NB makes that an error at once
    // where the test would otherwise hang.
    const int fd = ::open(w.CacheFile().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    EXPECT_EQ(w.Urls(w.CacheFile()), (std::vector<std::string>{"http://a.example/"}));
}

// However the deletion fails, the entry's bytes are not reported as saved.
TEST(UrlCache, ARefusedDeletionAddsNothingToSpaceSaved) {
    IeWorld w;
    WriteFile(w.Path("page.htm"), std::string(300, 'p'));
    WriteFile(w.Path("cookie.txt"), std::string(30, 'c'));
    // Only the deletion is replaced; the walk is still the fake's. The cleaners therefore find
    // both entries with real files of 300 and 30 bytes behind them, and the refusal comes at the
    // last step.
    struct RefusingCache : FakeUrlCache {
        bool DeleteUrlCacheEntry(const std::string&, const FileEraser&) override { return false; }
    } cache;
    cache.entries = {{"http://a.example/", w.Path("page.htm")},
                     {"Cookie:alice@a.example/", w.Path("cookie.txt")}};
    UrlCacheCleaners cleaners{UrlCacheCleaners::Services{cache, w.files, w.eraser, w.options, w.run,
                                                         w.taskLog, w.log, w.clock, w.locale}};
    // A refused deletion does not make the cleaner fail: both calls return true, and the refusal
    // shows only in the untouched counter and the two entries still in the cache.
    ASSERT_TRUE(cleaners.ClearNetCache());
    ASSERT_TRUE(cleaners.ClearNetCookies(w.keep, true));
    EXPECT_EQ(w.run.bytesFreed, 0);
    EXPECT_EQ(cache.entries.size(), 2u);
}

// Builds a cookie file whose old record is gone from the index while its bytes are still in the
// file, then checks that a cleaning wipes those bytes as well as the live record's.
TEST(UrlCache, RecordsLeftInFreeBlocksGoWithACleaning) {
    IeWorld w;
    w.Cookie("old.example", "alice@old[1].txt", "o");
    w.Cookie("new.example", "alice@new[1].txt", "n");
    // A deletion that only unlinks leaves the record's bytes in blocks marked free: put the old
    // record's bytes back where they were after removing it.
    const std::string withOld = ReadFile(w.CookieFile());
    std::uint32_t at = 0;
    {
        // The scope closes the index before the file is read and rewritten below, so two writers
        // never work on it at once. Only the record's offset is carried out.
        MsieCacheFile::Status status;
        std::string problem;
        auto index = MsieCacheFile::Open(w.CookieFile(), status, problem);
        ASSERT_TRUE(index);
        MsieEntry old;
        ASSERT_TRUE(index->Find("Cookie:alice@old.example/", old));
        at = old.offset;
        ASSERT_TRUE(index->Remove(old.offset, problem)) << problem;
    }
    // The number four bytes into a record is its length in blocks of 128 bytes. A count of 2, for
    // example, means that 256 bytes are copied back from at. Nothing outside that range is
    // restored, so the index and the marks for free blocks still say that the record is gone.
    std::uint32_t blocks = 0;
    std::memcpy(&blocks, withOld.data() + at + 4, sizeof blocks);
    std::string leftover = ReadFile(w.CookieFile());
    leftover.replace(at, blocks * 128, withOld.substr(at, blocks * 128));
    WriteFile(w.CookieFile(), leftover);
    // Proves the setup: an ordinary reader lists the new cookie alone, although the old record's
    // bytes are in the file again. The exporter, asked to recover, does find them.
    ASSERT_EQ(w.Urls(w.CookieFile()), (std::vector<std::string>{"Cookie:alice@new.example/"}));
    if (HaveExporter()) {
        ASSERT_NE(Exported(w.CookieFile(), true).find("old.example"), std::string::npos);
    }

    ASSERT_TRUE(w.cleaners.ClearNetCookies(w.keep, true));
    const std::string after = ReadFile(w.CookieFile());
    EXPECT_EQ(after.find("old.example"), std::string::npos);
    EXPECT_EQ(after.find("new.example"), std::string::npos);
    if (HaveExporter()) {
        EXPECT_EQ(Exported(w.CookieFile(), true).find("example"), std::string::npos);
    }
}

// Damaged stores: reported once, left as they are, read as empty.
TEST(UrlCache, DamagedFilesAreReportedOnceLeftAloneAndReadAsEmpty) {
    // Each case fails at another point: no signature at all, a full-sized file of a version that
    // is not supported, the right version with almost nothing after it, and Wine's form of
    // signature with another number. The zero byte is added as a separate string because a plain
    // literal ends at its first one.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"not an index.dat", "hello, this is plain text and nothing like a cache file\n"},
        {"another version", std::string("Client UrlCache MMF Ver 4.7") + std::string(1, '\0') +
                                std::string(20000, '\0')},
        {"truncated", std::string("Client UrlCache MMF Ver 5.2") + std::string(1, '\0') + "xx"},
        {"a Wine file of another version",
         std::string("WINE URLCache Ver 9.9") + std::string(20007, '\0')},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        IeWorld w;
        WriteFile(w.CookieFile(), bytes);
        // Both calls come upon the damaged cookie file, since a walk opens all the stores. One
        // report in the end means that the second call did not repeat the complaint. Each cleaner
        // still writes its row as if the store were empty.
        ASSERT_TRUE(w.cleaners.ClearNetCookies(w.keep, true));
        ASSERT_TRUE(w.cleaners.ClearNetCache());
        EXPECT_EQ(ReadFile(w.CookieFile()), bytes);
        EXPECT_EQ(w.reports.size(), 1u);
        EXPECT_EQ(w.Rows().size(), 2u);
        EXPECT_EQ(w.Rows()[0].first, "Internet Cookies Cleared");
    }
}

// A Wine prefix's three files carry Wine's signature: every cleaner works on them as on Windows'
// own, and each file keeps its signature byte for byte.
TEST(UrlCache, WineSignedFilesAreCleanedAndKeepTheirSignature) {
    IeWorld w(MsieCacheFile::Signature::Wine);
    w.CachePage("http://a.example/index.html", 0, "index[1].htm", std::string(100, 'a'));
    w.Cookie("bank.example", "alice@bank[1].txt", "kept");
    w.Cookie("ads.example", "alice@ads[1].txt", "gone");
    w.Visited("http://web.example/", "Web");
    w.Visited("file:///C:/secret.doc");
    // The text has 27 characters and the closing zero makes 28. The length is given because a
    // string built from the literal alone would stop before that zero, and the comparisons would
    // miss it.
    const std::string signature("WINE URLCache Ver 0.2012001\0", 28);
    const std::vector<std::string> stores = {w.CacheFile(), w.CookieFile(), w.HistoryFile()};
    // Checked before the cleaning too, so that the comparison afterwards shows a signature that
    // was kept and not one the cleaners put there.
    for (const std::string& file : stores)
        ASSERT_EQ(ReadFile(file).substr(0, 28), signature) << file;

    w.keep.AddItem("alice@bank[1].txt");
    ASSERT_TRUE(w.cleaners.ClearNetCache());
    ASSERT_TRUE(w.cleaners.ClearNetCookies(w.keep, true));
    ASSERT_TRUE(w.cleaners.ClearVisitedURL());
    EXPECT_TRUE(w.reports.empty());
    EXPECT_EQ(w.Rows().size(), 3u);

    EXPECT_TRUE(w.Urls(w.CacheFile()).empty());
    EXPECT_EQ(w.Urls(w.CookieFile()), (std::vector<std::string>{"Cookie:alice@bank.example/"}));
    EXPECT_EQ(w.Urls(w.HistoryFile()),
              (std::vector<std::string>{"Visited: alice@http://web.example/"}));
    EXPECT_FALSE(fs::exists(w.Path("Temporary Internet Files/Content.IE5/AB12CD34/index[1].htm")));
    EXPECT_FALSE(fs::exists(w.Path("Cookies/alice@ads[1].txt")));
    EXPECT_TRUE(fs::exists(w.Path("Cookies/alice@bank[1].txt")));
    for (const std::string& file : stores) {
        const std::string bytes = ReadFile(file);
        EXPECT_EQ(bytes.substr(0, 28), signature) << file;
        for (const char* gone : {"a.example", "index[1].htm", "ads.example", "secret.doc"})
            EXPECT_EQ(bytes.find(gone), std::string::npos) << file << ": " << gone;
    }
}

// Names as index.dat keeps them, in the machine's code page, are found on disk as that code page
// reads them: a file named by the bytes as they stand is someone else's and stays.
TEST(UrlCache, NamesAreReadInTheMachinesCodePageBeforeTheyAreLookedFor) {
    struct Case {
        const char* what;
        unsigned codePage;
        std::string storedFolder, folder; // the cache subfolder: in index.dat, on disk
        std::string storedName, name;     // the file
    };
    // In code page 1252 each byte is a character: C3 becomes U+00C3, in UTF-8 C3 83, and BC
    // becomes U+00BC, in UTF-8 C2 BC, so two stored bytes are four on disk. The unassigned byte 90
    // is taken as U+0090, which is C2 90. In 932 the bytes 95 5C are the one character U+8868, in
    // UTF-8 E8 A1 A8, and the 5C must not be taken for a path separator.
    const Case cases[] = {
        {"UTF-8 on a machine folder", 65001, "AB12CD34", "AB12CD34", "men\xC3\xBC[1].htm",
         "men\xC3\xBC[1].htm"},
        // As Wine's wininet keeps "menü" and names its file in a prefix of code page 1252.
        {"Wine's reading in 1252", 1252, "AB12CD34", "AB12CD34", "men\xC3\xBC[0].html",
         "men\xC3\x83\xC2\xBC[0].html"},
        {"a byte 1252 leaves unassigned", 1252, "AB12CD34", "AB12CD34", "\xC3\x90oc[0].html",
         "\xC3\x83\xC2\x90oc[0].html"},
        // The second byte of the character is a backslash on its own.
        {"932 with a backslash as a trail byte", 932, "AB12CD34", "AB12CD34", "\x95\x5C[1].htm",
         "\xE8\xA1\xA8[1].htm"},
        {"a subfolder named in 1252", 1252,
         "CAF\xC9"
         "0001",
         "CAF\xC3\x89"
         "0001",
         "page[1].htm", "page[1].htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IeWorld w;
        w.machine.codePage = c.codePage;
        // The world's index.dat names its own subfolders, so it is replaced by one whose single
        // folder is the case's. That is why the entry below uses folder number 0.
        fs::remove(w.CacheFile());
        std::string problem;
        ASSERT_TRUE(MsieCacheFile::Create(w.CacheFile(), {c.storedFolder}, problem)) << problem;
        const std::string cache = w.Path("Temporary Internet Files/Content.IE5/");
        fs::create_directories(cache + c.folder);
        WriteFile(cache + c.folder + "/" + c.name, std::string(321, 'p'));
        // What the bytes name as they stand, where a name may hold them.
        const bool bystander = c.storedName.find('\\') == std::string::npos &&
                               (c.storedName != c.name || c.storedFolder != c.folder);
        // Three of the five cases have such a file. In the UTF-8 case the stored and the real name
        // are the same, and the 932 name contains a backslash.
        if (bystander) {
            fs::create_directories(cache + c.storedFolder);
            WriteFile(cache + c.storedFolder + "/" + c.storedName, "someone else's");
        }
        MsieNewEntry entry;
        entry.url = "http://example.test/page";
        entry.directory = 0;
        entry.fileName = c.storedName;
        // The same number as the bytes written to the file, so the 321 expected below counts the
        // page once and leaves out the bystander.
        entry.fileSize = 321;
        w.Add(w.CacheFile(), entry);
        w.run.bytesFreed = 0;
        ASSERT_TRUE(w.cleaners.ClearNetCache());
        EXPECT_FALSE(fs::exists(cache + c.folder + "/" + c.name));
        EXPECT_EQ(w.run.bytesFreed, 321);
        EXPECT_TRUE(w.Urls(w.CacheFile()).empty());
        // The message after << is evaluated only when the check fails, and then there is a report,
        // so front() is not called on an empty list.
        EXPECT_TRUE(w.reports.empty()) << w.reports.front();
        if (bystander) {
            EXPECT_EQ(ReadFile(cache + c.storedFolder + "/" + c.storedName), "someone else's");
        }
    }
}

// An entry whose file is not found, or whose name cannot be read or leads elsewhere, goes all the
// same, and one line says which entry named which file.
TEST(UrlCache, AnEntryWhoseFileIsNotFoundIsNamedInOneLine) {
    struct Case {
        const char* what;
        unsigned codePage;
        std::string stored;
        std::string says; // besides the entry's URL
    };
    // A name that can be read and is plain is reported as the full path that was tried. One that
    // cannot be used is quoted as stored, with the reason. In 932 the byte 95 opens a two-byte
    // character, so at the end of "page" it is half of one; it is written as \x95 to keep the line
    // readable.
    const Case cases[] = {
        {"no such file", 65001, "gone[1].htm",
         "Temporary Internet Files/Content.IE5/AB12CD34/gone[1].htm, which is not there"},
        {"read in the wrong code page", 65001, "men\xC3\xBC[0].html",
         "AB12CD34/men\xC3\xBC[0].html, which is not there"},
        {"not text of the code page", 932, "page\x95",
         "\"page\\x95\" (the name is not text of "
         "code page 932)"},
        {"a name that leads elsewhere", 65001, "../outside.txt",
         "\"../outside.txt\" (the name is not a plain name)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IeWorld w;
        w.machine.codePage = c.codePage;
        WriteFile(w.Path("Temporary Internet Files/Content.IE5/outside.txt"), "precious");
        // This is the file that the second case's bytes would name in code page 1252. Read as
        // UTF-8 they name another, so the cleaner reports that one as missing and does not settle
        // for this.
        WriteFile(
            w.Path("Temporary Internet Files/Content.IE5/AB12CD34/men\xC3\x83\xC2\xBC[0].html"),
            "Wine's name");
        MsieNewEntry entry;
        entry.url = "http://example.test/" + std::string(c.what);
        entry.directory = 0;
        entry.fileName = c.stored;
        w.Add(w.CacheFile(), entry);
        ASSERT_TRUE(w.cleaners.ClearNetCache());
        EXPECT_TRUE(w.Urls(w.CacheFile()).empty());
        // A fatal check, because front() in the next line needs at least one report.
        ASSERT_EQ(w.reports.size(), 1u);
        const std::string& line = w.reports.front();
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_NE(line.find(w.CacheFile() + ": the entry " + entry.url + " names the file "),
                  std::string::npos)
            << line;
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        EXPECT_EQ(ReadFile(w.Path("Temporary Internet Files/Content.IE5/outside.txt")), "precious");
    }
}

// The cache entries Wine's own wininet wrote for pages whose names are not ASCII (data/README.md
// says how): read in the prefix's code page, their files go with them; read otherwise, the files
// are not found, stay, and are named.
TEST(UrlCache, WinesOwnEntriesWithNamesThatAreNotAsciiGoWithTheirFiles) {
    for (const unsigned codePage : {1252u, 65001u}) {
        SCOPED_TRACE(codePage);
        IeWorld w(MsieCacheFile::Signature::Wine);
        w.machine.codePage = codePage;
        const std::string cache = w.Path("Temporary Internet Files/Content.IE5");
        // The copy brings its own index.dat and its own subfolder, LE6Q2ALZ. overwrite_existing is
        // needed because the world has already made an index.dat, which would otherwise make the
        // copy throw.
        fs::copy(std::string(NIMBREL_TEST_DATA) + "/wine-nonascii-cache", cache,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const std::vector<std::string> files = {cache + "/LE6Q2ALZ/men\xC3\x83\xC2\xBC[0].html",
                                                cache + "/LE6Q2ALZ/\xC3\x83\xC2\x90oc[0].html"};
        for (const std::string& file : files)
            ASSERT_TRUE(fs::exists(file)) << file;
        w.run.bytesFreed = 0;
        ASSERT_TRUE(w.cleaners.ClearNetCache());
        EXPECT_TRUE(w.Urls(w.CacheFile()).empty());
        // One comparison serves both turns: with 1252 the files must be gone, with 65001 they must
        // still be there.
        for (const std::string& file : files)
            EXPECT_EQ(fs::exists(file), codePage != 1252) << file;
        // Two pages of 1000 bytes each. In the other code page neither file is found, so nothing
        // is freed and each of the two entries is reported.
        EXPECT_EQ(w.run.bytesFreed, codePage == 1252 ? 2000 : 0);
        EXPECT_EQ(w.reports.size(), codePage == 1252 ? 0u : 2u);
    }
}

// A cookie kept by its URL stays whatever its file is called: Wine gives a cookie's file a new
// name whenever the site sets it again. A keep list naming a file, as older ones do, still keeps
// that file's cookie.
TEST(UrlCache, ACookieKeptByItsUrlStaysWhenWineRenamesItsFile) {
    IeWorld w(MsieCacheFile::Signature::Wine);
    w.Cookie("bank.example", "Q1W2E3R4.txt", "k=1");
    w.Cookie("ads.example", "Z9X8C7V6.txt", "a=1");
    w.Cookie("old.example", "alice@old[1].txt", "o=1");
    // One line keeps a cookie by its URL, in other capitals than the store's, and the other by the
    // name of its file. Both ways have to work side by side in one list.
    WriteFile(w.Path("Program/SafeCookie.dat"),
              "cookie:ALICE@bank.example/\r\nalice@old[1].txt\r\n");
    KeepRig rig(w);
    KeepLists& lists = rig.lists;
    IeKeepLoaders& loaders = rig.loaders;
    // The list comes back sorted, not in the file's order, and each item keeps the spelling it had
    // in the file.
    const std::vector<std::string> kept = {"alice@old[1].txt", "cookie:ALICE@bank.example/"};
    loaders.LoadCookies();
    EXPECT_EQ(lists.lstSafeList.Items(), kept);
    EXPECT_EQ(lists.lstCookies.Items(), std::vector<std::string>{"Cookie:alice@ads.example/"});

    // The site sets its cookie again: the entry names a new file, the old one is gone.
    w.Cookie("bank.example", "P0O9I8U7.txt", "k=2");
    fs::remove(w.Path("Cookies/Q1W2E3R4.txt"));
    loaders.LoadCookies();
    EXPECT_EQ(lists.lstSafeList.Items(), kept);
    EXPECT_EQ(lists.lstCookies.Items(), std::vector<std::string>{"Cookie:alice@ads.example/"});

    // The list goes to the cleaner as the loader left it, together with the answer whether it
    // could be read. Passing an unread list as readable would erase every cookie.
    ASSERT_TRUE(w.cleaners.ClearNetCookies(lists.lstSafeList, lists.CookiesReadable()));
    EXPECT_EQ(w.Urls(w.CookieFile()), (std::vector<std::string>{"Cookie:alice@bank.example/",
                                                                "Cookie:alice@old.example/"}));
    EXPECT_EQ(ReadFile(w.Path("Cookies/P0O9I8U7.txt")), "k=2");
    EXPECT_EQ(ReadFile(w.Path("Cookies/alice@old[1].txt")), "o=1");
    EXPECT_FALSE(fs::exists(w.Path("Cookies/Z9X8C7V6.txt")));
    loaders.LoadCookies();
    EXPECT_EQ(lists.lstSafeList.Items(), kept);
    EXPECT_TRUE(lists.lstCookies.Items().empty());
}

// What another writer may do to the cache's file between two walks of one run; the second walk
// works on the file as it is then, never on what the first one read.
TEST(UrlCache, AStoreChangedBetweenWalksIsReadAgain) {
    struct Case {
        const char* name;
        std::function<void(IeWorld&)> meanwhile;
        std::vector<std::string> pagesLeft; // in AB12CD34
    };
    const std::string folder = "Temporary Internet Files/Content.IE5/AB12CD34/";
    // pagesLeft holds the files that no entry names when the second walk starts. With the entry
    // for b removed, b[1].htm must stay; a walk that relied on its first reading would delete it.
    // In the new index.dat only d is listed, so a and b both stay.
    const Case cases[] = {
        {"nothing", [](IeWorld&) {}, {}},
        {"a page added", [](IeWorld& w) { w.CachePage("http://c.example/", 0, "c[1].htm", "c"); },
         {}},
        {"an entry removed, its file left",
         [](IeWorld& w) {
             // A second opening of the same file plays the other writer. It is closed when the
             // lambda returns, before the cleaner goes on. A failed ASSERT in here leaves only the
             // lambda, not the test.
             MsieCacheFile::Status status;
             std::string problem;
             auto other = MsieCacheFile::Open(w.CacheFile(), status, problem);
             MsieEntry entry;
             ASSERT_TRUE(other && other->Find("http://b.example/", entry));
             ASSERT_TRUE(other->Remove(entry.offset, problem)) << problem;
         },
         {"b[1].htm"}},
        {"the file made anew with another page",
         [&](IeWorld& w) {
             fs::remove(w.CacheFile());
             std::string problem;
             ASSERT_TRUE(MsieCacheFile::Create(w.CacheFile(), kDirs, problem)) << problem;
             WriteFile(w.Path(folder + "d[1].htm"), "d");
             MsieNewEntry entry;
             entry.url = "http://d.example/";
             entry.directory = 0;
             entry.fileName = "d[1].htm";
             w.Add(w.CacheFile(), entry);
         },
         {"a[1].htm", "b[1].htm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IeWorld w;
        w.CachePage("http://a.example/", 0, "a[1].htm", "a");
        w.CachePage("http://b.example/", 0, "b[1].htm", "b");
        w.Visited("http://news.example/");
        // A first walk reads every store and lets them go.
        ASSERT_TRUE(w.cleaners.ClearVisitedURL());
        c.meanwhile(w);
        ASSERT_TRUE(w.cleaners.ClearNetCache());
        EXPECT_TRUE(w.Urls(w.CacheFile()).empty());
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(w.Path(folder)))
            left.push_back(entry.path().filename().string());
        // A directory iterator gives no fixed order, so the names are sorted before they are
        // compared.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.pagesLeft);
        EXPECT_TRUE(w.reports.empty()) << w.reports.front();
        EXPECT_EQ(w.Urls(w.HistoryFile()), std::vector<std::string>{"Visited: alice@http://news.example/"});
    }
}

// A cleaning whose removals cannot be written to the index.dat says so in one line, and the file
// keeps its entries for every reader; the next cleaning reads the file again, not what the
// failed one held, and takes the entries whose pages went.
TEST(UrlCache, RemovalsThatCannotBeWrittenAreReportedAndTheNextCleaningTakesThem) {
    IeWorld w;
    for (const char* site : {"a", "b", "c"})
        w.CachePage(std::string("http://") + site + ".example/", 1, std::string(site) + "[1].htm",
                    site);
    {
        // While this object lives, writing the index.dat fails; the closing brace ends that before
        // the second cleaning. The cleaning itself still returns true, and the failure is told in
        // the report alone.
        BlocksCannotBeWritten full;
        ASSERT_TRUE(w.cleaners.ClearNetCache());
    }
    ASSERT_EQ(w.reports.size(), 1u);
    EXPECT_EQ(w.reports[0], w.CacheFile() + ": could not write the cache file: File too large");
    // The pages were already deleted when the write failed, so the file now lists three entries
    // without files. That explains the three "not there" lines after the next cleaning, which does
    // get rid of them.
    EXPECT_EQ(w.Urls(w.CacheFile()).size(), 3u);
    if (HaveExporter()) {
        // With false the exporter lists live entries only, which is the question here: another
        // reader must still find an intact file with all three.
        const std::string listed = Exported(w.CacheFile(), false);
        for (const char* site : {"a.example", "b.example", "c.example"})
            EXPECT_NE(listed.find(site), std::string::npos) << listed;
    }
    w.reports.clear();
    ASSERT_TRUE(w.cleaners.ClearNetCache());
    EXPECT_TRUE(w.Urls(w.CacheFile()).empty());
    ASSERT_EQ(w.reports.size(), 3u);
    for (const std::string& line : w.reports)
        EXPECT_NE(line.find(", which is not there"), std::string::npos) << line;
}

// A cleaning of thousands of entries, several hash tables' worth, removes them in one batch: the
// independent reader then lists the cookies kept and nothing of the pages, recovered or not.
TEST(UrlCache, ThousandsOfEntriesGoInOneCleaningAndTheIndependentReaderSeesNone) {
    IeWorld w;
    constexpr int kPages = 2000;
    {
        MsieCacheFile::Status status;
        std::string problem;
        // All the entries are added through one opening, which the scope ends before a cleaner
        // needs the file. The pages go round the three subfolders by i % 3, so page 0 lies in
        // AB12CD34 and page 1 in EF56GH78.
        auto index = MsieCacheFile::Open(w.CacheFile(), status, problem);
        ASSERT_TRUE(index) << problem;
        for (int i = 0; i < kPages; ++i) {
            MsieNewEntry entry;
            entry.url = "http://site" + std::to_string(i) + ".example/";
            entry.directory = i % 3;
            entry.fileName = "p" + std::to_string(i) + ".htm";
            entry.fileSize = 3;
            ASSERT_TRUE(index->Add(entry, problem)) << problem;
            WriteFile(w.Path("Temporary Internet Files/Content.IE5/" + kDirs[i % 3] + "/" +
                             entry.fileName),
                      "abc");
        }
    }
    w.Cookie("bank.example", "alice@bank[1].txt", "k=1");
    w.Cookie("ads.example", "alice@ads[1].txt", "a=1");
    w.keep.AddItem("Cookie:alice@bank.example/");
    ASSERT_TRUE(w.cleaners.ClearNetCookies(w.keep, true));
    ASSERT_TRUE(w.cleaners.ClearNetCache());
    // 2000 pages of 3 bytes are 6000, and the erased cookie "a=1" adds 3 more. The kept cookie's 3
    // bytes are left out.
    EXPECT_EQ(w.run.bytesFreed, 3 * kPages + 3);
    EXPECT_TRUE(w.Urls(w.CacheFile()).empty());
    EXPECT_EQ(w.Urls(w.CookieFile()), std::vector<std::string>{"Cookie:alice@bank.example/"});
    for (const std::string& dir : kDirs)
        EXPECT_TRUE(fs::is_empty(w.Path("Temporary Internet Files/Content.IE5/" + dir))) << dir;
    EXPECT_TRUE(w.reports.empty());
    if (HaveExporter()) {
        const std::string all = Exported(w.CacheFile(), true);
        EXPECT_EQ(all.find(".example"), std::string::npos) << all.substr(0, 2000);
        EXPECT_EQ(all.find(".htm"), std::string::npos) << all.substr(0, 2000);
        EXPECT_NE(Exported(w.CookieFile(), false).find("bank.example"), std::string::npos);
    }
    const std::string bytes = ReadFile(w.CacheFile());
    // A sample of the first page, the last and some between them. The ".example" after the number
    // keeps site1 from matching site1999.
    for (const int i : {0, 1, 509, 510, 1999})
        EXPECT_EQ(bytes.find("site" + std::to_string(i) + ".example"), std::string::npos) << i;
}

// A machine that names none of the three folders has no stores: no path is made up for them (it
// would lie at the top of the host's file system), and the history cannot be written.
TEST(UrlCache, AMachineWithoutTheFoldersHasNoStores) {
    IeWorld w;
    w.machine.specialFolders.clear();
    for (const std::string& path :
         {IeUrlStores::CachePath(w.machine), IeUrlStores::CookiesPath(w.machine),
          IeUrlStores::HistoryPath(w.machine)})
        EXPECT_EQ(path, "");
    ASSERT_TRUE(w.cleaners.ClearNetCache());
    ASSERT_TRUE(w.cleaners.ClearNetCookies(w.keep, true));
    EXPECT_EQ(w.Rows(), (Rows{{"Internet Temporary Files(Cache) Cleared", w.Stamp()},
                              {"Internet Cookies Cleared", w.Stamp()}}));
    // A failing value to start with, so that a success could not come from the variable itself.
    // The store object is made even without a folder; it is the calls on it that tell the
    // difference.
    std::int32_t hr = hresult::kFail;
    auto store = w.stores.CreateUrlHistory(hr);
    ASSERT_TRUE(store);
    // A negative result is a failure. Adding needs a file to write to and fails, while clearing a
    // history that does not exist has nothing to do and succeeds.
    EXPECT_LT(store->AddUrl("http://a.example/", "", 0), 0);
    EXPECT_EQ(store->ClearHistory(), hresult::kOk);
    EXPECT_TRUE(w.reports.empty());
}

// The history store over History.IE5/index.dat.
TEST(UrlHistory, AddEnumerateDeleteAndClearThroughTheStore) {
    IeFiles w;
    w.Visited("http://titled.example/", "A Title");
    w.Visited("http://plain.example/");
    HistoryStore history({w.stores, w.clock, w.clock});
    ASSERT_EQ(history.Count(), 2);
    std::vector<std::pair<std::string, std::string>> seen;
    for (const HistoryItem& item : history)
        seen.emplace_back(item.URL(), item.Title());
    // The test does not rely on the order in which the store lists its records. The record without
    // a title comes back with a placeholder text in its place.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {"http://plain.example/", "     (No Title Given)"},
                        {"http://titled.example/", "A Title"}}));
    history.AddURL("http://added.example/", "", 0);
    history.Refresh("http://a", 0);
    ASSERT_EQ(history.Count(), 1);
    EXPECT_EQ(history.item(1).URL(), "http://added.example/");
    EXPECT_EQ(history.item(1).LastVisited().epochSeconds, w.clock.Now().epochSeconds);
    history.DeleteURL("http://plain.example/", 0);
    // The list had one item before the deletion and has two after it: the narrowing is over, and
    // of the three records the titled and the added one remain.
    EXPECT_EQ(history.Count(), 2);
    history.Clear();
    EXPECT_EQ(history.Count(), 0);
    const std::string bytes = ReadFile(w.HistoryFile());
    for (const char* gone : {"titled.example", "plain.example", "added.example", "A Title"})
        EXPECT_EQ(bytes.find(gone), std::string::npos) << gone;
    if (HaveExporter()) {
        const std::string all = Exported(w.HistoryFile(), true);
        EXPECT_EQ(all.find("example"), std::string::npos) << all;
    }
}

// Joins the history cleaner to a world's real stores. The cleaner's callback holds a pointer to
// this object, so a world must stay where it was made and not be copied or moved.
struct HistoryWorld : IeWorld {
    using IeWorld::IeWorld;

    // Filled by the cleaner's last service, so a test can tell whether and how often the cleaner
    // asked for the history list to be loaded again.
    std::vector<std::string> events;
    FakeUrlHistory fake;
    IeHistoryCleaner cleaner{IeHistoryCleaner::Services{
        {stores, clock, clock}, run, taskLog, log, clock, locale, [this] {
            events.push_back("LoadHistory");
        }}};
};

TEST(IeHistory, ClearsEverythingWritesTheKeptBackAndRestoresTheClock) {
    HistoryWorld w;
    w.Visited("http://kept.example/", "Kept");
    w.Visited("http://gone.example/", "Gone");
    w.Visited("file:///C:/diary.txt");
    w.keep.AddItem("http://kept.example/");
    // This URL has no record in the history. It is written back all the same, since the cleaner
    // works from the keep list and not from what it found in the store.
    w.keep.AddItem("http://never-visited.example/");
    const LocalDateTime before = w.clock.Now();
    ASSERT_TRUE(w.cleaner.ClearIEHistory(w.keep, true));
    EXPECT_EQ(w.clock.Now().epochSeconds, before.epochSeconds);
    // Two settings, one away from the present time and one back to it. The equal times alone would
    // also hold for a clock that was never touched.
    EXPECT_EQ(w.clock.settings, 2);
    EXPECT_EQ(w.Urls(w.HistoryFile()),
              (std::vector<std::string>{"Visited: alice@http://kept.example/",
                                        "Visited: alice@http://never-visited.example/"}));
    EXPECT_EQ(w.Rows(), (Rows{{"Internet Explorer History Cleared", w.Stamp()}}));
    EXPECT_EQ(w.events, std::vector<std::string>{"LoadHistory"});
    const std::string log = w.ErrorLog();
    EXPECT_NE(log.find("Cleared IE History"), std::string::npos);
    EXPECT_NE(log.find("Wrote back 2 urls from History safe list"), std::string::npos);
    const std::string bytes = ReadFile(w.HistoryFile());
    EXPECT_EQ(bytes.find("gone.example"), std::string::npos);
    EXPECT_EQ(bytes.find("diary.txt"), std::string::npos);
    EXPECT_EQ(bytes.find("Kept"), std::string::npos); // written back without its title
}

TEST(IeHistory, AnEmptyKeepListWritesNothingBack) {
    HistoryWorld w;
    w.Visited("http://a.example/");
    ASSERT_TRUE(w.cleaner.ClearIEHistory(w.keep, true));
    EXPECT_TRUE(w.Urls(w.HistoryFile()).empty());
    // The log line is written even when the count is 0, and the row is the same as for a cleaning
    // that wrote something back.
    EXPECT_NE(w.ErrorLog().find("Wrote back 0 urls from History safe list"), std::string::npos);
    EXPECT_EQ(w.Rows(), (Rows{{"Internet Explorer History Cleared", w.Stamp()}}));
}

TEST(IeHistory, AnUnusableStoreOrKeepListEndsTerminatedWithTheClockBack) {
    struct Case {
        const char* what;
        bool keepReadable;
        bool damaged;
    };
    // The first case leaves the store intact and fails on the keep list; the second has a readable
    // list and fails on the store. Both must end alike.
    for (const Case& c :
         {Case{"keep list unreadable", false, false}, Case{"history file damaged", true, true}}) {
        SCOPED_TRACE(c.what);
        HistoryWorld w;
        w.Visited("http://a.example/");
        if (c.damaged)
            WriteFile(w.HistoryFile(), "garbage, not a cache file");
        // Read after the damage was done, so the later comparison is with the garbage in the
        // second case and with the real history in the first.
        const std::string before = ReadFile(w.HistoryFile());
        const std::int64_t clockBefore = w.clock.Now().epochSeconds;
        // False here, where the cookie cleaner returns true for an unreadable list. Clearing first
        // and then finding nothing to write back would lose the kept URLs, so the history has to
        // be untouched when this returns.
        EXPECT_FALSE(w.cleaner.ClearIEHistory(w.keep, c.keepReadable));
        EXPECT_EQ(w.Rows(), (Rows{{"Internet Explorer History", "Terminated"}}));
        EXPECT_EQ(ReadFile(w.HistoryFile()), before);
        EXPECT_EQ(w.clock.Now().epochSeconds, clockBefore);
        // The reload callback runs after a finished cleaning only, so a failed one leaves it
        // uncalled.
        EXPECT_TRUE(w.events.empty());
    }
}

// The keep tab's loaders over the same files.
TEST(KeepLoaders, CurrentCookiesAndHistoryLessTheKeptOnes) {
    IeWorld w;
    w.Cookie("bank.example", "alice@bank[1].txt", "k");
    w.Cookie("ads.example", "alice@ads[1].txt", "x");
    w.Visited("http://kept.example/");
    w.Visited("http://other.example/");
    // A record of a local file belongs in neither list: it is missing from both expected histories
    // below, and its capital F must not hide it from that rule.
    w.Visited("File:///C:/local.txt");
    WriteFile(w.Path("Program/SafeCookie.dat"), "alice@bank[1].txt\r\n");
    WriteFile(w.Path("Program/SafeHistory.dat"), "http://kept.example/\r\n");
    KeepRig rig(w);
    KeepLists& lists = rig.lists;
    IeKeepLoaders& loaders = rig.loaders;
    loaders.LoadCookies();
    loaders.LoadHistory();
    EXPECT_EQ(lists.lstSafeList.Items(), std::vector<std::string>{"alice@bank[1].txt"});
    // The bank cookie is hidden because the keep list names its file, although the list of current
    // cookies shows URLs. The loader therefore has to compare both the URL and the file name of an
    // entry.
    EXPECT_EQ(lists.lstCookies.Items(), std::vector<std::string>{"Cookie:alice@ads.example/"});
    EXPECT_EQ(lists.lstSafeHistory.Items(), std::vector<std::string>{"http://kept.example/"});
    EXPECT_EQ(lists.lstHistory.Items(), std::vector<std::string>{"http://other.example/"});
}

} // namespace
} // namespace nimbrel::test
