#include "traces/ProfileSearch.h"

#include "folders/FolderWalk.h"
#include "text/Text.h"

#include <utility>

namespace nimbrel {
namespace {

// One folder of a search.
struct Level {
    std::string path;
    std::vector<FolderEntry> entries;
    std::size_t next = 0;
};

} // namespace

bool ProfileSearch::NameListed(const std::string& name, const std::string& names,
                               const ILocale& locale) {
    if (name.empty() || name.size() > names.size())
        return false;
    for (std::size_t at = 0; at + name.size() <= names.size(); ++at) {
        const std::size_t end = at + name.size();
        const bool starts = at == 0 || names[at - 1] == ' ';
        const bool ends = end == names.size() || names[end] == ' ';
        if (starts && ends && locale.EqualsNoCase(names.substr(at, name.size()), name))
            return true;
    }
    return false;
}

void ProfileSearch::FindFolder(const std::string& root, const std::string& name,
                               std::vector<Candidate>& list) {
    Search(root, name, Kind::Folders, list);
}

void ProfileSearch::ScanFolder(const std::string& root, const std::string& names,
                               std::vector<Candidate>& list) {
    Search(root, names, Kind::Files, list);
}

void ProfileSearch::Search(const std::string& root, const std::string& text, Kind kind,
                           std::vector<Candidate>& list) {
    std::unique_ptr<IFolder> start;
    if (m_files.OpenFolder(root, start))
        return; // no such folder, or one that cannot be read: nothing to find
    const FileInfo rootInfo = start->Info();
    auto finding = [&](const std::vector<std::string>& names, const std::string& path,
                       const FileInfo& info) {
        Candidate found;
        found.path = path;
        found.root = root;
        found.names = names;
        found.rootInfo = rootInfo;
        found.info = info;
        list.push_back(std::move(found));
    };

    Level first;
    first.path = root;
    if (start->List(first.entries))
        return;
    FolderWalk<Level> walk(*start, std::move(first));
    std::vector<std::string> trail; // the names from the root down to the current folder
    for (;;) {
        Level& level = walk.Top();
        if (level.next < level.entries.size()) {
            const FolderEntry& entry = level.entries[level.next++];
            if (entry.info.kind != EntryKind::Folder)
                continue; // a link is never entered, whatever it points at
            m_run.Yield();
            IFolder& here = walk.Folder();
            std::unique_ptr<IFolder> child;
            // A folder that cannot be read, one on another file system (a bind mount included)
            // and one swapped for something else since it was listed are all left out.
            if (here.OpenFolder(entry.name, child) || child->Info().mount != rootInfo.mount)
                continue;
            Level below;
            below.path = JoinName(level.path, entry.name);
            trail.push_back(entry.name);
            if (kind == Kind::Folders && m_locale.EqualsNoCase(entry.name, text))
                finding(trail, below.path, child->Info());
            if (child->List(below.entries)) {
                trail.pop_back();
                m_run.Yield();
                continue;
            }
            walk.Enter(std::move(child), std::move(below));
            continue;
        }

        // The subfolders are done: the folder's own files come after what they held.
        if (kind == Kind::Files) {
            IFolder& here = walk.Folder();
            for (const FolderEntry& entry : level.entries) {
                if (entry.info.kind != EntryKind::File || !NameListed(entry.name, text, m_locale))
                    continue;
                const FileInfo info = here.Inspect(entry.name);
                if (info.kind == EntryKind::File) {
                    std::vector<std::string> names = trail;
                    names.push_back(entry.name);
                    finding(names, JoinName(level.path, entry.name), info);
                }
                m_run.Yield();
            }
        }
        if (walk.Depth() == 1)
            break;
        trail.pop_back();
        // A tree moved away while it was searched ends the search with what was found so far.
        if (walk.Leave())
            break;
        m_run.Yield();
    }
}

std::unique_ptr<IFolder> ProfileSearch::OpenHolder(const Candidate& found, bool& changed) {
    changed = false;
    if (!found.Found())
        return nullptr;
    // Missing is gone; anything else that is not as found is a change.
    auto refuse = [&changed](const FileInfo& now) {
        changed = now.kind != EntryKind::Missing;
        return nullptr;
    };
    std::unique_ptr<IFolder> folder;
    if (m_files.OpenFolder(found.root, folder))
        return refuse(m_files.Inspect(found.root));
    if (!folder->Info().SameEntry(found.rootInfo))
        return refuse(folder->Info());
    for (std::size_t i = 0; i + 1 < found.names.size(); ++i) {
        std::unique_ptr<IFolder> child;
        if (folder->OpenFolder(found.names[i], child))
            return refuse(folder->Inspect(found.names[i]));
        if (child->Info().mount != found.rootInfo.mount)
            return refuse(child->Info());
        folder = std::move(child);
    }
    const FileInfo now = folder->Inspect(found.names.back());
    if (!now.SameEntry(found.info))
        return refuse(now);
    return folder;
}

std::unique_ptr<IFolder> ProfileSearch::Reach(const Candidate& found) {
    bool changed = false;
    std::unique_ptr<IFolder> holder = OpenHolder(found, changed);
    if (changed)
        m_log.Write(errnum::PathNotFound,
                    found.path + " is no longer what was found there; left alone", 0);
    return holder;
}

} // namespace nimbrel
