#include "platform/qt/LinuxShell.h"

#include "folders/FolderWalk.h"
#include "platform/IRegistry.h"
#include "folders/KeptFolders.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/linux/PosixLocale.h"
#include "platform/linux/XdgFolders.h"
#include "registry/RegKeyGuard.h"
#include "platform/WinTypes.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel {
namespace {

const char* const kRecentDocs =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs";

void EmptyFolder(const std::string& path) {
    // A folder replaced by a link could lead anywhere, so it is left alone like every link.
    std::unique_ptr<IFolder> folder;
    if (!FolderFromDescriptor(
            Descriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
            folder))
        (void)RemoveContents(*folder);
}

} // namespace

LinuxShell::LinuxShell(const LinuxMachine& machine, IRegistry& registry, FreedesktopTrash trash)
    : m_machine(machine), m_registry(registry), m_trash(std::move(trash)) {}

bool LinuxShell::StartDetached(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::string& workingDirectory) {
    QStringList list;
    for (const std::string& argument : arguments)
        list << QString::fromStdString(argument);
    return QProcess::startDetached(QString::fromStdString(program), list,
                                   QString::fromStdString(workingDirectory));
}

std::string LinuxShell::RecentlyUsedPath() {
    return XdgDataHome() + "/recently-used.xbel";
}

const char* LinuxShell::EmptyRecentlyUsed() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<xbel version=\"1.0\"\n"
           "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
           "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
           ">\n"
           "</xbel>\n";
}

void LinuxShell::ClearRecentDocuments() {
    // Like the shell call it stands for, this reports nothing: what cannot go simply stays.
    if (const auto recent = RecentFolder(m_machine))
        EmptyFolder(*recent);

    EmptyRecentDocs(m_registry);

    // Rewritten, never created: a desktop that keeps no list gets none. The rename replaces a
    // link itself, so nothing is written through it.
    const std::string path = RecentlyUsedPath();
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        (void)AtomicSave(path, EmptyRecentlyUsed());
}

std::optional<std::string> LinuxShell::RecentFolder(const LinuxMachine& machine) {
    static const PosixLocale names; // the machine's names match without regard to case
    auto recent = machine.SpecialFolder(CSIDL_RECENT);
    if (recent && !KeptFolderRefusal(machine, *recent, names, false).empty())
        return std::nullopt;
    return recent;
}

std::vector<std::string> LinuxShell::RecentlyUsedEntries(const std::string& text) {
    QXmlStreamReader xml(QString::fromStdString(text));
    std::vector<std::string> entries;
    bool root = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (!root) {
            if (xml.name() != u"xbel")
                return {};
            root = true;
        } else if (xml.name() == u"bookmark") {
            entries.push_back(xml.attributes().value("href").toString().toStdString());
        }
    }
    // A list the desktop could not read has no entries it would show.
    return xml.hasError() ? std::vector<std::string>{} : entries;
}

void LinuxShell::EmptyRecentDocs(IRegistry& registry) {
    RegKeyGuard key(registry);
    if (registry.OpenKey(HKEY_CURRENT_USER, kRecentDocs, KEY_FULL_ACCESS, key.Out()) ==
        ERROR_SUCCESS)
        (void)registry.DeleteTree(key.Get(), "");
}

LinuxShell::TrashScope LinuxShell::ScopeOf(const LinuxMachine& machine,
                                           const std::string& rootPath) {
    TrashScope scope;
    if (rootPath.empty())
        return scope;
    // Only drive C: stands for something on this machine.
    if (rootPath.size() < 2 || (rootPath[0] != 'C' && rootPath[0] != 'c') || rootPath[1] != ':') {
        scope.none = true;
        return scope;
    }
    struct stat st {};
    if (::stat(machine.DriveC().c_str(), &st) != 0)
        scope.error = errno;
    else
        scope.device = static_cast<std::uint64_t>(st.st_dev);
    return scope;
}

long LinuxShell::EmptyRecycleBin(const std::string& rootPath, unsigned /*flags*/) {
    const TrashScope scope = ScopeOf(m_machine, rootPath);
    if (scope.error != 0)
        return scope.error;
    if (scope.none)
        return ERROR_SUCCESS;
    return m_trash.Empty(scope.device);
}

} // namespace nimbrel
