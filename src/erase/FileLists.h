#pragma once

// The user's lists of files and folders to erase: their files beside the program (lstFiles.dat,
// lst.dat) and the behaviour of their buttons. The window hands in what its dialogs returned and
// shows the button states; tests drive the same methods.

#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "keeplists/ListModel.h"
#include "platform/IFileSystem.h"
#include "platform/ILocale.h"
#include "platform/IMessageBox.h"

#include <functional>
#include <string>
#include <vector>

namespace nimbrel {

struct ListButtons {
    bool cmdRemoveAllFiles = false;
    bool cmdRemoveFile = false;
    bool cmdRemoveAll = false;
    bool cmdRemove = false;
};

class FileLists {
public:
    struct Services {
        IFileSystem& files;
        DiagnosticLog& log;
        const RunState& run;
        const ILocale& locale;
        IMessageBox& messages;
        std::string programFolder;
        ListModel& lstFiles;
        ListModel& lstDirs;
    };

    explicit FileLists(Services services) : m_s(std::move(services)) {}

    std::string FilesPath() const { return m_s.programFolder + "/lstFiles.dat"; }
    std::string DirsPath() const { return m_s.programFolder + "/lst.dat"; }

    // Start-up: both lists from their files. A list whose file cannot be trusted is refused for
    // the session: its file is never saved over, its buttons change nothing and tell the user why,
    // and the run erases nothing because of it.
    void Load();
    void SaveFiles();
    void SaveDirs();

    // "Add File": the paths the open-file dialog returned (nothing when it was cancelled).
    void AddFiles(bool chosen, const std::vector<std::string>& paths);
    void RemoveSelectedFile();
    void RemoveAllFiles();
    void FileSelectionChanged();
    // "Add Directory": the folder the folder dialog returned (empty when cancelled).
    void AddFolder(const std::string& folder);
    void RemoveSelectedFolder();
    void RemoveAllFolders();
    void FolderSelectionChanged();

    void UpdateListButtons();
    // An entry equal to text without regard to case.
    static bool ListContains(const ListModel& list, const std::string& text, const ILocale& locale);

    const ListButtons& Buttons() const { return m_buttons; }
    std::function<void()> onButtonsChanged;

private:
    void ButtonsChanged();
    bool ConfirmRemoveAll(const std::string& question);
    // A refused list, after telling the user why it does not change.
    bool Unchangeable(const ListModel& list);
    // Only absolute paths are added; any other is logged.
    bool Absolute(const std::string& path);

    Services m_s;
    ListButtons m_buttons;
};

} // namespace nimbrel
