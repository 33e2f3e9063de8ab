#include "CoreWorld.h"
#include "core/StampCache.h"
#include "core/TaskLog.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLocale.h"

#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

TEST(DiagnosticLog, RecordForms) {
    CoreWorld w;
    w.clock.Set(2006, 3, 6, 15, 4, 5);
    w.ctx.log.Trace("Loading values");
    w.ctx.log.SetProcedure("DeleteFile");
    w.ctx.log.Write(53, "File not found", 120);
    w.ctx.log.Write(53, "File not found", 0);
    w.ctx.log.Write(53, "File not found", -1);
    w.ctx.log.Trace("ends a line\r\n");
    EXPECT_EQ(
        w.ErrorLog(),
        "3/6/2006 3:04:05 PM\tLoading values\r\n"
        "3/6/2006 3:04:05 PM\tError: 53 - File not found occured in DeleteFile on line 120\r\n"
        "3/6/2006 3:04:05 PM\tError: 53 - File not found occured in DeleteFile\r\n"
        "3/6/2006 3:04:05 PM\tError: 53 - File not found occured in DeleteFile\r\n"
        "3/6/2006 3:04:05 PM\tends a line\r\n\r\n");
    EXPECT_EQ(w.files.appendCalls, 5) << "one append per record";
}

TEST(DiagnosticLog, ErrorsNameTheMostRecentProcedure) {
    CoreWorld w;
    w.ctx.log.SetProcedure("ClearIEHistory");
    w.ctx.log.SetProcedure("DeleteFile"); // a callee that returned: its name stays
    w.ctx.log.Error(RunError(70, "Permission denied", 3));
    EXPECT_EQ(w.LogBodies()[0], "Error: 70 - Permission denied occured in DeleteFile on line 3");
}

TEST(DiagnosticLog, WriteFailureEndsTheProgramAndSpeaksOnlyWithoutArguments) {
    for (const bool withArguments : {false, true}) {
        FakeFileSystem files;
        FakeClock clock;
        FakeLocale locale;
        ScriptedMessageBox messages;
        RunControls controls;
        // Starts busy, so that the later check can tell a restored pointer from one never touched.
        controls.busyPointer = true;
        int ended = 0;
        files.failWrites = true;
        DiagnosticLog log(
            files, clock, locale, "/ro/error.log",
            LogWriteFailurePolicy(withArguments, messages, controls, [&] { ++ended; }));
        log.Trace("--------------------Started Loading--------------------");
        EXPECT_EQ(ended, 1);
        EXPECT_FALSE(controls.busyPointer) << "the default pointer is restored";
        if (withArguments) {
            EXPECT_TRUE(messages.shown.empty());
        } else {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, "70 Permission denied");
            EXPECT_EQ(messages.shown[0].title, "Nimbrel");
            EXPECT_EQ(messages.shown[0].buttons, MessageButtons::Ok);
        }
    }
}

TEST(TaskLog, RowsAreAppendedInOrderAndClearedTogether) {
    TaskLog log;
    std::vector<TaskRow> seen;
    int cleared = 0;
    log.onAppended = [&](const TaskRow& row) { seen.push_back(row); };
    log.onCleared = [&] { ++cleared; };
    log.AddLogRow("Run History Cleared ", "stamp");
    log.AddLogRow("Index.dat ", "");
    EXPECT_EQ(log.Rows(),
              (std::vector<TaskRow>{{"Run History Cleared ", "stamp"}, {"Index.dat ", ""}}));
    EXPECT_EQ(seen, log.Rows());
    log.Clear();
    EXPECT_EQ(log.RowCount(), 0u);
    EXPECT_EQ(cleared, 1);
}

TEST(TaskLog, AddLogRowNeverFails) {
    TaskLog log;
    log.onAppended = [](const TaskRow&) { throw std::runtime_error("the view is gone"); };
    // The callback's exception must stay inside the log, and the second call shows that it still
    // takes rows after the first throw.
    EXPECT_NO_THROW(log.AddLogRow("a", "b"));
    EXPECT_NO_THROW(log.AddLogRow("c", "d"));
}

// A locale that counts how often a date is made.
class CountingLocale : public FakeLocale {
public:
    std::string LongDate(const LocalDateTime& t) const override {
        ++dates;
        return FakeLocale::LongDate(t);
    }
    std::string GeneralDate(const LocalDateTime& t) const override {
        ++dates;
        return FakeLocale::GeneralDate(t);
    }
    mutable int dates = 0;
};

// A stamp is made once per second of the clock and reused for everything in that second; it reads
// as the stamp made afresh would, and follows the clock wherever it moves (SetLocalTime too).
TEST(StampCache, MadeOncePerSecondAndAlwaysTheStampOfNow) {
    for (const StampCache::Form form : {StampCache::Form::Status, StampCache::Form::General}) {
        FakeClock clock;
        CountingLocale locale;
        clock.Set(2006, 3, 6, 15, 4, 5);
        StampCache stamps(clock, locale, form);
        const auto fresh = [&] {
            FakeLocale plain;
            return form == StampCache::Form::Status ? StatusStamp(clock, plain)
                                                    : plain.GeneralDate(clock.Now());
        };
        for (int row = 0; row < 1000; ++row)
            ASSERT_EQ(stamps.Now(), fresh());
        EXPECT_EQ(locale.dates, 1) << "a thousand rows in one second";
        clock.Advance(1);
        EXPECT_EQ(stamps.Now(), fresh());
        EXPECT_EQ(locale.dates, 2);
        clock.SetLocalTime(LocalDateTime{1999, 12, 31, 23, 59, 59});
        EXPECT_EQ(stamps.Now(), fresh()) << "a clock set back";
        EXPECT_NE(stamps.Now().find(form == StampCache::Form::Status ? "1999" : "99"),
                  std::string::npos);
    }
}

// error.log's records of one second share their date, and the next second's records have theirs.
TEST(DiagnosticLog, RecordsFollowTheClockFromSecondToSecond) {
    CoreWorld w;
    w.clock.Set(2006, 3, 6, 15, 4, 5);
    w.ctx.log.Trace("a");
    w.ctx.log.Trace("b");
    w.clock.Advance(1);
    w.ctx.log.Trace("c");
    EXPECT_EQ(w.ErrorLog(), "3/6/2006 3:04:05 PM\ta\r\n3/6/2006 3:04:05 PM\tb\r\n"
                            "3/6/2006 3:04:06 PM\tc\r\n");
}

TEST(TaskLog, StatusStampIsLongDateAtLongTime) {
    FakeClock clock;
    FakeLocale locale;
    clock.Set(2006, 3, 6, 15, 4, 5);
    EXPECT_EQ(StatusStamp(clock, locale), "Monday, March 06, 2006 @ 3:04:05 PM");
}

} // namespace
} // namespace nimbrel::test
