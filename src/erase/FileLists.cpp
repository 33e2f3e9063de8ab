#include "erase/FileLists.h"

#include "core/CleaningOptions.h"
#include "keeplists/KeepListFile.h"
#include "text/Text.h"

namespace nimbrel {

void FileLists::Load() {
    LoadL(m_s.lstDirs, DirsPath(), m_s.files, m_s.log, m_s.run, ListEntries::AbsolutePaths);
    LoadL(m_s.lstFiles, FilesPath(), m_s.files, m_s.log, m_s.run, ListEntries::AbsolutePaths);
    UpdateListButtons();
}

void FileLists::SaveFiles() {
    SaveL(m_s.lstFiles, FilesPath(), m_s.files, m_s.log, m_s.run, ListEntries::AbsolutePaths);
}

void FileLists::SaveDirs() {
    SaveL(m_s.lstDirs, DirsPath(), m_s.files, m_s.log, m_s.run, ListEntries::AbsolutePaths);
}

// Has a side effect: a refused list opens a message box. Callers therefore test for a cancelled
// dialog or a missing selection first, so that those cases stay silent.
bool FileLists::Unchangeable(const ListModel& list) {
    if (!list.Refused())
        return false;
    m_s.messages.Show(RefusalNotice(list), "List Not Used", MessageIcon::Exclamation,
                      MessageButtons::Ok);
    return true;
}

// Looks at the first character only: "/tmp/a" passes, while "tmp/a", "C:\a" and " /tmp/a" are
// logged and turned down.
bool FileLists::Absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/')
        return true;
    // A relative path would be taken from whatever the current folder is at the run.
    m_s.log.Trace(path + " is not an absolute path; it is not added");
    return false;
}

bool FileLists::ListContains(const ListModel& list, const std::string& text,
                             const ILocale& locale) {
    for (int i = 0; i < list.Count(); ++i) {
        if (locale.EqualsNoCase(list.Item(i), text))
            return true;
    }
    return false;
}

void FileLists::AddFiles(bool chosen, const std::vector<std::string>& paths) {
    if (!chosen || Unchangeable(m_s.lstFiles))
        return;
    for (const std::string& path : paths) {
        if (!Trim(path).empty() && Absolute(path) && !ListContains(m_s.lstFiles, path, m_s.locale))
            m_s.lstFiles.AddItem(path);
    }
    SaveFiles();
    UpdateListButtons();
}

void FileLists::RemoveSelectedFile() {
    if (m_s.lstFiles.SelCount() < 1 || m_s.lstFiles.ListIndex() < 0 || Unchangeable(m_s.lstFiles))
        return;
    // One entry per click: the current one, whatever else is selected.
    m_s.lstFiles.RemoveItem(m_s.lstFiles.ListIndex());
    SaveFiles();
    UpdateListButtons();
}

bool FileLists::ConfirmRemoveAll(const std::string& question) {
    return m_s.messages.Show(question, "Removal Confimation", MessageIcon::Question,
                             MessageButtons::YesNo) == MessageAnswer::Yes;
}

void FileLists::RemoveAllFiles() {
    if (Unchangeable(m_s.lstFiles) ||
        !ConfirmRemoveAll("Are you sure you wish to remove all files from the list?"))
        return;
    m_s.lstFiles.Clear();
    SaveFiles();
    UpdateListButtons();
}

void FileLists::FileSelectionChanged() {
    m_buttons.cmdRemoveFile = m_s.lstFiles.SelCount() > 0;
    ButtonsChanged();
}

void FileLists::AddFolder(const std::string& folder) {
    if (!folder.empty() && !Unchangeable(m_s.lstDirs) && Absolute(folder)) {
        std::string text = folder;
        int index = -1;
        if (!SearchList(m_s.lstDirs, text, index, m_s.locale, m_s.log)) {
            m_s.lstDirs.AddItem(folder);
            SaveDirs();
        }
    }
    UpdateListButtons();
}

void FileLists::RemoveSelectedFolder() {
    if (m_s.lstDirs.SelCount() < 1 || m_s.lstDirs.ListIndex() < 0 || Unchangeable(m_s.lstDirs))
        return;
    m_s.lstDirs.RemoveItem(m_s.lstDirs.ListIndex());
    SaveDirs();
    UpdateListButtons();
}

void FileLists::RemoveAllFolders() {
    if (Unchangeable(m_s.lstDirs) ||
        !ConfirmRemoveAll("Are you sure you wish to remove all folders from the list?"))
        return;
    m_s.lstDirs.Clear();
    SaveDirs();
    UpdateListButtons();
}

void FileLists::FolderSelectionChanged() {
    m_buttons.cmdRemove = m_s.lstDirs.SelCount() > 0;
    ButtonsChanged();
}

// The remove-all flags follow the entry count, the single-remove flags the selection. A click
// changes only the selection, which is why the click handlers set just one flag.
void FileLists::UpdateListButtons() {
    m_buttons.cmdRemoveAllFiles = m_s.lstFiles.Count() > 0;
    m_buttons.cmdRemoveFile = m_s.lstFiles.SelCount() > 0;
    m_buttons.cmdRemoveAll = m_s.lstDirs.Count() > 0;
    m_buttons.cmdRemove = m_s.lstDirs.SelCount() > 0;
    ButtonsChanged();
}

void FileLists::ButtonsChanged() {
    // An empty std::function throws when called, and Load may run before a listener is set.
    if (onButtonsChanged)
        onButtonsChanged();
}

} // namespace nimbrel
