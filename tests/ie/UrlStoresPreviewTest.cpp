// The preview of the URL cache and history store on real index.dat files: the same cleanings and
// calls as on the real stores change no byte anywhere, and list exactly what the real stores then
// remove when the same cleanings and calls are made on them.

#include "ChangeWatch.h"
#include "ie/IeFiles.h"
#include "ie/IeHistoryCleaner.h"
#include "ie/UrlCacheWalk.h"
#include "platform/linux/PreviewUrlStores.h"
#include "preview/PreviewFileSystem.h"
#include "preview/PreviewLedger.h"

#include <compare>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// One name in the scratch profile as it is on disk.
struct OnDisk {
    unsigned mode = 0;
    std::string target; // a link's
    std::string bytes;  // a regular file's
    bool operator==(const OnDisk&) const = default;
};
using Disk = std::map<std::string, OnDisk>;

struct PreviewWorld : IeWorld {
    using IeWorld::IeWorld;

    PreviewLedger ledger;
    PreviewFileSystem previewFiles{files, ledger};
    PreviewUrlStores preview{machine, previewFiles, clock,
                             [this](int, const std::string& line) { reports.push_back(line); },
                             ledger};
    SecureEraser previewEraser{previewFiles, run, taskLog, log, clock, locale};
    UrlCacheCleaners previewCleaners{UrlCacheCleaners::Services{
        preview, previewFiles, previewEraser, options, run, taskLog, log, clock, locale}};
    IeHistoryCleaner previewHistory{IeHistoryCleaner::Services{
        {preview, clock, clock}, run, taskLog, log, clock, locale, nullptr}};
    IeHistoryCleaner realHistory{IeHistoryCleaner::Services{
        {stores, clock, clock}, run, taskLog, log, clock, locale, nullptr}};

    // Every file, folder and link of the scratch profile but the diagnostic log.
    Disk Snapshot() const {
        Disk all;
        for (const auto& item : fs::recursive_directory_iterator(dir.path())) {
            const std::string path = item.path().string();
            if (path == Path("error.log"))
                continue;
            struct stat info {};
            EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
            OnDisk& what = all[path];
            what.mode = info.st_mode;
            if (item.is_symlink())
                what.target = fs::read_symlink(item.path()).string();
            else if (item.is_regular_file())
                what.bytes = ReadFile(item.path());
        }
        return all;
    }
    // The URLs of the three stores' records.
    Strings AllUrls() const {
        Strings urls;
        for (const std::string& file : {CacheFile(), CookieFile(), HistoryFile()}) {
            const Strings some = Urls(file);
            urls.insert(urls.end(), some.begin(), some.end());
        }
        return urls;
    }
    // The ledger's items as "kind what [size]", sorted.
    Strings Listed() const {
        Strings items;
        for (const PreviewItem& item : ledger.Items())
            items.push_back(std::string(PreviewLedger::KindName(item.kind)) + " " + item.what +
                            (item.size ? " " + std::to_string(*item.size) : ""));
        std::sort(items.begin(), items.end());
        return items;
    }
};

// What went between two looks, as the ledger lists it: the files with their sizes, and the records
// by URL (as entryUrl gives it) as entries of kind entryKind.
Strings Removed(const Disk& before, const Disk& after, const Strings& urlsBefore,
                const Strings& urlsAfter, const std::string& entryKind,
                const std::function<std::string(const std::string&)>& entryUrl) {
    Strings removed;
    for (const auto& [path, what] : before) {
        if (!after.contains(path) && S_ISREG(what.mode))
            removed.push_back("file " + path + " " + std::to_string(what.bytes.size()));
    }
    for (const std::string& url : urlsBefore) {
        if (std::find(urlsAfter.begin(), urlsAfter.end(), url) == urlsAfter.end())
            removed.push_back(entryKind + " " + entryUrl(url));
    }
    std::sort(removed.begin(), removed.end());
    return removed;
}

std::string AsIs(const std::string& url) {
    return url;
}
// A visited record's URL as the history lists it.
std::string Visited(const std::string& url) {
    const std::string prefix = "Visited: alice@";
    return url.starts_with(prefix) ? url.substr(prefix.size()) : url;
}

// The URLs a walk over the cache finds, sorted.
Strings Found(IUrlCache& cache, const std::string& pattern) {
    RunState run;
    Strings urls;
    WalkUrlCache(cache, pattern, run,
                 [&](const UrlCacheEntry& entry) { urls.push_back(entry.url); });
    std::sort(urls.begin(), urls.end());
    return urls;
}

// The URLs the history store lists, sorted.
Strings HistoryUrls(IUrlHistoryFactory& factory) {
    std::int32_t hr = hresult::kFail;
    auto store = factory.CreateUrlHistory(hr);
    EXPECT_TRUE(store);
    Strings urls;
    std::unique_ptr<IEnumStatUrl> enumerator;
    if (!store || store->EnumUrls(enumerator) != hresult::kOk)
        return urls;
    StatUrl entry;
    std::uint32_t fetched = 0;
    while (enumerator->Next(entry, fetched) == hresult::kOk && fetched == 1)
        urls.push_back(entry.url);
    std::sort(urls.begin(), urls.end());
    return urls;
}

// The cache cleaners of a run, in their order.
void CleanTheCache(UrlCacheCleaners& cleaners, const ListModel& keep) {
    ASSERT_TRUE(cleaners.ClearNetCache());
    ASSERT_TRUE(cleaners.ClearVisitedURL());
    ASSERT_TRUE(cleaners.ClearNetCookies(keep, true));
}

TEST(UrlStoresPreview, ACacheCleaningChangesNoByteAndListsWhatTheRealOneThenRemoves) {
    PreviewWorld w;
    w.CachePage("http://a.example/index.html", 0, "index[1].htm", std::string(1000, 'a'));
    w.CachePage("http://b.example/logo.gif", 1, "logo[1].gif", std::string(234, 'b'));
    w.CachePage("http://c.example/", 2, "missing[1].htm", "");
    fs::remove(w.Path("Temporary Internet Files/Content.IE5/IJ90KL12/missing[1].htm"));
    MsieNewEntry outside;
    outside.url = "http://evil.example/";
    outside.directory = 0;
    outside.fileName = "../outside.txt";
    w.Add(w.CacheFile(), outside);
    WriteFile(w.Path("Temporary Internet Files/Content.IE5/outside.txt"), "precious");
    w.Cookie("bank.example", "alice@bank[1].txt", std::string(100, 'k'));
    w.Cookie("ads.example", "alice@ads[1].txt", std::string(40, 'x'));
    w.Visited("file:///C:/diary.txt");
    w.Visited("http://web.example/");
    w.keep.AddItem("alice@bank[1].txt");
    w.options.NoOverWrites = 3;
    const Disk before = w.Snapshot();
    const Strings urlsBefore = w.AllUrls();

    w.run.bytesFreed = 0;
    CleanTheCache(w.previewCleaners, w.keep);
    const std::int64_t previewFreed = w.run.bytesFreed;
    EXPECT_TRUE(w.Snapshot() == before);
    // Later reads of the same run see what went as gone.
    EXPECT_EQ(Found(w.preview, ""),
              (Strings{"Cookie:alice@bank.example/", "Visited: alice@http://web.example/"}));
    const Strings listed = w.Listed();

    w.run.bytesFreed = 0;
    CleanTheCache(w.cleaners, w.keep);
    EXPECT_EQ(listed, Removed(before, w.Snapshot(), urlsBefore, w.AllUrls(), "cache entry", AsIs));
    EXPECT_EQ(listed.size(), 9u); // three files, six entries
    EXPECT_EQ(previewFreed, w.run.bytesFreed);
    // The missing file and the name that leads elsewhere are named, by the preview as by the
    // cleaning.
    ASSERT_EQ(w.reports.size(), 4u);
    EXPECT_EQ(Strings(w.reports.begin(), w.reports.begin() + 2),
              Strings(w.reports.begin() + 2, w.reports.end()));
}

// The entries Wine's own wininet wrote for pages whose names are not ASCII (data/README.md says
// how), in a prefix of code page 1252: the preview lists their files, which the cleaning then
// removes.
TEST(UrlStoresPreview, WinesEntriesWithNamesThatAreNotAsciiAreListedWithTheirFiles) {
    PreviewWorld w(MsieCacheFile::Signature::Wine);
    w.machine.codePage = 1252;
    const std::string cache = w.Path("Temporary Internet Files/Content.IE5");
    fs::copy(std::string(NIMBREL_TEST_DATA) + "/wine-nonascii-cache", cache,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const Disk before = w.Snapshot();
    const Strings urlsBefore = w.AllUrls();
    ASSERT_TRUE(w.previewCleaners.ClearNetCache());
    EXPECT_TRUE(w.Snapshot() == before);
    const Strings listed = w.Listed();
    ASSERT_TRUE(w.cleaners.ClearNetCache());
    EXPECT_EQ(listed, Removed(before, w.Snapshot(), urlsBefore, w.AllUrls(), "cache entry", AsIs));
    EXPECT_EQ(listed, (Strings{"cache entry http://example.test/men\xC3\xBC.html",
                               "cache entry http://example.test/\xC3\x90oc.html",
                               "file " + cache + "/LE6Q2ALZ/men\xC3\x83\xC2\xBC[0].html 1000",
                               "file " + cache + "/LE6Q2ALZ/\xC3\x83\xC2\x90oc[0].html 1000"}));
    EXPECT_TRUE(w.reports.empty());
}

TEST(UrlStoresPreview, AHistoryCleaningListsWhatGoesAndFindsTheKeptUrlsAgain) {
    PreviewWorld w;
    w.Visited("http://kept.example/", "Kept");
    w.Visited("http://gone.example/", "Gone");
    w.Visited("file:///C:/diary.txt");
    w.keep.AddItem("http://kept.example/");
    w.keep.AddItem("http://never-visited.example/");
    const Disk before = w.Snapshot();
    const Strings urlsBefore = w.AllUrls();

    ASSERT_TRUE(w.previewHistory.ClearIEHistory(w.keep, true));
    EXPECT_TRUE(w.Snapshot() == before);
    const Strings kept{"http://kept.example/", "http://never-visited.example/"};
    EXPECT_EQ(HistoryUrls(w.preview), kept);
    const Strings listed = w.Listed();

    ASSERT_TRUE(w.realHistory.ClearIEHistory(w.keep, true));
    EXPECT_EQ(HistoryUrls(w.stores), kept);
    EXPECT_EQ(listed,
              Removed(before, w.Snapshot(), urlsBefore, w.AllUrls(), "history entry", Visited));
    EXPECT_EQ(listed, (Strings{"history entry file:///C:/diary.txt",
                               "history entry http://gone.example/"}));
}

// One deletion by URL, made on the preview and then on the real stores with the same eraser.
TEST(UrlStoresPreview, ADeletionAnswersAsTheRealOneAndWhatWouldGoIsFoundNoMore) {
    struct Case {
        const char* what;
        std::function<void(PreviewWorld&)> make;
        std::string url;
        bool fileGoes; // what the eraser says
        bool goes;
        bool named = false; // a file not found, or a name that leads elsewhere, is named
    };
    const std::vector<Case> cases{
        {"a page with its file",
         [](PreviewWorld& w) { w.CachePage("http://a.example/", 0, "a[1].htm", "page"); },
         "http://a.example/", true, true},
        {"a cookie beside its index.dat",
         [](PreviewWorld& w) { w.Cookie("a.example", "alice@a[1].txt", "c=1"); },
         "Cookie:alice@a.example/", true, true},
        {"a page whose file is missing",
         [](PreviewWorld& w) {
             w.CachePage("http://a.example/", 1, "a[1].htm", "");
             fs::remove(w.Path("Temporary Internet Files/Content.IE5/EF56GH78/a[1].htm"));
         },
         "http://a.example/", true, true, true},
        {"a name that leads out of its subfolder",
         [](PreviewWorld& w) {
             WriteFile(w.Path("Temporary Internet Files/Content.IE5/outside.txt"), "precious");
             MsieNewEntry entry;
             entry.url = "http://evil.example/";
             entry.directory = 0;
             entry.fileName = "../outside.txt";
             w.Add(w.CacheFile(), entry);
         },
         "http://evil.example/", false, true, true},
        {"a page whose file stays",
         [](PreviewWorld& w) { w.CachePage("http://a.example/", 2, "a[1].htm", "page"); },
         "http://a.example/", false, false},
        {"a visited record", [](PreviewWorld& w) { w.Visited("file:///C:/a.txt"); },
         "Visited: alice@file:///C:/a.txt", true, true},
        {"no such entry",
         [](PreviewWorld& w) { w.CachePage("http://a.example/", 0, "a[1].htm", "page"); },
         "http://b.example/", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PreviewWorld w;
        c.make(w);
        const Disk before = w.Snapshot();
        const Strings urlsBefore = w.AllUrls();
        int erased = 0;
        auto erase = [&](IFolder& folder, const std::string& name, const std::string&) {
            ++erased;
            return c.fileGoes && (!folder.Unlink(name, nullptr) ||
                                  folder.Inspect(name).kind == EntryKind::Missing);
        };

        EXPECT_EQ(w.preview.DeleteUrlCacheEntry(c.url, erase), c.goes);
        const int previewErased = std::exchange(erased, 0);
        const Strings listed = w.Listed();
        const Strings found = Found(w.preview, "");
        EXPECT_EQ(std::find(found.begin(), found.end(), c.url) != found.end(),
                  std::find(urlsBefore.begin(), urlsBefore.end(), c.url) != urlsBefore.end() &&
                      !c.goes);
        // Gone is gone: a second try finds nothing to delete and lists nothing more.
        if (c.goes) {
            EXPECT_FALSE(w.preview.DeleteUrlCacheEntry(c.url, erase));
            EXPECT_EQ(w.Listed(), listed);
        }
        EXPECT_TRUE(w.Snapshot() == before);

        EXPECT_EQ(w.stores.DeleteUrlCacheEntry(c.url, erase), c.goes);
        EXPECT_EQ(erased, previewErased);
        EXPECT_EQ(listed,
                  Removed(before, w.Snapshot(), urlsBefore, w.AllUrls(), "cache entry", AsIs));
        // By the preview as by the real stores.
        ASSERT_EQ(w.reports.size(), c.named ? 2u : 0u);
        if (c.named) {
            EXPECT_EQ(w.reports[0], w.reports[1]);
        }
    }
}

// Deleting, writing back and clearing, in the order a keep tab and a cleaning may do them.
TEST(UrlStoresPreview, EachHistoryUrlIsListedOnceAndOneWrittenBackIsNotListed) {
    PreviewWorld w;
    w.Visited("http://a.example/");
    w.Visited("http://b.example/");
    const Disk before = w.Snapshot();
    std::vector<std::int32_t> answers[2];
    for (IUrlHistoryFactory* factory : {static_cast<IUrlHistoryFactory*>(&w.preview),
                                        static_cast<IUrlHistoryFactory*>(&w.stores)}) {
        std::vector<std::int32_t>& said = answers[factory == &w.stores];
        std::int32_t hr = hresult::kFail;
        auto store = factory->CreateUrlHistory(hr);
        ASSERT_TRUE(store);
        said.push_back(store->DeleteUrl("http://a.example/", 0));
        said.push_back(store->DeleteUrl("http://a.example/", 0));
        said.push_back(store->AddUrl("http://a.example/", "", 0));
        said.push_back(store->DeleteUrl("http://a.example/", 0));
        said.push_back(store->AddUrl("http://a.example/", "", 0));
        said.push_back(store->ClearHistory());
        said.push_back(store->AddUrl("http://b.example/", "", 0));
        store.reset();
        if (factory == &w.preview) {
            EXPECT_TRUE(w.Snapshot() == before);
            EXPECT_EQ(w.Listed(), Strings{"history entry http://a.example/"});
        }
        EXPECT_EQ(HistoryUrls(*factory), Strings{"http://b.example/"});
    }
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_EQ(answers[0],
              (std::vector<std::int32_t>{hresult::kOk, hresult::kFail, hresult::kOk, hresult::kOk,
                                         hresult::kOk, hresult::kOk, hresult::kOk}));
}

// The preview reads and makes nothing in place: no index.dat or cache file is even opened for
// writing, and a history that is missing is made in memory only.
TEST(UrlStoresPreview, NoFileIsOpenedForWritingAndAMissingHistoryIsNotMade) {
    PreviewWorld w;
    w.CachePage("http://a.example/", 0, "a[1].htm", "page");
    w.Cookie("a.example", "alice@a[1].txt", "c=1");
    fs::remove(w.HistoryFile());
    const Disk before = w.Snapshot();
    const std::string cache = w.Path("Temporary Internet Files/Content.IE5");
    ChangeWatch watch(
        {cache, cache + "/" + kDirs[0], w.Path("Cookies"), w.Path("History/History.IE5")});

    CleanTheCache(w.previewCleaners, w.keep);
    std::int32_t hr = hresult::kFail;
    auto store = w.preview.CreateUrlHistory(hr);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->AddUrl("http://new.example/", "", 0), hresult::kOk);
    store.reset();
    EXPECT_EQ(HistoryUrls(w.preview), Strings{"http://new.example/"});
    EXPECT_EQ(Found(w.preview, ""), Strings{"Visited: alice@http://new.example/"});

    EXPECT_EQ(watch.Seen(), Strings{});
    EXPECT_TRUE(w.Snapshot() == before);
    EXPECT_EQ(w.Listed(),
              (Strings{"cache entry Cookie:alice@a.example/", "cache entry http://a.example/",
                       "file " + w.Path("Cookies/alice@a[1].txt") + " 3",
                       "file " + cache + "/" + kDirs[0] + "/a[1].htm 4"}));
    EXPECT_TRUE(w.reports.empty());
}

} // namespace
} // namespace nimbrel::test
