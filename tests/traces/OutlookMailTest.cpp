#include "traces/OutlookMail.h"

#include "core/CoreWorld.h"
#include "platform/linux/NoOutlook.h"

#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

using Call = FakeOutlook::Call;
using automation::ErrorNumber;

// ErrorNumber gives the signed form of the code: 0x80004005 is 2147500037, and taking off
// 4294967296 gives -2147467259, the number the expected log bodies spell out.
constexpr long kUnspecified = ErrorNumber(0x80004005u); // E_FAIL
constexpr long kCallRejected = ErrorNumber(0x80010001u);

// The base is constructed before the member, so the services handed to mail already exist, and
// they outlive it on destruction.
struct OutlookWorld : CoreWorld {
    OutlookMail mail{OutlookMail::Services{outlook, ctx.run, ctx.taskLog, ctx.log, clock, locale}};
    // Called after the run to build the expected status from the same clock and locale, so it
    // matches only while that clock reads the same as it did during the run.
    std::string Stamp() { return StatusStamp(clock, locale); }
};

struct Fault {
    Call call;
    long number;
    // Otherwise calls count from 1: with five items and a fault on Remove number 3, two are
    // removed and three stay.
    int nth; // 0: every call
};

constexpr const char* kMail = "Mail History(MS Outlook) ";
constexpr const char* kCleared = "Mail History(MS Outlook) Cleared";
// Heads the row when an error ends the run and is logged. Runs that stop short without an error
// record keep kMail, so the two prefixes must stay distinct.
constexpr const char* kFailed = "Mail History(Outlook) ";
// Placeholder for the status, since the table is built before any world, and so any clock, exists.
// The loop swaps in the real stamp.
constexpr const char* kStamp = "<the time stamp>";

TEST(OutlookMail, EachKindOfOutlookAndFolderGivesItsRow) {
    // Members a case leaves out keep these defaults, so a case with empty braces means no Outlook
    // at all and no faults.
    struct Given {
        bool running = false;
        bool installed = false;
        std::int64_t items = 0;
        std::int64_t stuck = 0; // items that will not go
        std::vector<Fault> faults = {};
    };
    struct Expected {
        TaskRow row;
        std::int64_t left = 0;
        // Checked against both the number of starts and the number of Quit calls, so a Quit that
        // fails still counts as told to quit.
        bool started = false; // a new Outlook was made, and told to quit
        // Kept apart from started because a failed Quit leaves a started Outlook running.
        bool runningAfter = false;
        // Null means that the opening "Started" record must be the only one in the log.
        const char* logged = nullptr; // the error record's body
    };
    // Removal makes as many turns as the first count gave, and a recount then picks the row. With
    // three items and the second removal passed over, three turns remove two, the recount finds
    // one, and the row says "Terminated". The stamp on an empty folder whose first count was
    // passed over comes the same way: "No Deleted mails" needs a first count of zero.
    const struct {
        const char* name;
        Given given;
        Expected expected;
    } cases[] = {
        {"already running: used and left running",
         {.running = true, .installed = true, .items = 5},
         {.row = {kCleared, kStamp}, .left = 0, .runningAfter = true}},
        {"not running: started, emptied, ended",
         {.installed = true, .items = 5},
         {.row = {kCleared, kStamp}, .left = 0, .started = true}},
        {"empty folder",
         {.running = true, .installed = true},
         {.row = {kCleared, "No Deleted mails"}, .left = 0, .runningAfter = true}},
        {"empty folder of a started Outlook",
         {.installed = true},
         {.row = {kCleared, "No Deleted mails"}, .left = 0, .started = true}},
        {"none reachable or creatable", {}, {.row = {kMail, "Not installed"}, .left = 0}},
        {"reaching fails otherwise: none is started",
         {.installed = true, .items = 5, .faults = {{Call::GetRunning, kCallRejected, 0}}},
         {.row = {kMail, "Not installed"}, .left = 5}},
        {"starting fails otherwise",
         {.installed = true, .items = 5, .faults = {{Call::Create, kUnspecified, 0}}},
         {.row = {kMail, "Not installed"}, .left = 5}},
        {"items that will not go",
         {.running = true, .installed = true, .items = 4, .stuck = 2},
         {.row = {kMail, "Terminated"}, .left = 2, .runningAfter = true}},
        // A removal that fails with the passed-over error still counts as one turn.
        {"a removal passed over",
         {.running = true,
          .installed = true,
          .items = 3,
          .faults = {{Call::Remove, OutlookMail::kPassedOver, 2}}},
         {.row = {kMail, "Terminated"}, .left = 1, .runningAfter = true}},
        {"every removal passed over",
         {.installed = true, .items = 3, .faults = {{Call::Remove, OutlookMail::kPassedOver, 0}}},
         {.row = {kMail, "Terminated"}, .left = 3, .started = true}},
        // A count passed over leaves nothing counted, so nothing is removed, and no row may call
        // the folder empty.
        {"the count passed over",
         {.running = true,
          .installed = true,
          .items = 3,
          .faults = {{Call::Count, OutlookMail::kPassedOver, 1}}},
         {.row = {kMail, "Terminated"}, .left = 3, .runningAfter = true}},
        {"the count passed over on an empty folder",
         {.running = true,
          .installed = true,
          .faults = {{Call::Count, OutlookMail::kPassedOver, 1}}},
         {.row = {kCleared, kStamp}, .left = 0, .runningAfter = true}},
        // A recount passed over does not prove the folder empty.
        {"the recount passed over",
         {.running = true,
          .installed = true,
          .items = 3,
          .faults = {{Call::Count, OutlookMail::kPassedOver, 2}}},
         {.row = {kMail, "Terminated"}, .left = 0, .runningAfter = true}},
        // A namespace passed over is missing when the folder is asked of it.
        {"the namespace passed over",
         {.installed = true,
          .items = 3,
          .faults = {{Call::GetNamespace, OutlookMail::kPassedOver, 0}}},
         {.row = {kFailed, "Terminated"},
          .left = 3,
          .started = true,
          .logged = "Error: 91 - Object variable or With block variable not set occured in "
                    "ClearEmailHistory"}},
        {"another error while removing",
         {.installed = true, .items = 5, .faults = {{Call::Remove, kUnspecified, 3}}},
         {.row = {kFailed, "Terminated"},
          .left = 3,
          .started = true,
          .logged = "Error: -2147467259 - Injected failure occured in ClearEmailHistory"}},
        {"another error getting the folder",
         {.running = true,
          .installed = true,
          .items = 5,
          .faults = {{Call::GetDefaultFolder, kCallRejected, 0}}},
         {.row = {kFailed, "Terminated"},
          .left = 5,
          .runningAfter = true,
          .logged = "Error: -2147418111 - Injected failure occured in ClearEmailHistory"}},
        {"another error counting",
         {.running = true,
          .installed = true,
          .items = 5,
          .faults = {{Call::Count, kUnspecified, 1}}},
         {.row = {kFailed, "Terminated"},
          .left = 5,
          .runningAfter = true,
          .logged = "Error: -2147467259 - Injected failure occured in ClearEmailHistory"}},
        // The clean-up's errors are ignored.
        {"a started Outlook that will not quit",
         {.installed = true, .items = 2, .faults = {{Call::Quit, kUnspecified, 0}}},
         {.row = {kCleared, kStamp}, .left = 0, .started = true, .runningAfter = true}},
    };
    for (const auto& c : cases) {
        OutlookWorld w;
        w.outlook.running = c.given.running;
        w.outlook.installed = c.given.installed;
        w.outlook.deletedItems = c.given.items;
        w.outlook.stuckItems = c.given.stuck;
        // Faults go in before the call, since they are matched against calls counted from the
        // start of the run.
        for (const Fault& fault : c.given.faults)
            w.outlook.Fail(fault.call, fault.number, fault.nth);

        // True even for the failing cases: the result does not tell success from failure, the row
        // does.
        EXPECT_TRUE(w.mail.ClearEmailHistory()) << c.name;

        TaskRow row = c.expected.row;
        if (row.status == kStamp)
            row.status = w.Stamp();
        // Compares the whole list, so a second row, or a missing one, fails as well.
        EXPECT_EQ(w.ctx.taskLog.Rows(), std::vector<TaskRow>{row}) << c.name;
        EXPECT_EQ(w.outlook.deletedItems, c.expected.left) << c.name;
        EXPECT_EQ(w.outlook.starts, c.expected.started ? 1 : 0) << c.name;
        EXPECT_EQ(w.outlook.Calls(Call::Quit), c.expected.started ? 1 : 0) << c.name;
        EXPECT_EQ(w.outlook.running, c.expected.runningAfter) << c.name;
        // Holds on the error paths too, where the run ends with some objects already obtained.
        EXPECT_EQ(w.outlook.liveObjects, 0) << c.name << ": every object released";
        std::vector<std::string> bodies{"Started ClearEmailHistory"};
        if (c.expected.logged)
            bodies.emplace_back(c.expected.logged);
        EXPECT_EQ(w.LogBodies(), bodies) << c.name;
    }
}

// Quit has to come before the application's release, because it is called on that object. The
// lists are compared whole, so an extra or reordered event fails.
TEST(OutlookMail, ObjectsAreReleasedInnermostFirstAndOnlyAStartedOutlookIsEnded) {
    const struct {
        bool running;
        std::vector<std::string> events;
    } cases[] = {
        {true, {"release items", "release folder", "release namespace", "release application"}},
        {false,
         {"release items", "release folder", "release namespace", "Quit", "release application"}},
    };
    for (const auto& c : cases) {
        OutlookWorld w;
        w.outlook.running = c.running;
        w.outlook.installed = true;
        w.outlook.deletedItems = 2;
        w.mail.ClearEmailHistory();
        EXPECT_EQ(w.outlook.events, c.events) << c.running;
    }
}

// Stop is pressed while Outlook removes the third mail: the rest stay.
TEST(OutlookMail, AbortDuringRemovalLeavesTheRest) {
    for (const bool running : {true, false}) {
        OutlookWorld w;
        w.outlook.running = running;
        w.outlook.installed = true;
        w.outlook.deletedItems = 10;
        int removed = 0;
        // The hook sets the flag in the middle of a removal. That third removal still completes
        // and the flag is seen before a fourth: 10 - 3 = 7 mails stay.
        w.outlook.onRemove = [&] {
            if (++removed == 3)
                w.ctx.run.abort = true;
        };

        // An abort partway still returns true and writes a row, unlike one already set on entry.
        EXPECT_TRUE(w.mail.ClearEmailHistory());

        EXPECT_EQ(w.ctx.taskLog.Rows(), (std::vector<TaskRow>{{kMail, "**Aborted** "}}));
        EXPECT_EQ(w.outlook.deletedItems, 7) << running;
        EXPECT_EQ(w.outlook.Calls(Call::Remove), 3) << running;
        // Aborting does not skip the clean-up: an Outlook the run started is still told to quit.
        EXPECT_EQ(w.outlook.Calls(Call::Quit), running ? 0 : 1) << running;
        EXPECT_EQ(w.outlook.liveObjects, 0) << running;
    }
}

// The start record is written before the flag is looked at, so the log has one entry while the
// task log stays empty and Outlook is never asked for.
TEST(OutlookMail, AbortSetOnEntryLeavesOutlookAlone) {
    OutlookWorld w;
    w.outlook.running = true;
    w.outlook.deletedItems = 4;
    w.ctx.run.abort = true;

    EXPECT_FALSE(w.mail.ClearEmailHistory());

    EXPECT_TRUE(w.ctx.taskLog.Rows().empty());
    EXPECT_EQ(w.outlook.Calls(Call::GetRunning), 0);
    EXPECT_EQ(w.outlook.deletedItems, 4);
    EXPECT_EQ(w.LogBodies(), std::vector<std::string>{"Started ClearEmailHistory"});
}

// A count past a 16-bit integer's reach empties the whole folder.
TEST(OutlookMail, FoldersOfMoreThan32767MailsAreEmptied) {
    // 32767 is the largest signed 16-bit value and 32768 the first past it. 70000 also exceeds the
    // unsigned range, where it would wrap to 70000 - 65536 = 4464 and leave most mails behind.
    for (const std::int64_t items : {32767, 32768, 40000, 70000}) {
        OutlookWorld w;
        w.outlook.installed = true;
        w.outlook.deletedItems = items;

        EXPECT_TRUE(w.mail.ClearEmailHistory());

        EXPECT_EQ(w.outlook.deletedItems, 0) << items;
        EXPECT_EQ(w.outlook.Calls(Call::Remove), items);
        EXPECT_EQ(w.ctx.taskLog.Rows(), (std::vector<TaskRow>{{kCleared, w.Stamp()}})) << items;
        EXPECT_EQ(w.LogBodies(), std::vector<std::string>{"Started ClearEmailHistory"}) << items;
    }
}

TEST(OutlookMail, OnLinuxNoOutlookIsInstalled) {
    NoOutlook none;
    // Both ways of getting an Outlook must throw the same error number. The list compiles only
    // while the two methods share one signature.
    for (auto reach : {&IOutlook::GetRunning, &IOutlook::Create}) {
        try {
            (none.*reach)();
            ADD_FAILURE() << "an Outlook was had";
        } catch (const AutomationError& error) {
            EXPECT_EQ(error.number, automation::kCannotCreateObject);
        }
    }

    OutlookWorld w;
    // Built by hand on the world's services with the Linux class in place of the fake. The error
    // it throws is taken as absence: it gives a "Not installed" row and no error record.
    OutlookMail mail{
        OutlookMail::Services{none, w.ctx.run, w.ctx.taskLog, w.ctx.log, w.clock, w.locale}};
    EXPECT_TRUE(mail.ClearEmailHistory());
    EXPECT_EQ(w.ctx.taskLog.Rows(), (std::vector<TaskRow>{{kMail, "Not installed"}}));
    EXPECT_EQ(w.LogBodies(), std::vector<std::string>{"Started ClearEmailHistory"});
}

} // namespace
} // namespace nimbrel::test
