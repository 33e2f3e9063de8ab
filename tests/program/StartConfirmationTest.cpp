// The Start button's question before the first run of a session: when it is asked, what it says,
// and the stored "Don't ask again".

#include "program/StartConfirmation.h"

#include "core/CoreWorld.h"

#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

struct AskWorld : CoreWorld {
    AskWorld() { machine.root = "/home/ann/.wine"; }
    StartConfirmation::Ask Answering(bool proceed, bool dontAskAgain) {
        return [=, this](const std::string& caption, const std::string& text) {
            asked.push_back(caption + "|" + text);
            return StartConfirmation::Answer{proceed, dontAskAgain};
        };
    }
    std::vector<std::string> asked;
};

TEST(StartConfirmation, AskedOnTheFirstStartOnlyAndCancelRunsNothing) {
    AskWorld w;
    StartConfirmation confirmation(w.ctx.options, w.machine, w.ctx.settings);
    EXPECT_FALSE(confirmation.Confirm(w.Answering(false, false))); // Cancel
    EXPECT_TRUE(confirmation.WillAsk());                           // so the next Start asks
    EXPECT_TRUE(confirmation.Confirm(w.Answering(true, false)));
    EXPECT_TRUE(confirmation.Confirm(w.Answering(false, false))); // not asked again
    EXPECT_EQ(w.asked.size(), 2u);
    // Not ticked: the next session asks again.
    EXPECT_EQ(w.Stored("Startup", "DontAskBeforeCleaning"), "<absent>");
    StartConfirmation next(w.ctx.options, w.machine, w.ctx.settings);
    EXPECT_TRUE(next.WillAsk());
}

TEST(StartConfirmation, DontAskAgainIsStoredBesideTheOtherSettings) {
    AskWorld w;
    StartConfirmation confirmation(w.ctx.options, w.machine, w.ctx.settings);
    // Ticked but cancelled: nothing is stored.
    EXPECT_FALSE(confirmation.Confirm(w.Answering(false, true)));
    EXPECT_EQ(w.Stored("Startup", "DontAskBeforeCleaning"), "<absent>");
    EXPECT_TRUE(confirmation.Confirm(w.Answering(true, true)));
    EXPECT_EQ(w.Stored("Startup", "DontAskBeforeCleaning"), "1");
    StartConfirmation next(w.ctx.options, w.machine, w.ctx.settings);
    EXPECT_FALSE(next.WillAsk());
    EXPECT_TRUE(next.Confirm(w.Answering(false, false)));
    EXPECT_EQ(w.asked.size(), 2u);
}

// What the box names: the machine, the level, and each option that reaches outside the machine.
TEST(StartConfirmation, SaysTheMachineTheLevelAndWhatIsClearedOutsideIt) {
    struct Case {
        std::int16_t level;
        int recBin;
        int clipboard;
        int recent;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases{
        {0,
         1,
         1,
         1,
         {"machine folder /home/ann/.wine.", "Deletion level: Standard (1 pass over each file).",
          "Outside the machine it also clears:", "the desktop's Trash (Clear Recycle Bin)",
          "the clipboard (Clear Windows Clipboard)",
          "recently used files (Clear Start Menu > Recent Documents List)"},
         {"Nothing outside"}},
        {7,
         0,
         1,
         0,
         {"Deletion level: High (7 passes over each file).", "the clipboard"},
         {"Trash", "recently used"}},
        {20,
         0,
         0,
         0,
         {"Deletion level: Maximum (20 passes over each file).",
          "Nothing outside the machine is cleared."},
         {"Trash", "clipboard", "recently used"}},
    };
    for (const Case& c : cases) {
        AskWorld w;
        w.ctx.options.NoOverWrites = c.level;
        w.ctx.options.RecBin = c.recBin;
        w.ctx.options.Clipboard = c.clipboard;
        w.ctx.options.RecentDocs = c.recent;
        const std::string text = StartConfirmation(w.ctx.options, w.machine, w.ctx.settings).Text();
        for (const std::string& part : c.present)
            EXPECT_NE(text.find(part), std::string::npos) << c.level << ": " << part << "\n"
                                                          << text;
        for (const std::string& part : c.absent)
            EXPECT_EQ(text.find(part), std::string::npos) << c.level << ": " << part << "\n"
                                                          << text;
    }
}

} // namespace
} // namespace nimbrel::test

namespace nimbrel::test {
namespace {

class PrefixMachine : public FakeMachine {
public:
    bool IsWinePrefix() const override { return true; }
};

TEST(StartConfirmation, NamesAWinePrefixAsOne) {
    AskWorld w;
    PrefixMachine prefix;
    prefix.root = "/home/ann/.wine";
    const std::string text = StartConfirmation(w.ctx.options, prefix, w.ctx.settings).Text();
    EXPECT_NE(text.find("on the Wine prefix /home/ann/.wine."), std::string::npos) << text;
}

} // namespace
} // namespace nimbrel::test
