#include "ui/KeepListsTab.h"

#include "ui/PageBuilder.h"
#include "ui/PictureButton.h"

#include <array>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QTabWidget>

namespace nimbrel {
namespace {

struct KeepPageLayout {
    const char* tab;
    const char* frameName;
    const char* frame;
    const char* note;
    const char* currentCaption;
    const char* currentName;
    ListModel KeepLists::*current;
    void (KeepTab::*currentDblClick)();
    const char* keptName;
    ListModel KeepLists::*kept;
    void (KeepTab::*keptDblClick)();
    struct Command {
        const char* name;
        const char* caption;
        void (KeepTab::*click)();
    };
    std::array<Command, 5> commands; // a null name ends the row
};

// SSTabMore's pages in their order: Cookies, Typed URLs, IE History.
const std::array<KeepPageLayout, 3>& KeepPages() {
    static const std::array<KeepPageLayout, 3> pages{{
        {"Cookies",
         "fraCookies",
         "Cookies Keeper",
         "Use this screen to add cookies to the keep list. The cookies in this list will not be "
         "eliminated.",
         "Current Cookies",
         "lstCookies",
         &KeepLists::lstCookies,
         &KeepTab::CookiesDoubleClicked,
         "lstSafeList",
         &KeepLists::lstSafeList,
         &KeepTab::KeptCookiesDoubleClicked,
         {{{"cmdAddtoSafe", "&Add", &KeepTab::KeepCookie},
           {"cmdAddAll", "Add  &All", &KeepTab::KeepAllCookies},
           {"cmdRemoveCookie", "&Remove", &KeepTab::UnkeepCookie},
           {"cmdRemoveAllCookies", "Re&move All", &KeepTab::UnkeepAllCookies},
           {"cmdRefreshCookies", "Refresh", &KeepTab::RefreshCookies}}}},
        {"Typed URLs",
         "fraTypedURLs",
         "URLs Keeper",
         "Use this screen to add typed URLs to the keep list. The URLs in this list will not be "
         "eliminated.",
         "Current URLs",
         "lstTypedURLs",
         &KeepLists::lstTypedURLs,
         &KeepTab::TypedUrlsDoubleClicked,
         "lstSafeTypedURLs",
         &KeepLists::lstSafeTypedURLs,
         &KeepTab::KeptTypedUrlsDoubleClicked,
         {{{"cmdtURLadd", "&Add", &KeepTab::KeepTypedUrl},
           {"cmdtURLaddall", "Add  &All", &KeepTab::KeepAllTypedUrls},
           {"cmdtURLremove", "&Remove", &KeepTab::UnkeepTypedUrl},
           {"cmdtURLremoveall", "Re&move All", &KeepTab::UnkeepAllTypedUrls},
           {nullptr, nullptr, nullptr}}}},
        {"IE History",
         "fraHistory",
         "IE History Keeper",
         "Use this screen to add IE History items to the Keep List. The items in this list will "
         "not be eliminated.",
         "Current History Items",
         "lstHistory",
         &KeepLists::lstHistory,
         &KeepTab::HistoryDoubleClicked,
         "lstSafeHistory",
         &KeepLists::lstSafeHistory,
         &KeepTab::KeptHistoryDoubleClicked,
         {{{"cmdAddUrl", "&Add", &KeepTab::KeepHistoryUrl},
           {"cmdAddUrlAll", "Add  &All", &KeepTab::KeepAllHistory},
           {"cmdRemoveUrl", "&Remove", &KeepTab::UnkeepHistoryUrl},
           {"cmdRemoveUrlAll", "Re&move All", &KeepTab::UnkeepAllHistory},
           {nullptr, nullptr, nullptr}}}},
    }};
    return pages;
}

} // namespace

KeepListsTab::KeepListsTab(PageBuilder& build, Program& program, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("SSTabMain_2"));
    m_SSTabMore = new QTabWidget(this);
    m_SSTabMore->setObjectName(QStringLiteral("SSTabMore"));
    build.Place(m_SSTabMore, 6, 6, 555, 408);
    build.Anchored(m_SSTabMore, PageBuilder::kGrowRight | PageBuilder::kGrowDown);
    for (int i = 0; i < static_cast<int>(KeepPages().size()); ++i) {
        auto* inner = new QWidget;
        inner->setObjectName(Q(Indexed("SSTabMore", static_cast<std::size_t>(i))));
        m_SSTabMore->addTab(inner, Q(KeepPages()[static_cast<std::size_t>(i)].tab));
        BuildPage(build, program, inner, i);
    }
}

void KeepListsTab::SelectPage(int index) {
    m_SSTabMore->setCurrentIndex(index);
}

void KeepListsTab::BuildPage(PageBuilder& build, Program& program, QWidget* page, int index) {
    const KeepPageLayout& layout = KeepPages()[static_cast<std::size_t>(index)];
    KeepLists& lists = program.engine.keepLists;
    KeepTab& keepTab = program.keepTab;

    QGroupBox* frame = PageBuilder::Frame(page, layout.frameName, layout.frame);
    build.Place(frame, 6, 6, 537, 362);
    build.Anchored(frame, PageBuilder::kGrowRight | PageBuilder::kGrowDown);
    build.Place(
        PageBuilder::Note(frame, (std::string("lbl") + layout.frameName).c_str(), layout.note), 12,
        22, 513, 34);
    auto* currentCaption = new QLabel(Q(layout.currentCaption), frame);
    currentCaption->setObjectName(Q(std::string("lbl") + layout.currentName));
    build.Place(currentCaption, 12, 60, 200, 18);
    auto* keptCaption = new QLabel(Q("Keep List"), frame);
    keptCaption->setObjectName(Q(std::string("lbl") + layout.keptName));
    build.Place(keptCaption, 326, 60, 200, 18);

    QListView* current = build.ListView(frame, layout.currentName, 12, 80, 200, 270);
    QListView* kept = build.ListView(frame, layout.keptName, 326, 80, 200, 270);
    // Taller with the window: more of each list in sight.
    build.Anchored(current, PageBuilder::kGrowDown);
    build.Anchored(kept, PageBuilder::kGrowDown);
    build.Bind(current, lists.*layout.current, nullptr);
    build.Bind(kept, lists.*layout.kept, nullptr);
    connect(current, &QAbstractItemView::doubleClicked, this,
            [&keepTab, click = layout.currentDblClick] { (keepTab.*click)(); });
    connect(kept, &QAbstractItemView::doubleClicked, this,
            [&keepTab, click = layout.keptDblClick] { (keepTab.*click)(); });

    int y = 110;
    for (const auto& command : layout.commands) {
        if (command.name == nullptr)
            break;
        PictureButton* button = build.Button(frame, command.name, command.caption, 224, y, 90, 28);
        connect(button, &PictureButton::Click, this,
                [&keepTab, click = command.click] { (keepTab.*click)(); });
        y += 36;
    }
}

} // namespace nimbrel
