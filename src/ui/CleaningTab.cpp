#include "ui/CleaningTab.h"

#include "ui/CleaningCaptions.h"
#include "ui/OptionDescriptions.h"
#include "ui/PageBuilder.h"
#include "ui/PictureButton.h"
#include "ui/PictureCheckBox.h"

#include <QLabel>
#include <QSignalBlocker>
#include <utility>

namespace nimbrel {
namespace {

// cleanerBoxes(0..16) in index order.
constexpr std::array<const char*, CleaningOptions::kCleanSettingsCount> kCleanCaptions{
    "Clear Browser History",
    "Clear Cache (IE/NS Temporary Internet Files)",
    "Clear Cookies",
    "Clear Visited URL",
    "Clear Typed URL",
    "Clear Locked Index.dat Files (All)",
    "Clear AutoComplete Forms Data",
    "Clear AutoComplete Passwords",
    "Clear Start Menu > Recent Documents List",
    "Clear Recycle Bin",
    "Clear Windows Clipboard",
    "Clear Email Histories (Outlook / Netscape)",
    "Clear Start Menu > Run History",
    "Clear Start Menu > Find Files/Folders",
    "Clear Windows Temporary Files",
    "Clear AOL Visited URLs",
    "Clear AOL Temporary Internet Files",
};
// Which boxes go under "Browser Settings" (the rest under "Windows Settings"), top to bottom.
constexpr std::array<int, 10> kBrowserBoxes{0, 1, 2, 3, 4, 5, 6, 7, 15, 16};
constexpr std::array<int, 7> kWindowsBoxes{8, 9, 10, 11, 12, 13, 14};

} // namespace

const char* CleanCaption(int index) {
    if (index < 0 || index >= static_cast<int>(kCleanCaptions.size()))
        return nullptr;
    return kCleanCaptions[static_cast<std::size_t>(index)];
}

CleaningTab::CleaningTab(PageBuilder& build, Program& program, std::function<void()> showOptions,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("SSTabMain_1"));
    QWidget* page = this;
    build.Place(PageBuilder::Heading(page, "Browser Settings"), 12, 8, 250, 20);
    build.Place(PageBuilder::Heading(page, "Windows Settings"), 296, 8, 250, 20);
    // Each "Keep..." button is made right after its box, so Tab goes along the rows.
    const std::array<std::pair<const char*, void (KeepTab::*)()>, 3> keep{{
        {"cmdHistoryCust", &KeepTab::ShowKeptHistory},
        {"cmdCookiesCust", &KeepTab::ShowKeptCookies},
        {"cmdURLCust", &KeepTab::ShowKeptTypedUrls},
    }};
    KeepTab& keepTab = program.keepTab;
    std::size_t keepMade = 0;
    const auto hasKeep = [](int index) { return index == 0 || index == 2 || index == 4; };
    auto box = [&](int index, int x, int y, int width) {
        const auto i = static_cast<std::size_t>(index);
        m_cleanerBoxes[i] = build.CheckBox(page, Indexed("chkCleanSettings", i), kCleanCaptions[i],
                                           x, y, width, 22);
        if (hasKeep(index)) {
            const auto& [name, click] = keep[keepMade];
            PictureButton* button = build.Button(page, name, "Keep...", 212, y, 70, 22);
            connect(button, &PictureButton::Click, this,
                    [&keepTab, click = click] { (keepTab.*click)(); });
            m_keepButtons[keepMade++] = button;
        }
    };
    // Room on the right of the three boxes that have a "Keep..." button beside them.
    for (std::size_t k = 0; k < kBrowserBoxes.size(); ++k) {
        const int index = kBrowserBoxes[k];
        box(index, 12, 32 + static_cast<int>(k) * 26, hasKeep(index) ? 196 : 276);
    }
    for (std::size_t k = 0; k < kWindowsBoxes.size(); ++k)
        box(kWindowsBoxes[k], 296, 32 + static_cast<int>(k) * 26, 265);

    auto* selectAll = build.Button(page, "cmdSelectAll", "&Select All", 296, 230, 120, 28);
    auto* deselect = build.Button(page, "cmdDeselect", "&Deselect All", 424, 230, 120, 28);
    OptionsPanel& panel = program.ctx.panel;
    connect(selectAll, &PictureButton::Click, this, [&panel, showOptions] {
        panel.SelectAllCleaners();
        showOptions();
    });
    connect(deselect, &PictureButton::Click, this, [&panel, showOptions] {
        panel.DeselectAllCleaners();
        showOptions();
    });

    OptionControls& controls = program.ctx.controls;
    for (std::size_t i = 0; i < m_cleanerBoxes.size(); ++i)
        BindTick(
            m_cleanerBoxes[i], controls.cleanerBoxes[i],
            [&panel, i] { panel.ApplyCleanerBox(static_cast<int>(i)); }, showOptions);
}

void CleaningTab::ShowOptions(const OptionControls& controls) {
    for (std::size_t i = 0; i < m_cleanerBoxes.size(); ++i) {
        const QSignalBlocker blocker(m_cleanerBoxes[i]);
        m_cleanerBoxes[i]->SetValue(controls.cleanerBoxes[i]);
    }
    for (PictureButton* button : m_keepButtons)
        button->setEnabled(controls.keepButtonsEnabled);
}

void CleaningTab::Describe() {
    for (std::size_t i = 0; i < m_cleanerBoxes.size(); ++i)
        m_cleanerBoxes[i]->setToolTip(Q(OptionDescriptions::cleanSettings[i]));
}

} // namespace nimbrel
