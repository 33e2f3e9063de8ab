#pragma once

// Internet Explorer's URL cache and URL history store, served from the index.dat files Windows
// keeps in the machine's profile:
//   Local Settings/Temporary Internet Files/Content.IE5/index.dat  the cache, with its subfolders
//   Cookies/index.dat                                              cookies ("Cookie:" entries)
//   Local Settings/History/History.IE5/index.dat                   "Visited:" entries: the history
//
// A file that is damaged, of another version or no index.dat at all is reported once, left as it
// is, and read as an empty store. A local file is only ever reached through its own cache
// subfolder, opened as a folder handle: a name that would lead elsewhere ("..", a separator, a
// subfolder that is a link) leaves every file alone, though its entry goes.
//
// The names of local files and cache subfolders are kept in index.dat in the machine's ANSI code
// page, and the files on disk are named by that reading (Wine's wininet, in a prefix of code page
// 1252, keeps "men\xC3\xBC[0].html" for the file "menÃ¼[0].html"), so a name is read in that code
// page before it is looked for, and checked to be a plain name only then. An entry whose file
// cannot be found, or whose name cannot be read or would lead elsewhere, still goes when asked to,
// and the report says which entry and which file, in one line.

#include "platform/IClock.h"
#include "platform/IFileSystem.h"
#include "platform/IMachine.h"
#include "platform/IUrlCache.h"
#include "platform/IUrlHistory.h"
#include "platform/linux/MsieCacheFile.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace nimbrel {

class IeUrlStores : public IUrlCache, public IUrlHistoryFactory {
public:
    using Report = std::function<void(int number, const std::string& line)>;

    // How the stores treat their files. InPlace: each index.dat is opened, locked and changed
    // where it is. Copy: each is read once through files, as that service sees it, and changed
    // in memory only, for the stores' whole life; no index.dat is written, locked or opened for
    // writing, and one that is missing is made in memory.
    enum class Mode { InPlace, Copy };

    // files must resolve and open folders on the host (the Linux file service, or in Copy mode
    // the preview's service over it).
    IeUrlStores(const IMachine& machine, IFileSystem& files, const IClock& clock, Report report,
                Mode mode = Mode::InPlace);
    ~IeUrlStores() override;

    // The signature a missing index.dat is made with: Windows' own, or Wine's in a prefix, where
    // Wine's wininet must go on reading the file.
    void MakeNewFilesAs(MsieCacheFile::Signature signature) { m_newFiles = signature; }

    static std::string CachePath(const IMachine& machine);
    static std::string CookiesPath(const IMachine& machine);
    static std::string HistoryPath(const IMachine& machine);
    // "Visited: <user>@": how the history store's records begin.
    static std::string VisitedPrefix(const IMachine& machine);

    // IUrlCache
    std::int64_t FindFirstUrlCacheEntry(const std::string& pattern, std::uint8_t* block,
                                        std::uint32_t& size) override;
    bool FindNextUrlCacheEntry(std::int64_t handle, std::uint8_t* block,
                               std::uint32_t& size) override;
    void FindCloseUrlCache(std::int64_t handle) override;
    bool DeleteUrlCacheEntry(const std::string& url, const FileEraser& erase) override;

    // IUrlHistoryFactory
    std::unique_ptr<IUrlHistoryStg> CreateUrlHistory(std::int32_t& hr) override;

    // A store object holds the files open (and locked) for its life, so that its calls do not
    // open, read and flush the history file each time. Between walks each file is let go, its
    // lock with it, but what was read of it is kept for the run: the next walk reads the file
    // again only when it is no longer what was let go. A walk's removals reach its files
    // together when the walk ends (MsieCacheFile's batches).
    void Hold();
    void Release();

    // The history store's operations, for the store objects it makes.
    std::int32_t AddUrl(const std::string& url, const std::string& title);
    std::int32_t DeleteUrl(const std::string& url);
    std::vector<StatUrl> HistoryEntries();
    // removed, when given, receives the URL of each record removed, as the history lists it.
    std::int32_t ClearHistory(std::vector<std::string>* removed = nullptr);

private:
    enum Store { Cache = 0, Cookies = 1, History = 2 };
    struct Open;
    // An entry a walk will fetch: where it lies in its store, read only when it is fetched.
    struct Item {
        Store store;
        std::uint32_t offset;
    };
    struct Walk {
        std::string pattern;
        std::vector<Item> items;
        std::size_t next = 0;
    };

    std::string PathOf(Store store) const;
    // The store's file, opened (and locked) until the last walk closes; null when there is no
    // usable file. create: make an empty one when there is none.
    MsieCacheFile* File(Store store, bool create);
    std::unique_ptr<MsieCacheFile> OpenFile(const std::string& path, MsieCacheFile::Status& status,
                                            std::string& problem) const;
    std::unique_ptr<MsieCacheFile> NewFile(const std::string& path, std::string& problem) const;
    void CloseIfIdle();
    void CloseAll();
    void Problem(Store store, const std::string& line);
    std::vector<Item> Snapshot(const std::string& pattern);
    // Fills block with the walk's next entry still in its store, as a find call does; false
    // when none is left or the block is too small (size then says what it needs).
    bool Fetch(Walk& walk, std::uint8_t* block, std::uint32_t& size);
    // Where an entry's local file is on the host, as its store (which is open) names it.
    struct Local {
        std::string path;          // the host path; empty when it cannot be reached
        std::string name;          // the file's name on the host, in its folder
        IFolder* folder = nullptr; // the folder it is in, held open
        std::string why;           // when it cannot be reached: why, to follow its name
    };
    Local LocalFile(Store store, int directory, const std::string& storedName);
    IFolder* SubFolder(Store store, int directory, std::string& why);
    // A name as index.dat keeps it, read in the machine's code page; empty when it cannot be.
    std::string HostName(const std::string& stored) const;

    const IMachine& m_machine;
    IFileSystem& m_files;
    const IClock& m_clock;
    Report m_report;
    Mode m_mode;
    MsieCacheFile::Signature m_newFiles = MsieCacheFile::Signature::Msie52;
    std::unique_ptr<Open> m_open[3];
    // Each store's file as it was read, kept once the file is let go, so that the next walk of
    // the run reads it again only when something else changed it meanwhile.
    struct Parked {
        std::string path;
        std::unique_ptr<MsieCacheFile> file;
    };
    Parked m_parked[3];
    std::set<std::string> m_reported;
    std::map<std::int64_t, Walk> m_walks;
    std::int64_t m_nextHandle = 1;
    int m_holders = 0; // store objects alive
};

} // namespace nimbrel
