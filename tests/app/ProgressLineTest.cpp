#include "ProgressLine.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace nimbrel::test {
namespace {

std::size_t Characters(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

TEST(ProgressLine, TheLineFitsTheTerminalAndCutsTheFileInItsMiddle) {
    ProgressFigures f;
    f.step = 20;
    f.itemsDone = 1234;
    f.itemsCounted = 3300;
    f.bytesOverwritten = 10 * 1024 * 1024;
    f.percent = 37;
    f.currentItem = "/home/alice/machine/drive_c/Documents and Settings/alice/My Documents/"
                    "Old Project/Drafts/draft-final.txt";
    const std::string figures = "37 % Step 20 of 20 - 1234 of 3300 items - 10.0 MB overwritten";
    const struct {
        std::size_t columns;
        std::string expected;
    } cases[] = {
        // Room for everything: the whole path.
        {200, figures + " - " + f.currentItem},
        // The path cut in its middle to the columns left, its start and file name in sight.
        {100, figures + " - /home/alice/machin\xE2\x80\xA6" "s/draft-final.txt"},
        // No room worth having for the path: the figures alone.
        {66, figures},
    };
    for (const auto& c : cases) {
        const std::string line = ProgressLine::Compose(f, ".", c.columns);
        EXPECT_EQ(line, c.expected) << c.columns;
        EXPECT_LE(Characters(line), c.columns) << c.columns;
    }
}

TEST(ProgressLine, AWipesLineShowsItsPass) {
    // The line is drawn at once: its first tick, well before any estimate may be given.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        ProgressLine line(out, 200, RunProgress::OfWipe(14 * 1024 * 1024), ".");
        RunState run;
        run.bytesOverwritten = 3 * 1024 * 1024;
        run.wipePass = 2;
        run.wipePasses = 7;
        line.Tick(run);
    }
    std::rewind(out);
    std::string text;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out))
        text += static_cast<char>(c);
    std::fclose(out);
    EXPECT_NE(text.find("\r21 % Wipe Free Space - Pass 2 of 7 - 3.0 MB of 14.0 MB written"), std::string::npos)
        << text;
}

} // namespace
} // namespace nimbrel::test
