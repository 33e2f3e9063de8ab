#include "keeplists/KeepLists.h"

#include "core/CoreWorld.h"
#include "fakes/CountingRegistry.h"
#include "keeplists/KeepListFile.h"

#include <gtest/gtest.h>

namespace nimbrel::test {
namespace {

// The base class supplies the files, registry and context, and is built before the lists that are
// handed them.
struct KeepWorld : CoreWorld {
    KeepLists lists{KeepLists::Services{files, registry, ctx.reg, ctx.log, ctx.run, locale,
                                        machine.programFolder}};
    void PutUrl(const std::string& name, const std::vector<std::uint8_t>& data,
                std::uint32_t type = REG_SZ) {
        HKEY key = 0;
        // A failed ASSERT_EQ leaves only this helper, not the calling test. It still keeps the
        // value from being written through a key that was not opened.
        ASSERT_EQ(registry.CreateKey(HKEY_CURRENT_USER, KeepLists::kTypedUrlsKey, key, nullptr),
                  ERROR_SUCCESS);
        registry.SetValue(key, name, type, data);
        registry.CloseKey(key);
    }
};

// Gives the characters alone, with no terminating zero.
std::vector<std::uint8_t> Text(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(KeepLists, TypedUrlsAreListedLessTheKeptOnes) {
    KeepWorld w;
    w.PutUrl("url1", Text("http://b.example/ "));
    w.PutUrl("url2", Text("http://A.example/"));
    w.PutUrl("url3", Text("http://c.example/"));
    w.PutUrl("url4", {1, 0, 0, 0}, REG_DWORD); // not text: an empty item
    // Differs from url2 only in case, and that is enough to leave url2 out. The blank after url1
    // is trimmed away in the list.
    w.files.Put(w.lists.TypedUrlsPath(), "http://a.example/\r\n");
    w.lists.LoadTypedUrls();
    EXPECT_EQ(w.lists.lstSafeTypedURLs.Items(), std::vector<std::string>{"http://a.example/"});
    EXPECT_EQ(w.lists.lstTypedURLs.Items(),
              (std::vector<std::string>{"", "http://b.example/", "http://c.example/"}));
    EXPECT_TRUE(w.lists.TypedUrlsReadable());
}

TEST(KeepLists, TheTypedUrlsKeyIsClosedWhenTheRegistryThrowsWhileItIsRead) {
    const struct {
        const char* name;
        CountingRegistry::Call call;
    } cases[] = {
        {"listing the names, through the loader's key", CountingRegistry::Call::EnumValue},
        {"reading a value, through RegistryLayer's key", CountingRegistry::Call::QueryValue}};
    for (const auto& c : cases) {
        KeepWorld w;
        w.PutUrl("url1", Text("http://a.example/"));
        w.PutUrl("url2", Text("http://b.example/"));
        CountingRegistry registry(w.registry);
        RegistryLayer reg(registry, w.ctx.run, w.ctx.log);
        KeepLists lists{KeepLists::Services{w.files, registry, reg, w.ctx.log, w.ctx.run, w.locale,
                                            w.machine.programFolder}};
        registry.throwFrom = c.call;
        lists.LoadTypedUrls();
        EXPECT_EQ(registry.OpenKeys(), 0u) << c.name;
        EXPECT_EQ(lists.lstTypedURLs.Items(), std::vector<std::string>{}) << c.name;
    }
}

TEST(KeepLists, StartUpReadsAllThreeKeepListsAndTellsWhichCannotBeTrusted) {
    KeepWorld w;
    w.files.Put(w.lists.HistoryPath(), "http://h.example/\r\n");
    w.files.Put(w.lists.CookiesPath(), std::string("bad\xff\xfe text\r\n"));
    w.lists.LoadAtStartUp();
    EXPECT_EQ(w.lists.lstSafeHistory.Items(), std::vector<std::string>{"http://h.example/"});
    EXPECT_TRUE(w.lists.HistoryReadable());
    EXPECT_TRUE(w.lists.TypedUrlsReadable()) << "a missing file is an empty keep list";
    EXPECT_FALSE(w.lists.CookiesReadable());
    EXPECT_NE(w.ErrorLog().find("SafeCookie.dat is not a text file"), std::string::npos);
}

// Whether a keep list can be trusted follows its latest load, whoever made it.
TEST(KeepLists, AKeepListMendedMeanwhileIsTrustedAtItsNextLoad) {
    KeepWorld w;
    // The NUL is added as a char, as a literal would end there.
    w.files.Put(w.lists.TypedUrlsPath(), std::string("http://a.example/") + '\0' + "\r\n");
    w.lists.LoadAtStartUp();
    EXPECT_FALSE(w.lists.TypedUrlsReadable());
    EXPECT_EQ(w.lists.lstSafeTypedURLs.Count(), 0);
    EXPECT_NE(w.ErrorLog().find("SafeURLs.dat holds a NUL character"), std::string::npos);

    w.files.Put(w.lists.TypedUrlsPath(), "http://a.example/\r\n");
    w.lists.LoadTypedUrls();
    EXPECT_TRUE(w.lists.TypedUrlsReadable());
    EXPECT_EQ(w.lists.lstSafeTypedURLs.Items(), std::vector<std::string>{"http://a.example/"});

    // Makes the cookie path a folder, while the history file below gets a quote that is not
    // closed.
    w.files.AddFolder(w.lists.CookiesPath() + "/x");
    w.files.Put(w.lists.HistoryPath(), "\"http://h.example/\r\n");
    w.lists.LoadAtStartUp();
    EXPECT_FALSE(w.lists.CookiesReadable());
    EXPECT_FALSE(w.lists.HistoryReadable());
    // This file was mended above and is read again here, so the faults in the other two must not
    // affect it.
    EXPECT_TRUE(w.lists.TypedUrlsReadable());
}

TEST(KeepLists, TextCheckTable) {
    // The length of 10 keeps the NUL and what follows it in the string. The last multi-byte case
    // encodes 0x110000, one past the highest code point, 0x10FFFF.
    const struct {
        std::string bytes;
        bool text;
    } cases[] = {
        {"", true},
        {"plain\r\n", true},
        {"caf\xc3\xa9", true},
        {"\xf0\x9f\x98\x80", true},
        {std::string("nul\0inside", 10), false},
        {"\xc3", false},             // cut short
        {"\xc0\xaf", false},         // overlong
        {"\xed\xa0\x80", false},     // surrogate
        {"\xf4\x90\x80\x80", false}, // beyond Unicode
        {"latin1 \xe9t\xe9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsText(c.bytes), c.text) << c.bytes;
}

} // namespace
} // namespace nimbrel::test
