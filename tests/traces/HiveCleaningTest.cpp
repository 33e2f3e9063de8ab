// The Windows lists cleaned on the hive files themselves: a large hive is saved once per cleaner,
// not once per value.

#include "core/CoreWorld.h"
#include "platform/linux/HiveRegistry.h"
#include "TestHome.h"
#include "traces/WindowsLists.h"

#include <chrono>
#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

// Builds a registry hive as text in a scratch folder, clears the Run history through WindowsLists,
// and checks that the registry object counted one save and reported nothing. A second HiveRegistry
// then opens the same folder, so the final checks see what reached the disk, not the first
// object's memory.
TEST(HiveCleaning, AFiveMegabyteHiveIsSavedOncePerCleaner) {
    TempDir dir;
    // 323 Run entries among enough other keys to make the hive 5 MB.
    std::string text =
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + std::string(WindowsLists::kRunMru) + "]\r\n";
    // Backslashes are doubled again for the .reg format: value "0" reads back as C:\Program
    // Files\tool0.exe\1.
    for (int i = 0; i < 323; ++i)
        text += "\"" + std::to_string(i) + "\"=\"C:\\\\Program Files\\\\tool" + std::to_string(i) +
                ".exe\\\\1\"\r\n";
    const std::string filler(200, 'f');
    // Each key adds about 260 bytes, so roughly 20,000 keys follow the Run entries.
    for (int i = 0; text.size() < 5 * 1024 * 1024; ++i)
        text += "\r\n[HKEY_CURRENT_USER\\Software\\Vendor\\Key" + std::to_string(i) +
                "]\r\n\"data\"=\"" + filler + "\"\r\n";
    WriteFile(dir.path() / "HKEY_CURRENT_USER.reg", text);

    std::vector<std::string> reports;
    // The callback holds reports by reference, so reports must be declared first to outlive the
    // registry.
    HiveRegistry registry(dir.str(), true,
                          [&](int, const std::string& line) { reports.push_back(line); });
    CoreWorld w;
    WindowsLists lists{WindowsLists::Services{registry, w.shell, w.ctx.run, w.ctx.taskLog,
                                              w.ctx.log, w.clock, w.locale}};

    const auto start = std::chrono::steady_clock::now();
    lists.ClearRunHistory();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The time is only recorded, with no limit asserted, so a slow machine cannot fail the test.
    RecordProperty("seconds", std::to_string(seconds));
    std::printf("323 values out of a %zu-byte hive in %.2f s\n", text.size(), seconds);

    EXPECT_EQ(registry.Saves(), 1);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(w.ctx.taskLog.Rows().back().task, "Run History Cleared ");
    HiveRegistry reread(dir.str(), true, nullptr);
    HKEY key = 0;
    // The emptied key itself must survive; the enumeration below needs its handle.
    ASSERT_EQ(reread.OpenKey(HKEY_CURRENT_USER, WindowsLists::kRunMru, KEY_READ, key),
              ERROR_SUCCESS);
    std::string name;
    EXPECT_EQ(reread.EnumValue(key, 0, name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(reread.OpenKey(HKEY_CURRENT_USER, "Software\\Vendor\\Key7", KEY_READ, key),
              ERROR_SUCCESS)
        << "the rest of the hive is kept";
}

} // namespace
} // namespace nimbrel::test
