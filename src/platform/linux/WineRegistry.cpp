#include "platform/linux/WineRegistry.h"

#include "platform/linux/HiveFiles.h"
#include "platform/linux/LinuxFileSystem.h"
#include "formats/RegistryKey.h"
#include "formats/WineRegText.h"

#include <cstring>
#include <ctime>
#include <utility>

namespace nimbrel {
namespace {

constexpr int kInvalidFileFormat = 321;
constexpr int kPermissionDenied = 70;

const char* const kClasses = "Software\\Classes";
const char* const kCurrentConfig = "System\\CurrentControlSet\\Hardware Profiles\\Current";
const char* const kDefaultUser = ".Default";

// The first name of a path and what follows it; empty components are skipped, as everywhere.
std::pair<std::string_view, std::string_view> FirstName(std::string_view path) {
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

std::string Below(const char* base, std::string_view subKey) {
    std::string path = base;
    if (!NamesNothing(subKey))
        path.append("\\").append(subKey);
    return path;
}

} // namespace

WineRegistry::WineRegistry(std::string prefix, std::string userSid, bool ntFamily, Busy busy,
                           Reporter report)
    : MemoryRegistry(ntFamily), m_prefix(std::move(prefix)), m_sid(std::move(userSid)),
      m_busy(std::move(busy)), m_report(std::move(report)) {}

bool WineRegistry::ReadHive(const std::string& path, RegistryKey& tree, std::string& relativeTo,
                            std::string& problem) {
    std::string text;
    switch (ReadHiveFile(path, text, problem)) {
    case HiveRead::Missing:
        problem = "there is no such file";
        return false;
    case HiveRead::Failed:
        return false;
    case HiveRead::Read:
        break;
    }
    WineRegFile file;
    if (!file.Parse(std::move(text), problem))
        return false;
    relativeTo = file.RelativeTo();
    file.Fill(tree);
    return true;
}

void WineRegistry::Report(int number, const std::string& line) const {
    if (m_report)
        m_report(number, line);
}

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
    std::string text;
    switch (ReadHiveFile(path, text, problem)) {
    case HiveRead::Missing:
        problem = "there is no such file";
        break;
    case HiveRead::Failed:
        break;
    case HiveRead::Read: {
        const HiveStamp stamp = HiveStamp::Of(text);
        WineRegFile file;
        read = file.Parse(std::move(text), problem);
        if (read) {
            file.Fill(*hive);
            known = stamp;
        }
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
    std::string text;
    std::string problem;
    switch (ReadHiveFile(path, text, problem)) {
    case HiveRead::Missing:
        return fail(kInvalidFileFormat, "it is no longer there");
    case HiveRead::Failed:
        return fail(kInvalidFileFormat, "it cannot be read: " + problem);
    case HiveRead::Read:
        break;
    }
    std::optional<HiveStamp>& known = m_known[root - HKEY_CLASSES_ROOT];
    const HiveStamp now = HiveStamp::Of(text);
    const RegistryKey* inMemory = nullptr;
    if (known && *known == now) {
        inMemory = HiveTree(root);
        if (inMemory && !base.empty())
            inMemory = inMemory->Child(base);
    }
    WineRegFile file;
    if (!file.Parse(std::move(text), problem))
        return fail(kInvalidFileFormat, "what it holds now cannot be read: " + problem);
    RegistryKey tree("");
    if (!inMemory) {
        file.Fill(tree);
        for (const HiveEdit& edit : stored) {
            if (!edit.ApplyTo(tree, HiveName(root)))
                return fail(kInvalidFileFormat, "a change cannot be applied");
        }
    }
    const std::string written =
        file.Write(inMemory ? *inMemory : tree, static_cast<std::int64_t>(std::time(nullptr)));
    if (written == file.Text())
        return ERROR_SUCCESS; // nothing to change: the file is left alone, times and all
    if (const FileError failure = AtomicSave(path, written))
        return fail(failure.number, failure.description);
    // After a merge the file holds another writer's keys that memory lacks.
    if (inMemory)
        known = HiveStamp::Of(written);
    else
        known.reset();
    ++m_saves;
    return ERROR_SUCCESS;
}

WineRegistry::Mapped WineRegistry::Map(HKEY key, std::string_view subKey) const {
    switch (key) {
    case HKEY_CLASSES_ROOT:
        return {HKEY_LOCAL_MACHINE, Below(kClasses, subKey), NamesNothing(subKey)};
    case HKEY_CURRENT_CONFIG:
        return {HKEY_LOCAL_MACHINE, Below(kCurrentConfig, subKey), NamesNothing(subKey)};
    case HKEY_USERS: {
        const auto [first, rest] = FirstName(subKey);
        if (!m_sid.empty() && RegistryKey::Fold(first) == RegistryKey::Fold(m_sid))
            return {HKEY_CURRENT_USER, std::string(rest), NamesNothing(rest)};
        // The key userdef.reg holds stands as a root too.
        const bool defaultUser = RegistryKey::Fold(first) == RegistryKey::Fold(kDefaultUser);
        return {key, std::string(subKey), defaultUser && NamesNothing(rest)};
    }
    default:
        break;
    }
    return {key, std::string(subKey), false};
}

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
    if (to.aliasOnly)
        return ERROR_ACCESS_DENIED;
    return MemoryRegistry::DeleteTree(to.root, to.subKey);
}

} // namespace nimbrel
