#include "preview/PreviewClipboard.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

// A clipboard that can be had or not, and says what was done to it.
class ScriptedClipboard : public IClipboard {
public:
    bool Open() override {
        open = canOpen;
        return open;
    }
    bool Empty() override {
        ++emptied;
        return open;
    }
    void Close() override { open = false; }

    bool canOpen = true;
    bool open = false;
    int emptied = 0;
};

TEST(PreviewClipboard, AnswersAsTheRealOneWouldAndNeverEmptiesIt) {
    const struct {
        bool canOpen;
        bool opened;
        bool emptied;
        std::size_t listed;
    } cases[] = {
        {true, true, true, 1},
        {false, false, false, 0},
    };
    for (const auto& c : cases) {
        ScriptedClipboard real;
        real.canOpen = c.canOpen;
        PreviewLedger ledger;
        PreviewClipboard preview(real, ledger);
        for (int call = 0; call < 2; ++call) { // the second time there is nothing more to list
            EXPECT_EQ(preview.Open(), c.opened) << c.canOpen;
            EXPECT_FALSE(real.open) << c.canOpen; // closed again at once
            EXPECT_EQ(preview.Empty(), c.emptied) << c.canOpen;
            preview.Close();
            EXPECT_EQ(preview.Empty(), false) << c.canOpen; // not open any more
        }
        EXPECT_EQ(real.emptied, 0);
        ASSERT_EQ(ledger.Items().size(), c.listed) << c.canOpen;
        if (c.listed > 0) {
            EXPECT_EQ(ledger.Items()[0].kind, PreviewKind::Clipboard);
            EXPECT_EQ(ledger.Items()[0].what, "clipboard");
        }
    }
}

} // namespace
} // namespace nimbrel
