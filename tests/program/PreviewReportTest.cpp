// A preview's report: each item knows the step that met it, each step its share of the summary,
// and the shares add up to the summary row the run writes.

#include "program/PreviewReport.h"

#include "core/CoreWorld.h"

#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

struct ReportWorld : CoreWorld {
    ReportWorld() {
        ledger.Follow([this] { return PreviewPlace{ctx.run.step, ctx.run.cleaner}; });
        ctx.cleaning.onCallEnded = [this] { tally.CallEnded(); };
    }
    PreviewReport Run() {
        std::vector<TaskRow> rows;
        ctx.taskLog.onAppended = [&rows](const TaskRow& row) { rows.push_back(row); };
        EXPECT_TRUE(ctx.cleaning.DoCleaning());
        return PreviewReport::Make(ledger.Items(), rows, tally.ByStep());
    }
    PreviewLedger ledger;
    PreviewTally tally{ctx.run};
};

TEST(PreviewReport, ItemsGoUnderTheStepAndKindThatMetThemAndTheSharesMakeTheSummary) {
    ReportWorld w;
    // Step 7 erases two files and a cache entry; step 9 counts a key and lists nothing (the
    // typed URLs were already gone); step 20 a listed file. Step 1 finds nothing at all.
    w.ctx.cleaning.cleaners.ieCache = [&w] {
        w.ledger.Add(PreviewKind::CacheEntry, "http://a.example/");
        w.ledger.Add(PreviewKind::File, "/c/a[1].htm", 1000);
        w.ledger.Add(PreviewKind::File, "/c/b[1].gif", 2500);
        w.ctx.run.bytesFreed += 3500;
        w.ctx.run.filesDeleted += 2;
    };
    w.ctx.cleaning.cleaners.typedUrls = [&w] { w.ctx.run.registryKeysRemoved += 1; };
    w.ctx.cleaning.cleaners.fileList = [&w] {
        w.ledger.Add(PreviewKind::File, "/c/letter.doc", 10);
        w.ctx.run.bytesFreed += 10;
        w.ctx.run.filesDeleted += 1;
    };
    w.ctx.cleaning.cleaners.runHistory = [] {};
    const PreviewReport report = w.Run();

    ASSERT_EQ(report.items.size(), 4u);
    EXPECT_EQ(report.items[0].place.step, 7);
    EXPECT_STREQ(report.items[0].place.cleaner, "ClearNetCache");
    EXPECT_EQ(report.items[3].place.step, 20);
    EXPECT_STREQ(report.items[3].place.cleaner, "EradicateFiles");

    ASSERT_EQ(report.groups.size(), 3u);
    EXPECT_EQ(report.groups[0].step, 7);
    EXPECT_EQ(report.groups[0].itemCount, 3u);
    ASSERT_EQ(report.groups[0].kinds.size(), 2u);
    EXPECT_EQ(report.groups[0].kinds[0].kind, PreviewKind::File); // in the kinds' order
    EXPECT_EQ(report.groups[0].kinds[0].bytes, 3500u);
    EXPECT_EQ(report.groups[0].kinds[0].items, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(report.groups[0].kinds[1].kind, PreviewKind::CacheEntry);
    EXPECT_EQ(report.groups[0].figures, (PreviewFigures{3500, 2, 0}));
    EXPECT_EQ(report.groups[1].step, 9);
    EXPECT_TRUE(report.groups[1].kinds.empty());
    EXPECT_EQ(report.groups[1].figures, (PreviewFigures{0, 0, 1}));
    EXPECT_EQ(report.groups[2].figures, (PreviewFigures{10, 1, 0}));

    EXPECT_EQ(report.total, (PreviewFigures{3510, 3, 1}));
    EXPECT_EQ(report.SummaryRow(),
              "Finished! Space saved: 3.4 KB; Files deleted: 3; Registry keys removed: 1; Time "
              "taken: 0:0:0");
}

TEST(PreviewReport, WhatIsMetBeforeTheStepsHasAGroupOfItsOwn) {
    ReportWorld w;
    w.ledger.Add(PreviewKind::File, "/p/.lstFiles.dat.save-1", 7); // start-up's leftovers
    const PreviewReport report = w.Run();
    ASSERT_EQ(report.groups.size(), 1u);
    EXPECT_EQ(report.groups[0].step, 0);
    EXPECT_EQ(report.items[0].place.cleaner, nullptr);
    EXPECT_EQ(report.total, PreviewFigures{});
}

} // namespace
} // namespace nimbrel::test
