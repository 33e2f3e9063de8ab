// The preview dialog on its own: the captions its groups go by, what a group row and an item row
// show, the totals, and a preview of ten thousand items opened and filtered as a list of ten.

#include "ui/PreviewDialog.h"

#include "ui/PreviewModel.h"
#include "UiApplication.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTreeView>

namespace nimbrel::test {
namespace {

TEST(PreviewDialog, EachStepGoesByTheCaptionTheUserTicksItBy) {
    UiApplication();
    const std::vector<std::pair<int, const char*>> cases{
        {1, "Clear Start Menu > Run History"},
        {2, "Clear Start Menu > Find Files/Folders"},
        {3, "Clear Browser History"},
        {6, "Clear Cookies"},
        {7, "Clear Cache (IE/NS Temporary Internet Files)"},
        {10, "Clear Email Histories (Outlook / Netscape)"},
        {11, "Clear Windows Clipboard"},
        {12, "Folders in the list"},
        {13, "Clear Recycle Bin"},
        {14, "Clear Start Menu > Recent Documents List"},
        {17, "Clear AOL Temporary Internet Files"},
        {18, "Plugins"},
        {19, "Clear Locked Index.dat Files (All)"},
        {20, "Files in the list"},
        {0, "Before the cleaning"},
    };
    for (const auto& [step, caption] : cases)
        EXPECT_EQ(PreviewStepCaption(step).toStdString(), caption) << step;
}

// Ten thousand items: a model row per item, no widget per item, opened and filtered whole.
TEST(PreviewDialog, TenThousandItemsOpenGroupedAndFilter) {
    UiApplication();
    std::vector<PreviewItem> items;
    for (int i = 0; i < 10000; ++i) {
        const int step = i % 2 == 0 ? 7 : 20;
        const char* cleaner = step == 7 ? "ClearNetCache" : "EradicateFiles";
        if (i % 10 == 0)
            items.push_back({PreviewKind::CacheEntry,
                             "http://site" + std::to_string(i) + ".example/",
                             std::nullopt,
                             {step, cleaner}});
        else
            items.push_back({PreviewKind::File,
                             "/m/drive_c/f" + std::to_string(i) + ".tmp",
                             std::uint64_t(100),
                             {step, cleaner}});
    }
    std::map<int, PreviewFigures> byStep{
        {7, {450000, 4500, 0}}, {20, {450000, 4500, 0}}, {9, {0, 0, 1}}};
    PreviewReport report = PreviewReport::Make(
        std::move(items),
        {{"Finished! Space saved: 878.9 KB; Files deleted: 9000; Registry keys removed: 1; Time "
          "taken: 0:0:0",
          ""}},
        byStep);

    PreviewDialog dialog(std::move(report), ".");
    const QAbstractItemModel& model = *dialog.Tree()->model();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(0, 0).data().toString().toStdString(),
              "Clear Cache (IE/NS Temporary Internet Files)  (5000)");
    EXPECT_EQ(model.index(1, 0).data().toString().toStdString(), "Clear Typed URL  (0)");
    EXPECT_EQ(model.index(2, 0).data().toString().toStdString(), "Files in the list  (5000)");
    // A step's row carries its share of the summary; a kind's its count and sizes.
    EXPECT_EQ(model.index(0, PreviewModel::kSize).data().toString().toStdString(), "439.5 KB");
    EXPECT_EQ(model.index(0, PreviewModel::kFiles).data().toString().toStdString(), "4500");
    EXPECT_EQ(model.index(1, PreviewModel::kKeys).data().toString().toStdString(), "1");
    const QModelIndex cache = model.index(0, 0);
    ASSERT_EQ(model.rowCount(cache), 2);
    EXPECT_EQ(model.index(0, 0, cache).data().toString().toStdString(), "Files  (4000)");
    EXPECT_EQ(model.index(0, PreviewModel::kSize, cache).data().toString().toStdString(),
              "390.6 KB");
    EXPECT_EQ(model.index(1, 0, cache).data().toString().toStdString(), "Cache entries  (1000)");
    EXPECT_EQ(model.rowCount(model.index(0, 0, cache)), 4000);
    const QModelIndex first = model.index(0, 0, model.index(0, 0, cache));
    EXPECT_EQ(first.data().toString().toStdString(), "/m/drive_c/f2.tmp");
    EXPECT_EQ(first.siblingAtColumn(PreviewModel::kSize).data().toString().toStdString(),
              "100 Bytes");
    EXPECT_EQ(dialog.ShownItems(), 10000u);

    EXPECT_EQ(dialog.TotalText().toStdString(),
              "Space saved: 878.9 KB; Files deleted: 9000; Registry keys removed: 1");
    EXPECT_NE(dialog.findChild<QLabel*>("PreviewTotal")->text().indexOf("(10000 items)"), -1);

    dialog.findChild<QLineEdit*>("PreviewFilter")->setText("F7777.TMP");
    EXPECT_EQ(dialog.ShownItems(), 1u);
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex files = model.index(0, 0, model.index(0, 0));
    ASSERT_EQ(model.rowCount(files), 1);
    EXPECT_EQ(model.index(0, 0, files).data().toString().toStdString(), "/m/drive_c/f7777.tmp");
    EXPECT_TRUE(dialog.Tree()->isExpanded(files)) << "a match shows";
    // A group's caption is no match of its own: "Files" finds no item here.
    dialog.SetFilter("Files in");
    EXPECT_EQ(dialog.ShownItems(), 0u);
    EXPECT_EQ(model.rowCount(), 0);
    dialog.SetFilter("");
    EXPECT_EQ(dialog.ShownItems(), 10000u);
    EXPECT_EQ(model.rowCount(), 3);

    // Sorting by size keeps the groups and sorts inside them; the run's order comes back.
    dialog.Tree()->sortByColumn(PreviewModel::kSize, Qt::DescendingOrder);
    EXPECT_EQ(model.index(0, 0).data().toString().toStdString().substr(0, 11), "Clear Cache");
}

} // namespace
} // namespace nimbrel::test
