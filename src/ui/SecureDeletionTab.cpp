#include "ui/SecureDeletionTab.h"

#include "core/Probes.h"
#include "ui/OptionDescriptions.h"
#include "ui/PageBuilder.h"
#include "ui/PictureButton.h"
#include "ui/PictureCheckBox.h"

#include <initializer_list>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QRadioButton>
#include <QSignalBlocker>
#include <utility>

namespace nimbrel {
namespace {

constexpr std::array<const char*, 3> kDelLevelCaptions{"Standard Level Security  (1 pass)",
                                                       "High Level Security  (7 passes)",
                                                       "Maximum Level Security (20 passes)"};

} // namespace

SecureDeletionTab::SecureDeletionTab(PageBuilder& build, Program& program, Dialogs dialogs,
                                     std::function<void()> showOptions, QWidget* parent)
    : QWidget(parent), m_fileLists(program.engine.fileLists), m_dialogs(std::move(dialogs)) {
    setObjectName(QStringLiteral("SSTabMain_3"));
    QWidget* page = this;
    QGroupBox* level = PageBuilder::Frame(page, "fraDelLevel", "Deletion Level");
    build.Place(level, 8, 4, 549, 150);
    for (std::size_t i = 0; i < m_optDelLevel.size(); ++i) {
        m_optDelLevel[i] = new QRadioButton(Q(kDelLevelCaptions[i]), level);
        m_optDelLevel[i]->setObjectName(Q(Indexed("optDelLevel", i)));
        build.Place(m_optDelLevel[i], 12, 22 + static_cast<int>(i) * 26, 250, 22);
    }
    build.Place(PageBuilder::Note(level, "lblDelLevelNote",
                                  "This security level will be used for secure eradication of "
                                  "files/histories."),
                270, 20, 270, 40);
    // Overwriting in place reaches only the blocks the file now has.
    build.Place(PageBuilder::Note(level, "lblDelLevelLimits",
                                  "Overwriting cannot reach old copies kept by SSDs, journaling "
                                  "or copy-on-write file systems, or snapshots."),
                270, 64, 270, 48);
    // The wipe of free space goes by the level above; under it, with what it is for.
    m_cmdWipeFreeSpace =
        build.Button(level, "cmdWipeFreeSpace", "Wipe Free Space", 12, 110, 150, 28);
    QLabel* wipeNote = PageBuilder::Note(level, "lblWipeFreeSpaceNote",
                                         "Overwrites the drive's free space, where files deleted "
                                         "earlier may still lie.");
    // Beside the button, on one line or two as the font makes it.
    wipeNote->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    build.Place(wipeNote, 170, 108, 370, 32);

    struct ListFrame {
        const char* frameName;
        const char* title;
        int x;
        const char* list;
        const char* add;
        const char* addCaption;
        const char* remove;
        const char* removeCaption;
        const char* removeAll;
        const char* check;
        const char* checkCaption;
    };
    const std::array<ListFrame, 2> frames{{
        {"fraDirs", "Select Directories to Eradicate", 8, "lstDirs", "cmdAdd", "&Add Directory",
         "cmdRemove", "&Remove ", "cmdRemoveAll", "chkDelDirs",
         "Delete the directory list with every clean"},
        {"fraFiles", "Select Files to Eradicate", 286, "lstFiles", "cmdAddFile", "Add File",
         "cmdRemoveFile", "Remove ", "cmdRemoveAllFiles", "chkDelFiles",
         "Delete the file list with every clean"},
    }};
    FileLists& fileLists = m_fileLists;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const ListFrame& spec = frames[f];
        const bool dirs = f == 0;
        QGroupBox* frame = PageBuilder::Frame(page, spec.frameName, spec.title);
        build.Place(frame, spec.x, 160, 271, 258);
        QListView* list = build.ListView(frame, spec.list, 8, 20, 255, 138);
        PictureButton* add = build.Button(frame, spec.add, spec.addCaption, 8, 164, 122, 26);
        PictureButton* remove =
            build.Button(frame, spec.remove, spec.removeCaption, 136, 164, 122, 26);
        PictureButton* removeAll =
            build.Button(frame, spec.removeAll, "Remove &All", 8, 194, 122, 26);
        PictureCheckBox* check =
            build.CheckBox(frame, spec.check, spec.checkCaption, 8, 226, 255, 22);
        // Taller with the window, the buttons staying under the list.
        build.Anchored(frame, PageBuilder::kGrowDown);
        build.Anchored(list, PageBuilder::kGrowDown);
        for (QWidget* below : std::initializer_list<QWidget*>{add, remove, removeAll, check})
            build.Anchored(below, PageBuilder::kMoveDown);
        if (dirs) {
            build.Bind(list, program.engine.lstDirs,
                       [&fileLists] { fileLists.FolderSelectionChanged(); });
            connect(add, &PictureButton::Click, this, [this] { AddDirectory(); });
            connect(remove, &PictureButton::Click, this,
                    [&fileLists] { fileLists.RemoveSelectedFolder(); });
            connect(removeAll, &PictureButton::Click, this,
                    [&fileLists] { fileLists.RemoveAllFolders(); });
            m_chkDelDirs = check;
            m_cmdRemove = remove;
            m_cmdRemoveAll = removeAll;
        } else {
            build.Bind(list, program.engine.lstFiles,
                       [&fileLists] { fileLists.FileSelectionChanged(); });
            connect(add, &PictureButton::Click, this, [this] { AddFiles(); });
            connect(remove, &PictureButton::Click, this,
                    [&fileLists] { fileLists.RemoveSelectedFile(); });
            connect(removeAll, &PictureButton::Click, this,
                    [&fileLists] { fileLists.RemoveAllFiles(); });
            m_chkDelFiles = check;
            m_cmdRemoveFile = remove;
            m_cmdRemoveAllFiles = removeAll;
        }
    }

    OptionControls& controls = program.ctx.controls;
    OptionsPanel& panel = program.ctx.panel;
    BindTick(
        m_chkDelFiles, controls.chkDelFiles, [&panel] { panel.ApplyFileListBox(); }, showOptions);
    BindTick(
        m_chkDelDirs, controls.chkDelDirs, [&panel] { panel.ApplyFolderListBox(); }, showOptions);
    for (std::size_t i = 0; i < m_optDelLevel.size(); ++i)
        BindOption(
            m_optDelLevel[i], static_cast<int>(i), controls.optDelLevel,
            [&panel, i] { panel.ApplyPassesChoice(static_cast<int>(i)); }, showOptions);
}

void SecureDeletionTab::ShowOptions(const OptionControls& controls) {
    {
        const QSignalBlocker files(m_chkDelFiles);
        const QSignalBlocker dirs(m_chkDelDirs);
        m_chkDelFiles->SetValue(controls.chkDelFiles);
        m_chkDelDirs->SetValue(controls.chkDelDirs);
    }
    const std::array<QSignalBlocker, 3> blockers{QSignalBlocker(m_optDelLevel[0]),
                                                 QSignalBlocker(m_optDelLevel[1]),
                                                 QSignalBlocker(m_optDelLevel[2])};
    ShowOption(m_optDelLevel, controls.optDelLevel);
}

void SecureDeletionTab::ShowListButtons(const ListButtons& buttons) {
    m_cmdRemoveAllFiles->setEnabled(buttons.cmdRemoveAllFiles);
    m_cmdRemoveFile->setEnabled(buttons.cmdRemoveFile);
    m_cmdRemoveAll->setEnabled(buttons.cmdRemoveAll);
    m_cmdRemove->setEnabled(buttons.cmdRemove);
}

void SecureDeletionTab::Describe() {
    for (std::size_t i = 0; i < m_optDelLevel.size(); ++i)
        m_optDelLevel[i]->setToolTip(Q(OptionDescriptions::deletionLevels[i]));
    m_chkDelDirs->setToolTip(Q(OptionDescriptions::delDirs));
    m_chkDelFiles->setToolTip(Q(OptionDescriptions::delFiles));
    m_cmdWipeFreeSpace->setToolTip(Q(OptionDescriptions::wipeFreeSpace));
}

void SecureDeletionTab::AddDirectory() {
    std::string folder = m_dialogs.browseForFolder ? m_dialogs.browseForFolder() : std::string();
    if (!folder.empty())
        folder = AddBackslash(folder);
    m_fileLists.AddFolder(folder);
}

void SecureDeletionTab::AddFiles() {
    const std::vector<std::string> paths =
        m_dialogs.openFiles ? m_dialogs.openFiles() : std::vector<std::string>();
    m_fileLists.AddFiles(!paths.empty(), paths);
}

} // namespace nimbrel
