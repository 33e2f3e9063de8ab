#include "platform/linux/WineRegistry.h"

#include "platform/linux/HiveFiles.h"
#include "platform/linux/LinuxFileSystem.h"
#include "formats/RegistryKey.h"
#include "formats/WineRegText.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace nimbrel {
namespace {

// Numbers given to the reporter only; the registry call itself returns ERROR_REGISTRY_IO_FAILED
// whichever of them was reported.
constexpr int kInvalidFileFormat = 321;
constexpr int kPermissionDenied = 70;

// This path and the next are relative to HKEY_LOCAL_MACHINE.
const char* const kClasses = "Software\\Classes";
const char* const kCurrentConfig = "System\\CurrentControlSet\\Hardware Profiles\\Current";
const char* const kDefaultUser = ".Default";

// The first name of a path and what follows it; empty components are skipped, as everywhere.
std::pair<std::string_view, std::string_view> FirstName(std::string_view path) {
    // "\\A\B" gives "A" and "B". What follows may itself start with a backslash, which the next
    // call skips; a path of backslashes alone gives an empty first name.
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    const std::size_t cut = path.find('\\');
    if (cut == std::string_view::npos)
        return {path, {}};
    return {path.substr(0, cut), path.substr(cut + 1)};
}

bool NamesNothing(std::string_view path) {
    return FirstName(path).first.empty();
}

// subKey is added as it stands, so ".txt" below kClasses becomes "Software\Classes\.txt", while ""
// or "\" gives the base without a trailing backslash.
std::string Below(const char* base, std::string_view subKey) {
    std::string path = base;
    if (!NamesNothing(subKey))
        path.append("\\").append(subKey);
    return path;
}

// A hive file read a piece at a time through one descriptor, so a hive is never held whole beside
// its tree, and a file put in its place meanwhile is not read half. Opened as ReadHiveFile opens.
class HiveSource : public WineRegSource {
public:
    HiveRead Open(const std::string& path, std::string& problem) {
        // Never waiting for a writer: a FIFO in a hive's place would hold the program for good.
        m_fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (!m_fd.valid()) {
            if (errno == ENOENT)
                return HiveRead::Missing;
            problem = std::strerror(errno);
            return HiveRead::Failed;
        }
        if (::fstat(m_fd.get(), &m_opened) != 0 || !S_ISREG(m_opened.st_mode)) {
            problem = "not a regular file";
            return HiveRead::Failed;
        }
        return HiveRead::Read;
    }

    std::size_t Size() const override { return static_cast<std::size_t>(m_opened.st_size); }

    bool ReadAt(std::size_t offset, char* out, std::size_t size) override {
        while (size > 0) {
            const ssize_t n = ::pread(m_fd.get(), out, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false; // a file shorter than it was is not the file read
            out += n;
            offset += static_cast<std::size_t>(n);
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // The stamp of what the file holds, read through once.
    bool Stamp(HiveStamp& stamp) {
        HiveStamp::Hasher hasher;
        std::string buffer(std::size_t{1} << 20, '\0');
        for (std::size_t at = 0; at < Size();) {
            const std::size_t n = std::min(buffer.size(), Size() - at);
            if (!ReadAt(at, buffer.data(), n))
                return false;
            hasher.Add(std::string_view(buffer.data(), n));
            at += n;
        }
        stamp = hasher.Stamp();
        return true;
    }

    // Whether the file was written since it was opened: its text may then not be what was read.
    bool Changed() const {
        struct stat now {};
        return ::fstat(m_fd.get(), &now) != 0 || now.st_size != m_opened.st_size ||
               now.st_mtim.tv_sec != m_opened.st_mtim.tv_sec ||
               now.st_mtim.tv_nsec != m_opened.st_mtim.tv_nsec ||
               now.st_ctim.tv_sec != m_opened.st_ctim.tv_sec ||
               now.st_ctim.tv_nsec != m_opened.st_ctim.tv_nsec;
    }

private:
    Descriptor m_fd;
    struct stat m_opened {};
};

constexpr const char* kChangedWhileRead = "it changed while it was read";

} // namespace

// An empty userSid turns off the user's alias under HKEY_USERS. busy and report may be empty
// functions: both are tested before they are called.
WineRegistry::WineRegistry(std::string prefix, std::string userSid, bool ntFamily, Busy busy,
                           Reporter report)
    : MemoryRegistry(ntFamily), m_prefix(std::move(prefix)), m_sid(std::move(userSid)),
      m_busy(std::move(busy)), m_report(std::move(report)) {}

bool WineRegistry::ReadHive(const std::string& path, RegistryKey& tree, std::string& relativeTo,
                            std::string& problem, const std::vector<std::string_view>* only) {
    HiveSource source;
    switch (source.Open(path, problem)) {
    case HiveRead::Missing:
        problem = "there is no such file";
        return false;
    case HiveRead::Failed:
        return false;
    case HiveRead::Read:
        break;
    }
    WineRegFile file;
    if (!file.Parse(source, problem))
        return false;
    relativeTo = file.RelativeTo();
    if (!(only ? file.FillKeys(tree, *only) : file.Fill(tree)) || source.Changed()) {
        problem = kChangedWhileRead;
        return false;
    }
    return true;
}

void WineRegistry::Report(int number, const std::string& line) const {
    if (m_report)
        m_report(number, line);
}

// A base that is not empty means the file holds just that one key of the root: Load hangs the
// file's tree below it, and StoreChanges takes it off the front of each edit's path.
std::string WineRegistry::FileOf(HKEY root, std::string& base) const {
    base.clear();
    switch (root) {
    case HKEY_LOCAL_MACHINE:
        return m_prefix + "/system.reg";
    case HKEY_CURRENT_USER:
        return m_prefix + "/user.reg";
    case HKEY_USERS:
        base = kDefaultUser;
        return m_prefix + "/userdef.reg";
    default:
        return {};
    }
}

void WineRegistry::LoadHive(HKEY root) {
    Load(root, false);
}

void WineRegistry::ReloadHive(HKEY root) {
    Load(root, true);
}

void WineRegistry::Load(HKEY root, bool again) {
    std::string base;
    const std::string path = FileOf(root, base);
    auto tree = std::make_unique<RegistryKey>("");
    if (root == HKEY_USERS && !m_sid.empty())
        tree->AddChild(std::make_unique<RegistryKey>(m_sid)); // listed; reached as HKCU
    if (path.empty()) {
        AdoptHive(root, std::move(tree));
        SetReadOnly(root, true);
        return;
    }
    auto hive = std::make_unique<RegistryKey>(base);
    std::string problem;
    std::optional<HiveStamp>& known = m_known[root - HKEY_CLASSES_ROOT];
    known.reset();
    bool read = false;
    HiveSource source;
    switch (source.Open(path, problem)) {
    case HiveRead::Missing:
        problem = "there is no such file";
        break;
    case HiveRead::Failed:
        break;
    case HiveRead::Read: {
        WineRegFile file;
        HiveStamp stamp;
        read = file.Parse(source, problem);
        if (read && !file.Fill(*hive)) {
            read = false;
            problem = "it cannot be read";
        }
        // Memory holds the file's keys only if the file stood still while it was read.
        if (read && source.Stamp(stamp) && !source.Changed())
            known = stamp;
        break;
    }
    }
    if (read && base.empty())
        tree = std::move(hive);
    else if (read)
        tree->AddChild(std::move(hive));
    AdoptHive(root, std::move(tree));
    if (read)
        return;
    // Saving over a file that could not be read would lose what it holds.
    SetReadOnly(root, true);
    Report(kInvalidFileFormat,
           "Hive file " + path + " cannot be read" + (again ? " again" : "") + " (" + problem +
               "); it is left as it is, and its keys are missing and cannot be changed for "
               "this run");
}

long WineRegistry::StoreChanges(HKEY root, const std::vector<HiveEdit>& edits) {
    std::string base;
    const std::string path = FileOf(root, base);
    if (path.empty())
        return ERROR_ACCESS_DENIED;
    auto fail = [&](int number, const std::string& why) {
        Report(number, "Hive file " + path + " cannot be saved (" + why +
                           "); the change is undone and the file left as it was");
        return ERROR_REGISTRY_IO_FAILED;
    };

    // Only the key the file holds is stored: the rest of HKEY_USERS has no file.
    std::vector<HiveEdit> stored;
    stored.reserve(edits.size());
    for (const HiveEdit& edit : edits) {
        if (edit.kind == HiveEdit::Kind::ReplaceHive)
            return ERROR_ACCESS_DENIED; // a REGEDIT4 text is not this store's format
        HiveEdit inFile = edit;
        if (!base.empty()) {
            if (inFile.path.empty() || RegistryKey::Fold(inFile.path.front()) !=
                                           RegistryKey::Fold(base))
                return ERROR_ACCESS_DENIED;
            inFile.path.erase(inFile.path.begin());
        }
        // The file's own key is the hive's root there: it never goes.
        if (inFile.path.empty() && inFile.kind == HiveEdit::Kind::DeleteKey)
            return ERROR_ACCESS_DENIED;
        stored.push_back(std::move(inFile));
    }

    if (m_busy) {
        if (const std::string why = m_busy(); !why.empty())
            return fail(kPermissionDenied, why);
    }
    const HiveFolderLock lock(m_prefix);
    if (lock.Error() != 0)
        return fail(ErrnoFileError(lock.Error()).number, std::strerror(lock.Error()));

    // The file as it is now, another writer's changes included. Unchanged since memory last
    // held its keys, memory (which has the changes already) is the tree to write; otherwise the
    // changes are applied to the file's keys.
    // Read a piece at a time and written the same way: the file is never held whole beside the
    // tree. Its one descriptor keeps the file read while the save is written, and a file written
    // in place meanwhile fails the save.
    std::string problem;
    HiveSource source;
    switch (source.Open(path, problem)) {
    case HiveRead::Missing:
        return fail(kInvalidFileFormat, "it is no longer there");
    case HiveRead::Failed:
        return fail(kInvalidFileFormat, "it cannot be read: " + problem);
    case HiveRead::Read:
        break;
    }
    std::optional<HiveStamp>& known = m_known[root - HKEY_CLASSES_ROOT];
    HiveStamp now;
    if (!source.Stamp(now))
        return fail(kInvalidFileFormat, std::string("it cannot be read: ") + kChangedWhileRead);
    const RegistryKey* inMemory = nullptr;
    if (known && *known == now) {
        inMemory = HiveTree(root);
        if (inMemory && !base.empty())
            inMemory = inMemory->Child(base);
    }
    WineRegFile file;
    if (!file.Parse(source, problem))
        return fail(kInvalidFileFormat, "what it holds now cannot be read: " + problem);
    RegistryKey tree("");
    if (!inMemory) {
        if (!file.Fill(tree))
            return fail(kInvalidFileFormat, std::string("it cannot be read: ") + kChangedWhileRead);
        for (const HiveEdit& edit : stored) {
            if (!edit.ApplyTo(tree, HiveName(root)))
                return fail(kInvalidFileFormat, "a change cannot be applied");
        }
    }
    WineRegFile::Save save =
        file.Prepare(inMemory ? *inMemory : tree, static_cast<std::int64_t>(std::time(nullptr)));
    if (save.Unchanged())
        return ERROR_SUCCESS; // nothing to change: the file is left alone, times and all
    HiveStamp::Hasher written;
    bool unread = false; // the old file could not be read again, or was written meanwhile
    int writeError = 0;
    const FileError failure = AtomicSave(path, [&](int fd) {
        const bool whole = save.WriteTo([&](std::string_view piece) {
            written.Add(piece);
            if (WriteWhole(fd, piece))
                return true;
            writeError = errno;
            return false;
        });
        unread = writeError == 0 && (!whole || source.Changed());
        errno = writeError;
        return whole && !unread;
    });
    if (unread)
        return fail(kInvalidFileFormat, std::string("it cannot be read: ") + kChangedWhileRead);
    if (failure)
        return fail(failure.number, failure.description);
    // After a merge the file holds another writer's keys that memory lacks.
    if (inMemory)
        known = written.Stamp();
    else
        known.reset();
    ++m_saves;
    return ERROR_SUCCESS;
}

// HKEY_CLASSES_ROOT with ".txt" gives HKEY_LOCAL_MACHINE, "Software\Classes\.txt" and aliasOnly
// false; with an empty path it gives the Classes key itself and aliasOnly true, which the two
// delete calls refuse.
WineRegistry::Mapped WineRegistry::Map(HKEY key, std::string_view subKey) const {
    switch (key) {
    case HKEY_CLASSES_ROOT:
        return {HKEY_LOCAL_MACHINE, Below(kClasses, subKey), NamesNothing(subKey)};
    case HKEY_CURRENT_CONFIG:
        return {HKEY_LOCAL_MACHINE, Below(kCurrentConfig, subKey), NamesNothing(subKey)};
    case HKEY_USERS: {
        const auto [first, rest] = FirstName(subKey);
        // Without the test for an empty SID, an empty path would match it and HKEY_USERS itself
        // would turn into HKEY_CURRENT_USER. With a SID set, its name followed by "\Software"
        // leads to "Software" in the user's hive.
        if (!m_sid.empty() && RegistryKey::Fold(first) == RegistryKey::Fold(m_sid))
            return {HKEY_CURRENT_USER, std::string(rest), NamesNothing(rest)};
        // The key userdef.reg holds stands as a root too.
        const bool defaultUser = RegistryKey::Fold(first) == RegistryKey::Fold(kDefaultUser);
        return {key, std::string(subKey), defaultUser && NamesNothing(rest)};
    }
    default:
        break;
    }
    // Other roots and opened keys pass unchanged. A key opened through a link already belongs to
    // the hive the link leads to, so it needs no second mapping.
    return {key, std::string(subKey), false};
}

// Serves the calls that take a key without a path, where a linked root has no opened key of its
// own. If the key behind the link cannot be opened, that error is returned and call never runs;
// the key is not created.
template <typename Call> long WineRegistry::OnKey(HKEY key, Call call) {
    if (key != HKEY_CLASSES_ROOT && key != HKEY_CURRENT_CONFIG)
        return call(key);
    const Mapped to = Map(key, {});
    HKEY linked = 0;
    if (const long rc = MemoryRegistry::OpenKey(to.root, to.subKey, 0, linked))
        return rc;
    const long rc = call(linked);
    MemoryRegistry::CloseKey(linked);
    return rc;
}

long WineRegistry::OpenKey(HKEY root, std::string_view subKey, std::uint32_t access, HKEY& out) {
    const Mapped to = Map(root, subKey);
    return MemoryRegistry::OpenKey(to.root, to.subKey, access, out);
}

long WineRegistry::CreateKey(HKEY root, std::string_view subKey, HKEY& out,
                             std::uint32_t* disposition) {
    // A key created under HKEY_CLASSES_ROOT therefore belongs to the HKEY_LOCAL_MACHINE hive and
    // is saved in system.reg.
    const Mapped to = Map(root, subKey);
    return MemoryRegistry::CreateKey(to.root, to.subKey, out, disposition);
}

long WineRegistry::QueryValue(HKEY key, std::string_view name, RegValue& value,
                              std::size_t capacity) {
    return OnKey(key,
                 [&](HKEY k) { return MemoryRegistry::QueryValue(k, name, value, capacity); });
}

long WineRegistry::SetValue(HKEY key, std::string_view name, std::uint32_t type,
                            const std::vector<std::uint8_t>& data) {
    return OnKey(key, [&](HKEY k) { return MemoryRegistry::SetValue(k, name, type, data); });
}

long WineRegistry::DeleteValue(HKEY key, std::string_view name) {
    return OnKey(key, [&](HKEY k) { return MemoryRegistry::DeleteValue(k, name); });
}

long WineRegistry::EnumKey(HKEY key, std::uint32_t index, std::string& name,
                           std::size_t nameCapacity) {
    // A linked root is opened anew for each index, so nothing but the index carries the position
    // from one call to the next.
    return OnKey(key,
                 [&](HKEY k) { return MemoryRegistry::EnumKey(k, index, name, nameCapacity); });
}

long WineRegistry::EnumValue(HKEY key, std::uint32_t index, std::string& name,
                             std::size_t nameCapacity, RegValue* value) {
    return OnKey(key, [&](HKEY k) {
        return MemoryRegistry::EnumValue(k, index, name, nameCapacity, value);
    });
}

long WineRegistry::DeleteKey(HKEY key, std::string_view subKey) {
    // A linked root is a root: it is never deleted, nor emptied through its link.
    const Mapped to = Map(key, subKey);
    if (to.aliasOnly)
        return ERROR_ACCESS_DENIED;
    return MemoryRegistry::DeleteKey(to.root, to.subKey);
}

long WineRegistry::DeleteTree(HKEY key, std::string_view subKey) {
    const Mapped to = Map(key, subKey);
    // An empty path on a linked root stops here as well; passed on, it would name the whole
    // Classes or current profile key.
    if (to.aliasOnly)
        return ERROR_ACCESS_DENIED;
    return MemoryRegistry::DeleteTree(to.root, to.subKey);
}

} // namespace nimbrel
