#include "platform/linux/IeUrlStores.h"

#include "platform/linux/AnsiText.h"
#include "platform/linux/MsieCacheFile.h"
#include "text/Text.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace nimbrel {
namespace {

// Shell folder numbers, as InFolder passes them to the machine's SpecialFolder.
constexpr int kCsidlInternetCache = 32;
constexpr int kCsidlCookies = 33;
constexpr int kCsidlHistory = 34;
// Error numbers handed to the report callback along with its line.
constexpr int kInvalidFileFormat = 321;
constexpr int kPermissionDenied = 70;
constexpr int kFileNotFound = 53;
constexpr const char* kVisited = "Visited: ";
// Visited records stay in the history this long, as Windows keeps them.
constexpr std::int64_t kHistoryDays = 20;

// A name that stays inside the folder it is looked up in.
bool PlainName(const std::string& name) {
    // The explicit length 3 keeps the NUL byte in the set of refused characters; without it the
    // string would end before it. A NUL inside a name would cut it short in a host call.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Text for a report line: control characters and bytes that are not UTF-8 as \xHH.
std::string Printable(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte tells the sequence length: 0xC3 shifted right by 5 is 6, so two bytes. A
        // continuation byte such as 0xBC matches no case and gets 0, which marks it as not whole.
        std::size_t length = c < 0x80           ? 1
                             : (c >> 5) == 0x6  ? 2
                             : (c >> 4) == 0xE  ? 3
                             : (c >> 3) == 0x1E ? 4
                                                : 0;
        // The size test comes before the loop below, so a sequence cut off at the end of the text
        // is never read past it.
        bool whole = length != 0 && i + length <= text.size() && c != 0x7f && c >= 0x20;
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(text[i + k]) >> 6) == 0x2;
        if (!whole) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
            // Only the one byte is skipped, so the next is judged afresh: 0xC3 followed by A gives
            // \xC3A, and the A is not lost.
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

// "Visited: user@url": the store reports the URL alone; another record as it is.
std::string HistoryUrl(const std::string& recordUrl) {
    if (!StartsWithNoCaseCtype(recordUrl, kVisited))
        return recordUrl;
    std::string url = recordUrl.substr(std::strlen(kVisited));
    if (const auto at = url.find('@'); at != std::string::npos)
        url.erase(0, at + 1);
    return url;
}

std::uint64_t FileTimeOf(std::int64_t epochSeconds) {
    // Windows file times count 100-nanosecond steps from 1601, Unix times seconds from 1970,
    // 11,644,473,600 seconds later. Epoch second 0 thus becomes 116,444,736,000,000,000.
    return static_cast<std::uint64_t>(epochSeconds + 11'644'473'600LL) * 10'000'000ULL;
}

// The history store's object: each call goes to the stores it was made from.
class HistoryStorage : public IUrlHistoryStg {
public:
    // Holding for the object's whole life keeps the history file open between its calls. The
    // stores are kept by reference and must outlive this object.
    explicit HistoryStorage(IeUrlStores& stores) : m_stores(stores) { m_stores.Hold(); }
    ~HistoryStorage() override { m_stores.Release(); }
    std::int32_t AddUrl(const std::string& url, const std::string& title, std::uint32_t) override {
        return m_stores.AddUrl(url, title);
    }
    std::int32_t DeleteUrl(const std::string& url, std::uint32_t) override {
        return m_stores.DeleteUrl(url);
    }
    // Defined below, once HistoryEnumerator is a complete type.
    std::int32_t EnumUrls(std::unique_ptr<IEnumStatUrl>& enumerator) override;
    std::int32_t ClearHistory() override { return m_stores.ClearHistory(); }

private:
    IeUrlStores& m_stores;
};

class HistoryEnumerator : public IEnumStatUrl {
public:
    explicit HistoryEnumerator(std::vector<StatUrl> entries) : m_entries(std::move(entries)) {}
    std::int32_t SetFilter(const std::string& prefix, std::uint32_t) override {
        m_prefix = prefix;
        return hresult::kOk;
    }
    std::int32_t Next(StatUrl& entry, std::uint32_t& fetched) override {
        while (m_next < m_entries.size()) {
            const StatUrl& candidate = m_entries[m_next++];
            if (StartsWithNoCaseCtype(candidate.url, m_prefix)) {
                entry = candidate;
                fetched = 1;
                return hresult::kOk;
            }
        }
        fetched = 0;
        return hresult::kFalse;
    }

private:
    std::vector<StatUrl> m_entries;
    std::size_t m_next = 0;
    std::string m_prefix;
};

std::int32_t HistoryStorage::EnumUrls(std::unique_ptr<IEnumStatUrl>& enumerator) {
    enumerator = std::make_unique<HistoryEnumerator>(m_stores.HistoryEntries());
    return hresult::kOk;
}

} // namespace

struct IeUrlStores::Open {
    std::unique_ptr<MsieCacheFile> file;
    std::string path; // the index.dat's, as it was found when opened
    // Taken when the file is opened, so that a walk does not resolve them again for every entry:
    // the index.dat's folder as found then (what home was opened from), and the cache
    // subfolders' names.
    std::string homePath;
    // An entry's directory number is an index into this list.
    std::vector<std::string> directories;
    std::unique_ptr<IFolder> home; // the folder the index.dat is in
    struct Subfolder {
        std::string name;                // on the host
        std::unique_ptr<IFolder> folder; // null: unusable,
        std::string why;                 // for this reason
    };
    // Filled by SubFolder on first use, refusals included, so that a subfolder is tried only once
    // while the store is open.
    std::map<int, Subfolder> subfolders; // by directory index
    // AddUrl sets it too. Only a store with this set is wiped and flushed by CloseAll.
    bool changed = false;                // an entry was removed
};

IeUrlStores::IeUrlStores(const IMachine& machine, IFileSystem& files, const IClock& clock,
                         Report report, Mode mode)
    : m_machine(machine), m_files(files), m_clock(clock), m_report(std::move(report)),
      m_mode(mode) {}

// Must stay in this file, where Open is complete, as m_open's pointers delete it. Pending changes
// are flushed here even when a walk was never closed.
IeUrlStores::~IeUrlStores() {
    CloseAll();
}

namespace {

// A store's file inside a shell folder; empty when the machine names no such folder, so that a
// missing folder never makes the path one at the top of the host's file system. The names below
// the folder are found through the machine's door too: one of them may be a link off its drive.
std::string InFolder(const IMachine& machine, int csidl, const char* relative) {
    const std::optional<std::string> folder = machine.SpecialFolder(csidl);
    if (!folder || folder->empty())
        return {};
    HostPath found = machine.FromWindowsPath(*folder + relative);
    // A path the machine does not give is answered like a missing folder, with an empty string.
    return found ? std::move(found.path) : std::string();
}

} // namespace

std::string IeUrlStores::CachePath(const IMachine& machine) {
    return InFolder(machine, kCsidlInternetCache, "/Content.IE5/index.dat");
}
std::string IeUrlStores::CookiesPath(const IMachine& machine) {
    return InFolder(machine, kCsidlCookies, "/index.dat");
}
std::string IeUrlStores::HistoryPath(const IMachine& machine) {
    return InFolder(machine, kCsidlHistory, "/History.IE5/index.dat");
}
std::string IeUrlStores::VisitedPrefix(const IMachine& machine) {
    // AddUrl and DeleteUrl both build their keys from this, so they agree even without a user
    // name, when it is "Visited: @". HistoryUrl takes it off again.
    return std::string(kVisited) + machine.UserName().value_or("") + "@";
}

// Worked out anew at each call, with the names matched to what is on disk without regard to case.
// Empty means the machine has no folder for this store, which File answers with null.
std::string IeUrlStores::PathOf(Store store) const {
    switch (store) {
    case Cache:
        if (CachePath(m_machine).empty())
            return {};
        return m_files.ResolveNoCase(CachePath(m_machine));
    case Cookies:
        if (CookiesPath(m_machine).empty())
            return {};
        return m_files.ResolveNoCase(CookiesPath(m_machine));
    case History:
        if (HistoryPath(m_machine).empty())
            return {};
        return m_files.ResolveNoCase(HistoryPath(m_machine));
    }
    return {};
}

void IeUrlStores::Problem(Store store, const std::string& line) {
    const std::string path = PathOf(store);
    // Remembered by path for the life of this object: File tries a bad file again at each call,
    // and would otherwise repeat the report each time.
    if (!m_reported.insert(path).second)
        return; // once is enough: the file is left as it is
    if (m_report)
        m_report(kInvalidFileFormat, path + ": " + line);
}

std::unique_ptr<MsieCacheFile> IeUrlStores::OpenFile(const std::string& path,
                                                     MsieCacheFile::Status& status,
                                                     std::string& problem) const {
    if (m_mode == Mode::InPlace)
        return MsieCacheFile::Open(path, status, problem);
    // The same refusals as an opening in place, asked of the file service.
    const FileInfo info = m_files.Inspect(path);
    // Failed is set first so that the refusals below count as failures. Only Missing lets File
    // make a new file, so a link or an unreadable file is never replaced by an empty one.
    status = MsieCacheFile::Status::Failed;
    if (info.kind == EntryKind::Missing) {
        status = MsieCacheFile::Status::Missing;
        problem = "could not open the cache file: no such file";
        return nullptr;
    }
    if (info.kind == EntryKind::Link) {
        problem = "the cache file is a link";
        return nullptr;
    }
    if (info.kind != EntryKind::File) {
        problem = "the cache file is not a regular file";
        return nullptr;
    }
    std::string bytes;
    if (const FileError error = m_files.ReadAll(path, bytes)) {
        problem = "could not read the cache file: " + error.description;
        return nullptr;
    }
    return MsieCacheFile::FromBytes(path, bytes, status, problem);
}

std::unique_ptr<MsieCacheFile> IeUrlStores::NewFile(const std::string& path,
                                                    std::string& problem) const {
    // In memory there is nothing to open again; on disk the file is created first and then opened
    // the way an existing one is.
    if (m_mode == Mode::Copy)
        return MsieCacheFile::CreateInMemory(path, {}, problem, m_newFiles);
    MsieCacheFile::Status status = MsieCacheFile::Status::Missing;
    if (!MsieCacheFile::Create(path, {}, problem, m_newFiles))
        return nullptr;
    return MsieCacheFile::Open(path, status, problem);
}

MsieCacheFile* IeUrlStores::File(Store store, bool create) {
    if (m_open[store])
        return m_open[store]->file.get();
    const std::string path = PathOf(store);
    Parked parked = std::move(m_parked[store]);
    if (path.empty())
        return nullptr; // no such folder on this machine: no store
    MsieCacheFile::Status status = MsieCacheFile::Status::Missing;
    std::string problem;
    std::unique_ptr<MsieCacheFile> file;
    if (parked.file && parked.path == path) {
        // Read again only when something changed it since it was let go.
        file = std::move(parked.file);
        if (!file->Reopen(status, problem))
            file.reset();
    } else {
        file = OpenFile(path, status, problem);
    }
    if (status == MsieCacheFile::Status::Missing && create) {
        file = NewFile(path, problem);
        if (!file) {
            if (m_report)
                m_report(kPermissionDenied, path + ": " + problem);
            return nullptr;
        }
    }
    if (!file) {
        if (status != MsieCacheFile::Status::Missing)
            Problem(store, problem);
        return nullptr;
    }
    auto open = std::make_unique<Open>();
    open->file = std::move(file);
    open->path = path;
    open->directories = open->file->Directories();
    const auto slash = path.find_last_of('/');
    open->homePath = path.substr(0, slash);
    m_files.OpenFolder(slash == std::string::npos ? "." : open->homePath, open->home);
    m_open[store] = std::move(open);
    return m_open[store]->file.get();
}

void IeUrlStores::Hold() {
    ++m_holders;
}

// Pairs with one Hold. The last release may close the files at once, which is when their changes
// are written.
void IeUrlStores::Release() {
    --m_holders;
    CloseIfIdle();
}

void IeUrlStores::CloseIfIdle() {
    // The files are let go (and their locks) once no walk and no store object needs them. Copies
    // are kept: read again, a file would bring back what was removed from its copy.
    if (m_walks.empty() && m_holders == 0 && m_mode == Mode::InPlace)
        CloseAll();
}

void IeUrlStores::CloseAll() {
    for (int store = 0; store < 3; ++store) {
        std::unique_ptr<Open>& open = m_open[store];
        if (!open)
            continue;
        std::string problem;
        // The removals of the walks go to the file together. (A copy whose removals could not
        // be written was reported when that was found.)
        bool usable = !open->file->Diverged();
        if (usable && !open->file->WriteBatch(problem)) {
            usable = false;
            if (m_report)
                m_report(kPermissionDenied, open->path + ": " + problem);
        }
        // Records Windows left in free blocks go with the ones removed now.
        if (usable && open->changed && !open->file->WipeFreeBlocks(problem)) {
            usable = false;
            if (m_report)
                m_report(kPermissionDenied, problem);
        }
        if (usable && open->changed && !open->file->Flush(problem) && m_report)
            m_report(kPermissionDenied, problem);
        // What was read stays for the next walk, unless the file and the copy may differ now: a
        // copy that could not be written is read anew.
        if (usable && open->file->Release(problem))
            m_parked[store] = Parked{open->path, std::move(open->file)};
        open.reset();
    }
}

std::string IeUrlStores::HostName(const std::string& stored) const {
    return AnsiToUtf8(stored, m_machine.AnsiCodePage()).value_or(std::string());
}

IFolder* IeUrlStores::SubFolder(Store store, int directory, std::string& why) {
    Open& open = *m_open[store];
    if (!open.home) {
        why = "the folder of its index.dat cannot be opened";
        return nullptr;
    }
    // A negative directory stands for the folder of the index.dat itself.
    if (directory < 0)
        return open.home.get();
    auto found = open.subfolders.find(directory);
    if (found == open.subfolders.end()) {
        Open::Subfolder sub;
        // Relies on LocalFile having checked the number against the list; there is no range check
        // here.
        const std::string& stored = open.directories[static_cast<std::size_t>(directory)];
        sub.name = HostName(stored);
        // A link is refused: a subfolder must be a folder of the cache's own.
        if (sub.name.empty())
            sub.why = "its cache folder's name \"" + Printable(stored) +
                      "\" is not text of code page " + std::to_string(m_machine.AnsiCodePage());
        else if (!PlainName(sub.name))
            sub.why = "its cache folder's name \"" + Printable(sub.name) + "\" is not a plain name";
        else if (open.home->OpenFolder(sub.name, sub.folder))
            sub.why = "its cache folder " + open.homePath + "/" + sub.name +
                      " is not a folder of the cache's own";
        // A null folder is what tells callers that the subfolder is unusable, so it must not be
        // left set beside a reason.
        if (!sub.why.empty())
            sub.folder.reset();
        found = open.subfolders.emplace(directory, std::move(sub)).first;
    }
    why = found->second.why;
    return found->second.folder.get();
}

IeUrlStores::Local IeUrlStores::LocalFile(Store store, int directory,
                                          const std::string& storedName) {
    Local local;
    const Open& open = *m_open[store];
    // Only the upper bound is tested; a negative number passes on purpose and means the
    // index.dat's own folder.
    if (directory >= static_cast<int>(open.directories.size())) {
        local.why = "the index has no such cache folder";
        return local;
    }
    // Set before the folder is looked for, so that a report can show the readable name even when
    // the folder is refused.
    local.name = HostName(storedName);
    if (local.name.empty()) {
        local.why = "the name is not text of code page " + std::to_string(m_machine.AnsiCodePage());
        return local;
    }
    // Checked once read: a byte that is a separator on its own may be part of a character.
    if (!PlainName(local.name)) {
        local.why = "the name is not a plain name";
        return local;
    }
    std::string why;
    IFolder* folder = SubFolder(store, directory, why);
    if (folder == nullptr) {
        local.why = why;
        return local;
    }
    local.folder = folder;
    // The path is for display and for the caller; the file itself is reached through folder and
    // name. With home /p/Content.IE5, subfolder AB and name a.gif it is /p/Content.IE5/AB/a.gif.
    // The at() cannot fail, since SubFolder has just stored that entry.
    local.path = directory < 0
                     ? open.homePath + "/" + local.name
                     : open.homePath + "/" + open.subfolders.at(directory).name + "/" + local.name;
    return local;
}

std::vector<IeUrlStores::Item> IeUrlStores::Snapshot(const std::string& pattern) {
    std::vector<Item> items;
    for (Store store : {Cache, Cookies, History}) {
        MsieCacheFile* file = File(store, false);
        if (file == nullptr)
            continue;
        // The prefix is told from each record's URL as stored; nothing else of it is read yet.
        for (const std::uint32_t offset : file->Offsets(pattern))
            items.push_back(Item{store, offset});
    }
    return items;
}

bool IeUrlStores::Fetch(Walk& walk, std::uint8_t* block, std::uint32_t& size) {
    for (; walk.next < walk.items.size(); ++walk.next) {
        const Item& item = walk.items[walk.next];
        MsieEntry entry;
        // An entry gone since the walk began is passed over.
        if (!m_open[item.store] || !m_open[item.store]->file->At(item.offset, entry) ||
            !StartsWithNoCaseCtype(entry.url, walk.pattern))
            continue;
        const std::string localFile =
            entry.fileName.empty() ? std::string()
                                   : LocalFile(item.store, entry.directory, entry.fileName).path;
        if (!cacheentry::Fill(entry.url, localFile, block, size))
            return false;
        ++walk.next;
        return true;
    }
    size = 0;
    return false;
}

std::int64_t IeUrlStores::FindFirstUrlCacheEntry(const std::string& pattern, std::uint8_t* block,
                                                 std::uint32_t& size) {
    Walk walk{pattern, Snapshot(pattern), 0};
    if (!Fetch(walk, block, size))
        return 0;
    const std::int64_t handle = m_nextHandle++;
    m_walks.emplace(handle, std::move(walk));
    return handle;
}

bool IeUrlStores::FindNextUrlCacheEntry(std::int64_t handle, std::uint8_t* block,
                                        std::uint32_t& size) {
    const auto found = m_walks.find(handle);
    if (found == m_walks.end()) {
        size = 0;
        return false;
    }
    return Fetch(found->second, block, size);
}

void IeUrlStores::FindCloseUrlCache(std::int64_t handle) {
    // An unknown handle erases nothing and does no harm.
    m_walks.erase(handle);
    CloseIfIdle();
}

bool IeUrlStores::DeleteUrlCacheEntry(const std::string& url, const FileEraser& erase) {
    for (Store store : {Cache, Cookies, History}) {
        MsieCacheFile* file = File(store, false);
        MsieEntry entry;
        if (file == nullptr || !file->Find(url, entry))
            continue;
        if (!entry.fileName.empty()) {
            const Local local = LocalFile(store, entry.directory, entry.fileName);
            auto line = [&] {
                return m_open[store]->path + ": the entry " + Printable(url) + " names the file ";
            };
            if (local.path.empty()) {
                // Its file, wherever it is, is not reached: say so, as the entry goes.
                if (m_report)
                    m_report(kFileNotFound,
                             line() + "\"" +
                                 Printable(local.name.empty() ? entry.fileName : local.name) +
                                 "\" (" + local.why + "); no file is looked for");
            } else if (local.folder->Inspect(local.name).kind == EntryKind::Missing) {
                if (m_report)
                    m_report(kFileNotFound,
                             line() + Printable(local.path) + ", which is not there");
            } else if (!erase(*local.folder, local.name, local.path)) {
                CloseIfIdle(); // the file stays, and so does its entry
                return false;
            }
        }
        // Made in the copy at once; the file gets the walk's removals together when it is let
        // go (CloseAll), where a failure to write them is reported.
        file->OpenBatch();
        std::string problem;
        if (!file->Remove(entry.offset, problem)) {
            if (!problem.empty() && m_report)
                m_report(kPermissionDenied, m_open[store]->path + ": " + problem);
            CloseIfIdle();
            return false;
        }
        m_open[store]->changed = true;
        CloseIfIdle();
        return true;
    }
    CloseIfIdle();
    return false;
}

// No file is touched yet, so this succeeds even when the history cannot be opened; that shows in
// the object's own calls.
std::unique_ptr<IUrlHistoryStg> IeUrlStores::CreateUrlHistory(std::int32_t& hr) {
    hr = hresult::kOk;
    return std::make_unique<HistoryStorage>(*this);
}

std::vector<StatUrl> IeUrlStores::HistoryEntries() {
    std::vector<StatUrl> entries;
    if (MsieCacheFile* file = File(History, false)) {
        for (const MsieEntry& entry : file->Entries(kVisited)) {
            if (entry.redirect || !StartsWithNoCaseCtype(entry.url, kVisited))
                continue;
            entries.push_back(StatUrl{HistoryUrl(entry.url), entry.title, entry.lastAccessed,
                                      entry.lastModified, entry.expires, 0});
        }
    }
    CloseIfIdle();
    return entries;
}

std::int32_t IeUrlStores::AddUrl(const std::string& url, const std::string& title) {
    // The one call that lets File create a missing index.dat.
    MsieCacheFile* file = File(History, true);
    if (file == nullptr)
        return hresult::kFail;
    const std::int64_t now = m_clock.Now().epochSeconds;
    MsieNewEntry entry;
    entry.url = VisitedPrefix(m_machine) + url;
    entry.title = title;
    entry.lastModified = FileTimeOf(now);
    entry.lastAccessed = FileTimeOf(now);
    // 20 days of 86,400 seconds: 1,728,000 seconds from now.
    entry.expires = FileTimeOf(now + kHistoryDays * 86400);
    std::string problem;
    const bool added = file->Add(entry, problem);
    if (!added && m_report)
        m_report(kPermissionDenied, PathOf(History) + ": " + problem);
    if (added)
        m_open[History]->changed = true;
    CloseIfIdle();
    return added ? hresult::kOk : hresult::kFail;
}

std::int32_t IeUrlStores::DeleteUrl(const std::string& url) {
    std::int32_t hr = hresult::kFail;
    if (MsieCacheFile* file = File(History, false)) {
        MsieEntry entry;
        std::string problem;
        if (file->Find(VisitedPrefix(m_machine) + url, entry) &&
            file->Remove(entry.offset, problem)) {
            m_open[History]->changed = true;
            hr = hresult::kOk;
        }
    }
    CloseIfIdle();
    return hr;
}

std::int32_t IeUrlStores::ClearHistory(std::vector<std::string>* removed) {
    MsieCacheFile* file = File(History, false);
    if (file == nullptr) {
        // No history file is an empty history; one that cannot be used is a failure.
        const bool missing = !m_files.FileExists(PathOf(History)) &&
                             m_files.Inspect(PathOf(History)).kind == EntryKind::Missing;
        return missing ? hresult::kOk : hresult::kFail;
    }
    std::int32_t hr = hresult::kOk;
    std::vector<std::string> urls;
    file->OpenBatch();
    for (const MsieEntry& entry : file->Entries()) {
        std::string problem;
        if (!file->Remove(entry.offset, problem)) {
            if (m_report)
                m_report(kPermissionDenied, m_open[History]->path + ": " + problem);
            hr = hresult::kFail;
            break;
        }
        urls.push_back(HistoryUrl(entry.url));
    }
    m_open[History]->changed = true;
    std::string problem;
    // Only what reached the file is said to be removed.
    if (!file->WriteBatch(problem)) {
        urls.clear();
        if (m_report)
            m_report(kPermissionDenied, m_open[History]->path + ": " + problem);
        hr = hresult::kFail;
    } else if (!file->WipeFreeBlocks(problem) || !file->Flush(problem)) {
        if (m_report)
            m_report(kPermissionDenied, m_open[History]->path + ": " + problem);
        hr = hresult::kFail;
    }
    if (removed != nullptr)
        removed->insert(removed->end(), urls.begin(), urls.end());
    CloseIfIdle();
    return hr;
}

} // namespace nimbrel
