#pragma once

// The "  Secure Deletion" tab: the deletion level, Wipe Free Space, and the lists of folders and
// files to erase with their buttons.

#include "program/Program.h"

#include <array>
#include <functional>
#include <QWidget>
#include <string>
#include <vector>

class QRadioButton;

namespace nimbrel {

class PageBuilder;
class PictureCheckBox;
class PictureButton;

class SecureDeletionTab : public QWidget {
    Q_OBJECT
public:
    // The dialogs of "&Add Directory" and "Add File"; empty when cancelled.
    struct Dialogs {
        std::function<std::string()> browseForFolder;
        std::function<std::vector<std::string>()> openFiles;
    };
    // showOptions: every option control of the window shown as the engine holds them.
    SecureDeletionTab(PageBuilder& build, Program& program, Dialogs dialogs,
                      std::function<void()> showOptions, QWidget* parent);

    PictureButton* WipeButton() const { return m_cmdWipeFreeSpace; }

    // The level and the two ticks as the engine holds them; raises no handler.
    void ShowOptions(const OptionControls& controls);
    // The remove buttons as the lists' selections leave them.
    void ShowListButtons(const ListButtons& buttons);
    // What each level and tick does, as its tooltip.
    void Describe();

private:
    void AddDirectory();
    void AddFiles();

    FileLists& m_fileLists;
    Dialogs m_dialogs;
    std::array<QRadioButton*, 3> m_optDelLevel{};
    PictureCheckBox* m_chkDelDirs = nullptr;
    PictureCheckBox* m_chkDelFiles = nullptr;
    PictureButton* m_cmdRemove = nullptr;
    PictureButton* m_cmdRemoveAll = nullptr;
    PictureButton* m_cmdRemoveFile = nullptr;
    PictureButton* m_cmdRemoveAllFiles = nullptr;
    PictureButton* m_cmdWipeFreeSpace = nullptr;
};

} // namespace nimbrel
