/*
 * Runs a PreviewRegistry over a filled MemoryRegistry and checks that reads match the registry
 * beneath, that changes show only in the preview, and that removals are listed in its ledger. Make
 * builds a Scene: it fills the base, takes a snapshot and only then starts watching. The test body
 * works on the preview, and TearDown compares the base with the snapshot and looks for change
 * calls and unclosed keys. So a test must call Make at least once and close the keys it opens on
 * the base itself, or it fails at the end even if its own checks pass.
 */
#include "preview/PreviewRegistry.h"

#include <cctype>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace nimbrel::test {
namespace {

using namespace std::literals;
using Rows = std::vector<std::string>;

// Takes a string_view so that an embedded NUL survives: "a\0b\0\0"sv gives five bytes, where a
// plain C string would stop after the first.
std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// The real registry underneath: notes every call that could change it and every key opened on it
// and not closed, from the moment the test starts watching.
class WatchedRegistry : public MemoryRegistry {
public:
    using MemoryRegistry::MemoryRegistry;
    using MemoryRegistry::SetReadOnly;

    // Off while the base is being filled, so that the setup's own CreateKey and SetValue calls are
    // not held against the preview.
    bool watching = false;
    Rows changeCalls;
    // Handles from OpenKey only. One from CreateKey needs no entry here, as that call is already
    // noted in changeCalls and fails the test by itself.
    std::set<HKEY> openKeys;

    long OpenKey(HKEY root, std::string_view subKey, std::uint32_t access, HKEY& out) override {
        // An access bit beyond KEY_READ counts as a change even if no write follows: the preview
        // has to manage with read access. The note is made before the call, so a refused attempt
        // shows up too.
        if ((access & ~KEY_READ) != 0)
            Note("OpenKey for writing");
        const long result = MemoryRegistry::OpenKey(root, subKey, access, out);
        if (watching && result == ERROR_SUCCESS)
            openKeys.insert(out);
        return result;
    }
    long CreateKey(HKEY root, std::string_view subKey, HKEY& out,
                   std::uint32_t* disposition) override {
        Note("CreateKey");
        return MemoryRegistry::CreateKey(root, subKey, out, disposition);
    }
    long CloseKey(HKEY key) override {
        openKeys.erase(key);
        return MemoryRegistry::CloseKey(key);
    }
    long SetValue(HKEY key, std::string_view name, std::uint32_t type,
                  const std::vector<std::uint8_t>& data) override {
        Note("SetValue");
        return MemoryRegistry::SetValue(key, name, type, data);
    }
    long DeleteValue(HKEY key, std::string_view name) override {
        Note("DeleteValue");
        return MemoryRegistry::DeleteValue(key, name);
    }
    long DeleteKey(HKEY key, std::string_view subKey) override {
        Note("DeleteKey");
        return MemoryRegistry::DeleteKey(key, subKey);
    }
    long DeleteTree(HKEY key, std::string_view subKey) override {
        Note("DeleteTree");
        return MemoryRegistry::DeleteTree(key, subKey);
    }
    // Counted as a change although it writes no value: the preview's own BeginChanges and
    // EndChanges must not be passed down to the base.
    void BeginChanges() override {
        Note("BeginChanges");
        MemoryRegistry::BeginChanges();
    }
    long EndChanges() override {
        Note("EndChanges");
        return MemoryRegistry::EndChanges();
    }

private:
    void Note(const char* call) {
        if (watching)
            changeCalls.emplace_back(call);
    }
};

constexpr HKEY kHives[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER,     HKEY_LOCAL_MACHINE,
                           HKEY_USERS,        HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG,
                           HKEY_DYN_DATA};

Rows Snapshot(const MemoryRegistry& registry) {
    Rows hives;
    for (const HKEY hive : kHives)
        hives.push_back(registry.ExportHive(hive));
    return hives;
}

// Returns void because ASSERT_EQ leaves the function it stands in and needs that return type; a
// failed step ends this helper, not the calling test. An empty path puts the value on the hive's
// own root, as for RootValue.
void Set(MemoryRegistry& registry, HKEY root, std::string_view path, std::string_view name,
         std::uint32_t type, std::vector<std::uint8_t> data) {
    HKEY key = 0;
    ASSERT_EQ(registry.CreateKey(root, path, key, nullptr), ERROR_SUCCESS) << path;
    ASSERT_EQ(registry.SetValue(key, name, type, data), ERROR_SUCCESS) << name;
    registry.CloseKey(key);
}

void MakeKey(MemoryRegistry& registry, HKEY root, std::string_view path) {
    HKEY key = 0;
    ASSERT_EQ(registry.CreateKey(root, path, key, nullptr), ERROR_SUCCESS) << path;
    registry.CloseKey(key);
}

// Values of every type and size, in an order that is not the names' order, names in mixed case,
// and subkeys made out of their order, nested a few deep.
void Fill(MemoryRegistry& reg) {
    std::vector<std::uint8_t> big(100000);
    // The factor 31 is odd, so the bytes run through all 256 values before repeating: index 8
    // gives 8 * 31 + 7 = 255, index 9 gives 286, kept as 30. Zeros and bytes with the high bit set
    // are thus covered inside the data.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 31 + 7);
    const char* const example = "Software\\Example";
    Set(reg, HKEY_CURRENT_USER, example, "Zeta", REG_SZ, Bytes("last \xC3\xA9\0"sv));
    Set(reg, HKEY_CURRENT_USER, example, "", REG_SZ, Bytes("default\0"sv));
    Set(reg, HKEY_CURRENT_USER, example, "alpha", REG_DWORD, {0x2A, 0, 0, 0});
    Set(reg, HKEY_CURRENT_USER, example, "Big", REG_BINARY, big);
    Set(reg, HKEY_CURRENT_USER, example, "Empty", REG_BINARY, {});
    Set(reg, HKEY_CURRENT_USER, example, "Multi", REG_MULTI_SZ, Bytes("a\0b\0\0"sv));
    Set(reg, HKEY_CURRENT_USER, example, "Expand", REG_EXPAND_SZ, Bytes("%TEMP%\\x\0"sv));
    Set(reg, HKEY_CURRENT_USER, example, "None", REG_NONE, {});
    Set(reg, HKEY_CURRENT_USER, example, "Odd", 0x12345, {1, 2, 3});
    Set(reg, HKEY_CURRENT_USER, example, "Qword", 11, {1, 2, 3, 4, 5, 6, 7, 8});
    MakeKey(reg, HKEY_CURRENT_USER, "Software\\Example\\zSub");
    MakeKey(reg, HKEY_CURRENT_USER, "Software\\Example\\mIDDLE\\Deep\\Deeper");
    Set(reg, HKEY_CURRENT_USER, "Software\\Example\\mIDDLE\\Beside", "b", REG_SZ, Bytes("b\0"sv));
    Set(reg, HKEY_CURRENT_USER, "Software\\Example\\mIDDLE", "m1", REG_DWORD, {1, 0, 0, 0});
    Set(reg, HKEY_CURRENT_USER, "Software\\Example\\mIDDLE", "", REG_SZ, Bytes("m\0"sv));
    MakeKey(reg, HKEY_CURRENT_USER, "Software\\Example\\Alpha");
    // The name is 22 + 300 = 322 characters long. The walk asks for it once without a size limit
    // and once with the default buffer, and wants the same result from both registries.
    MakeKey(reg, HKEY_CURRENT_USER,
            "Software\\Example\\A long name of a key, " + std::string(300, 'x'));
    for (const char* name : {"Recent3", "recent1", "Recent2"})
        Set(reg, HKEY_CURRENT_USER, "Software\\Example\\MRU", name, REG_SZ, Bytes("f\0"sv));
    MakeKey(reg, HKEY_CURRENT_USER, "Software\\Example\\MRU\\Sub2\\Inner");
    MakeKey(reg, HKEY_CURRENT_USER, "Software\\Example\\MRU\\sub1");
    Set(reg, HKEY_LOCAL_MACHINE, "", "RootValue", REG_DWORD, {9, 0, 0, 0});
    Set(reg, HKEY_LOCAL_MACHINE, "SOFTWARE\\Example", "Installed", REG_SZ, Bytes("yes\0"sv));
    Set(reg, HKEY_USERS, ".DEFAULT\\Software", "Kept", REG_SZ, Bytes("k\0"sv));
}

struct Scene {
    // The same ntFamily goes to both, as it decides how DeleteKey treats a key with subkeys. The
    // base and the ledger are declared ahead of the preview that takes them, so they are built
    // before it and destroyed after it.
    explicit Scene(bool ntFamily) : base(ntFamily), preview(base, ledger, ntFamily) {}
    WatchedRegistry base;
    PreviewLedger ledger;
    PreviewRegistry preview;
    Rows before;
};

class PreviewRegistryTest : public ::testing::Test {
protected:
    // A base filled and then frozen: at the test's end nothing in it may differ, no call that
    // could change it may have reached it, and every key the preview opened on it is closed.
    Scene& Make(bool ntFamily = true, const std::function<void(WatchedRegistry&)>& extra = {}) {
        // Scenes sit behind unique_ptr so that the reference handed out stays valid when a later
        // Make grows the vector, as happens in the loop over removal cases.
        m_scenes.push_back(std::make_unique<Scene>(ntFamily));
        Scene& scene = *m_scenes.back();
        Fill(scene.base);
        // Runs after the filling and before the snapshot: making HKEY_CURRENT_USER read-only any
        // sooner would stand in the way of Fill, and any later would come after the base is taken
        // as frozen.
        if (extra)
            extra(scene.base);
        scene.before = Snapshot(scene.base);
        scene.base.watching = true;
        return scene;
    }
    void TearDown() override {
        ASSERT_FALSE(m_scenes.empty()) << "the test never made a base";
        for (const auto& scene : m_scenes) {
            EXPECT_EQ(Snapshot(scene->base), scene->before);
            EXPECT_EQ(scene->base.changeCalls, Rows{});
            // This runs while the scenes still exist, so a key which the preview would close only
            // in its destructor counts as left open.
            EXPECT_TRUE(scene->base.openKeys.empty());
        }
    }

    // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT; after a
    // failure the test goes on with whatever key holds. The caller has to close the handle.
    static HKEY Open(IRegistry& registry, HKEY root, std::string_view path) {
        HKEY key = 0;
        EXPECT_EQ(registry.OpenKey(root, path, KEY_READ, key), ERROR_SUCCESS) << path;
        return key;
    }
    // The ledger as "kind what" rows.
    static Rows Ledger(const PreviewLedger& ledger) {
        // Rows keep the order of Items, so comparing them checks the order of the removals too. A
        // row reads like "registry value HKEY_LOCAL_MACHINE\RootValue".
        Rows rows;
        for (const PreviewItem& item : ledger.Items())
            rows.push_back(std::string(PreviewLedger::KindName(item.kind)) + " " + item.what);
        return rows;
    }

private:
    std::vector<std::unique_ptr<Scene>> m_scenes;
};

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Asks both registries the same questions about a key and all below it, and counts the keys and
// values met, so a walk that met nothing cannot pass for a match.
void ExpectSameAnswers(IRegistry& real, HKEY realKey, IRegistry& preview, HKEY previewKey,
                       const std::string& path, int& keys, int& values) {
    ++keys;
    for (std::uint32_t i = 0;; ++i) {
        std::string realName, previewName;
        RegValue realValue, previewValue;
        const long result = real.EnumValue(realKey, i, realName, 16384, &realValue);
        // The real registry is asked first and its result is what the preview must give, the final
        // ERROR_NO_MORE_ITEMS included, so an extra or a missing entry at the end fails here.
        ASSERT_EQ(preview.EnumValue(previewKey, i, previewName, 16384, &previewValue), result)
            << path << " value " << i;
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        ++values;
        EXPECT_EQ(previewName, realName) << path;
        EXPECT_EQ(previewValue.type, realValue.type) << path << "\\" << realName;
        EXPECT_EQ(previewValue.data, realValue.data) << path << "\\" << realName;
        // By a name in other letters, and with a buffer one byte short.
        RegValue byName;
        EXPECT_EQ(preview.QueryValue(previewKey, Upper(realName), byName), ERROR_SUCCESS);
        EXPECT_EQ(byName.type, realValue.type);
        EXPECT_EQ(byName.data, realValue.data);
        // Empty data is left out because size() - 1 would wrap around to the largest size_t, which
        // is no short buffer. The eight bytes of Zeta, for example, are probed with a limit of 7.
        if (!realValue.data.empty()) {
            RegValue realProbe, previewProbe;
            const std::size_t shortBy1 = realValue.data.size() - 1;
            const long probe = real.QueryValue(realKey, realName, realProbe, shortBy1);
            EXPECT_EQ(probe, ERROR_MORE_DATA);
            EXPECT_EQ(preview.QueryValue(previewKey, realName, previewProbe, shortBy1), probe);
            EXPECT_EQ(previewProbe.type, realProbe.type);
            EXPECT_EQ(previewProbe.data.size(), realProbe.data.size());
        }
    }
    for (std::uint32_t i = 0;; ++i) {
        std::string realName, previewName;
        const long result = real.EnumKey(realKey, i, realName, SIZE_MAX);
        ASSERT_EQ(preview.EnumKey(previewKey, i, previewName, SIZE_MAX), result) << path;
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        EXPECT_EQ(previewName, realName) << path;
        // The default buffer answers alike too, long names included.
        std::string shortName;
        EXPECT_EQ(preview.EnumKey(previewKey, i, shortName), real.EnumKey(realKey, i, shortName))
            << path << "\\" << realName;
        HKEY realBelow = 0, previewBelow = 0;
        ASSERT_EQ(real.OpenKey(realKey, realName, KEY_READ, realBelow), ERROR_SUCCESS);
        // The preview gets the name in capitals and the real registry as enumerated, so mIDDLE is
        // looked up as MIDDLE and must still lead to the same key.
        ASSERT_EQ(preview.OpenKey(previewKey, Upper(realName), KEY_READ, previewBelow),
                  ERROR_SUCCESS)
            << path << "\\" << realName;
        ExpectSameAnswers(real, realBelow, preview, previewBelow, path + "\\" + realName, keys,
                          values);
        real.CloseKey(realBelow);
        preview.CloseKey(previewBelow);
    }
}

TEST_F(PreviewRegistryTest, ReadsAnswerAsTheRealRegistryDoes) {
    Scene& scene = Make();
    int keys = 0;
    int values = 0;
    for (const HKEY hive : kHives) {
        ExpectSameAnswers(scene.base, hive, scene.preview, hive, MemoryRegistry::HiveName(hive),
                          keys, values);
        EXPECT_EQ(scene.preview.ExportHive(hive), scene.base.ExportHive(hive));
    }
    // Seven hives, then 13 keys under HKEY_CURRENT_USER, 2 under HKEY_LOCAL_MACHINE and 2 under
    // HKEY_USERS. A key added to Fill changes this sum.
    EXPECT_EQ(keys, 7 + 17);
    // Ten values on Example, three on mIDDLE and Beside, three on MRU, two under
    // HKEY_LOCAL_MACHINE and one under HKEY_USERS.
    EXPECT_EQ(values, 19);

    // Letter case, a leading or trailing backslash and a doubled one make no difference to a path.
    // The key zSub is made only under HKEY_CURRENT_USER, so asking HKEY_LOCAL_MACHINE for it finds
    // nothing, and an unknown root is refused as a handle even with an empty path.
    const struct {
        HKEY root;
        const char* path;
        long result;
    } lookups[] = {
        {HKEY_CURRENT_USER, "software\\EXAMPLE\\middle\\deep", ERROR_SUCCESS},
        {HKEY_CURRENT_USER, "\\Software\\\\Example\\", ERROR_SUCCESS},
        {HKEY_CURRENT_USER, "Software\\Missing", ERROR_FILE_NOT_FOUND},
        {HKEY_LOCAL_MACHINE, "Software\\Example\\zSub", ERROR_FILE_NOT_FOUND},
        {0x1234, "", ERROR_INVALID_HANDLE},
    };
    for (const auto& lookup : lookups) {
        HKEY key = 0;
        EXPECT_EQ(scene.preview.OpenKey(lookup.root, lookup.path, KEY_READ, key), lookup.result)
            << lookup.path;
        EXPECT_EQ(scene.preview.CloseKey(key),
                  lookup.result == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_INVALID_HANDLE)
            << lookup.path;
    }
    EXPECT_EQ(Ledger(scene.ledger), Rows{});
}

TEST_F(PreviewRegistryTest, DeletingTheFirstEntryUntilNoneIsLeftEnds) {
    Scene& scene = Make();
    IRegistry& preview = scene.preview;
    const HKEY mru = Open(preview, HKEY_CURRENT_USER, "Software\\Example\\MRU");
    std::string name;
    int rounds = 0;
    // Index 0 is asked again after each deletion, so the next entry has to move up. A round is
    // counted only when an entry was found, and the limit ends the loop if a deleted entry kept
    // coming back.
    while (preview.EnumValue(mru, 0, name) == ERROR_SUCCESS && ++rounds <= 10)
        EXPECT_EQ(preview.DeleteValue(mru, name), ERROR_SUCCESS) << name;
    while (preview.EnumKey(mru, 0, name) == ERROR_SUCCESS && ++rounds <= 20)
        EXPECT_EQ(preview.DeleteTree(mru, name), ERROR_SUCCESS) << name;
    // Three values and two subkeys. Inner adds no round because it goes together with Sub2, yet it
    // has a ledger row of its own, hence six rows below.
    EXPECT_EQ(rounds, 5);
    EXPECT_EQ(preview.EnumValue(mru, 0, name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(preview.EnumKey(mru, 0, name), ERROR_NO_MORE_ITEMS);
    preview.CloseKey(mru);

    const std::string at = "HKEY_CURRENT_USER\\Software\\Example\\MRU\\";
    EXPECT_EQ(Ledger(scene.ledger),
              (Rows{"registry value " + at + "Recent3", "registry value " + at + "recent1",
                    "registry value " + at + "Recent2", "registry key " + at + "sub1",
                    "registry key " + at + "Sub2\\Inner", "registry key " + at + "Sub2"}));
}

TEST_F(PreviewRegistryTest, EachRemovalListsWhatGoesOnceAndARefusalNothing) {
    const std::string example = "HKEY_CURRENT_USER\\Software\\Example";
    const std::string middle = example + "\\mIDDLE";
    // What lies below a key is listed before the key itself, and siblings in name order without
    // regard to case, so Beside comes before Deep although it was made later. The values of
    // removed keys, such as m1, get no rows.
    const Rows middleSubtree = {"registry key " + middle + "\\Beside",
                                "registry key " + middle + "\\Deep\\Deeper",
                                "registry key " + middle + "\\Deep", "registry key " + middle};
    // Subkeys with all below them come first, in name order, then the key's own values in stored
    // order, Zeta first. Example has no row because it stays: 11 key rows and 10 value rows.
    const Rows emptied = {
        "registry key " + example + "\\A long name of a key, " + std::string(300, 'x'),
        "registry key " + example + "\\Alpha",
        middleSubtree[0],
        middleSubtree[1],
        middleSubtree[2],
        middleSubtree[3],
        "registry key " + example + "\\MRU\\sub1",
        "registry key " + example + "\\MRU\\Sub2\\Inner",
        "registry key " + example + "\\MRU\\Sub2",
        "registry key " + example + "\\MRU",
        "registry key " + example + "\\zSub",
        "registry value " + example + "\\Zeta",
        "registry value " + example + "\\(Default)",
        "registry value " + example + "\\alpha",
        "registry value " + example + "\\Big",
        "registry value " + example + "\\Empty",
        "registry value " + example + "\\Multi",
        "registry value " + example + "\\Expand",
        "registry value " + example + "\\None",
        "registry value " + example + "\\Odd",
        "registry value " + example + "\\Qword",
    };
    // What each call is given: the preview, and its handle to Software\Example.
    using Call = std::function<long(IRegistry&, HKEY)>;
    const struct {
        const char* what;
        // Matters for DeleteKey on a key with subkeys: with true it is refused with
        // ERROR_ACCESS_DENIED and nothing is listed, with false the whole subtree goes, four rows
        // for mIDDLE.
        bool ntFamily;
        long result;
        Rows rows;
        Call call;
    } cases[] = {
        {"a value, named in other letters",
         true,
         ERROR_SUCCESS,
         {"registry value " + example + "\\Zeta"},
         [](IRegistry& r, HKEY k) { return r.DeleteValue(k, "zeta"); }},
        {"the unnamed value",
         true,
         ERROR_SUCCESS,
         {"registry value " + example + "\\(Default)"},
         [](IRegistry& r, HKEY k) { return r.DeleteValue(k, ""); }},
        {"a value of a hive's root",
         true,
         ERROR_SUCCESS,
         {"registry value HKEY_LOCAL_MACHINE\\RootValue"},
         [](IRegistry& r, HKEY) { return r.DeleteValue(HKEY_LOCAL_MACHINE, "rootvalue"); }},
        {"a missing value",
         true,
         ERROR_FILE_NOT_FOUND,
         {},
         [](IRegistry& r, HKEY k) { return r.DeleteValue(k, "nope"); }},
        {"a key without subkeys",
         true,
         ERROR_SUCCESS,
         {"registry key " + example + "\\zSub"},
         [](IRegistry& r, HKEY k) { return r.DeleteKey(k, "ZSUB"); }},
        {"NT: a key with subkeys",
         true,
         ERROR_ACCESS_DENIED,
         {},
         [](IRegistry& r, HKEY k) { return r.DeleteKey(k, "middle"); }},
        {"9x: a key with subkeys", false, ERROR_SUCCESS, middleSubtree,
         [](IRegistry& r, HKEY k) { return r.DeleteKey(k, "middle"); }},
        {"9x: a hive's root",
         false,
         ERROR_ACCESS_DENIED,
         {},
         [](IRegistry& r, HKEY) { return r.DeleteKey(HKEY_CURRENT_USER, ""); }},
        {"9x: a missing key",
         false,
         ERROR_FILE_NOT_FOUND,
         {},
         [](IRegistry& r, HKEY k) { return r.DeleteKey(k, "middle\\nope"); }},
        {"a tree", true, ERROR_SUCCESS, middleSubtree,
         [](IRegistry& r, HKEY k) { return r.DeleteTree(k, "Middle\\"); }},
        {"a key emptied and kept", true, ERROR_SUCCESS, emptied,
         [](IRegistry& r, HKEY k) {
             // An empty subkey name empties the key behind the handle and keeps it. The checks run
             // inside the call, while the handle is open: EnumValue has to say
             // ERROR_NO_MORE_ITEMS, not ERROR_KEY_DELETED, and the path has to open again.
             const long result = r.DeleteTree(k, "");
             std::string name;
             EXPECT_EQ(r.EnumValue(k, 0, name), ERROR_NO_MORE_ITEMS);
             HKEY kept = 0;
             EXPECT_EQ(r.OpenKey(HKEY_CURRENT_USER, "Software\\Example", KEY_READ, kept),
                       ERROR_SUCCESS);
             r.CloseKey(kept);
             return result;
         }},
        {"a hive emptied",
         true,
         ERROR_SUCCESS,
         {"registry key HKEY_USERS\\.DEFAULT\\Software", "registry key HKEY_USERS\\.DEFAULT"},
         [](IRegistry& r, HKEY) { return r.DeleteTree(HKEY_USERS, ""); }},
        {"an empty key emptied",
         true,
         ERROR_SUCCESS,
         {},
         [](IRegistry& r, HKEY k) {
             HKEY alpha = 0;
             EXPECT_EQ(r.OpenKey(k, "alpha", KEY_READ, alpha), ERROR_SUCCESS);
             const long result = r.DeleteTree(alpha, "");
             r.CloseKey(alpha);
             return result;
         }},
        {"a missing tree",
         true,
         ERROR_FILE_NOT_FOUND,
         {},
         [](IRegistry& r, HKEY k) { return r.DeleteTree(k, "nope"); }},
    };
    for (const auto& c : cases) {
        // A fresh scene for each case, because a ledger carried over would mix the rows of one
        // removal with the next.
        Scene& scene = Make(c.ntFamily);
        const HKEY key = Open(scene.preview, HKEY_CURRENT_USER, "Software\\Example");
        EXPECT_EQ(c.call(scene.preview, key), c.result) << c.what;
        EXPECT_EQ(Ledger(scene.ledger), c.rows) << c.what;
        // What went is gone for the preview: asked again, nothing more is listed.
        c.call(scene.preview, key);
        // The result of the second call is not compared, as it may rightly differ: a value deleted
        // the first time is now missing. Only the rows count.
        EXPECT_EQ(Ledger(scene.ledger), c.rows) << c.what << ", asked again";
        scene.preview.CloseKey(key);
    }
}

TEST_F(PreviewRegistryTest, HandlesToADeletedKeyAnswerKeyDeleted) {
    Scene& scene = Make();
    IRegistry& preview = scene.preview;
    const HKEY opened = Open(preview, HKEY_CURRENT_USER, "Software\\Example\\zSub");
    HKEY own = 0;
    // A second handle to the same key, this one from CreateKey and with the path in other letters.
    // The key exists, so nothing is made, and the nullptr says the disposition is not wanted.
    ASSERT_EQ(preview.CreateKey(HKEY_CURRENT_USER, "software\\example\\ZSUB", own, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(preview.DeleteKey(own, ""), ERROR_SUCCESS);
    // Made again under the same name, it is another key.
    HKEY again = 0;
    std::uint32_t disposition = 0;
    ASSERT_EQ(preview.CreateKey(HKEY_CURRENT_USER, "Software\\Example\\zSub", again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // The new zSub is open by now, so a preview that looked handles up again by path would answer
    // from it. Both old handles must stay tied to the deleted key.
    for (const HKEY handle : {opened, own}) {
        RegValue value;
        std::string name;
        EXPECT_EQ(preview.QueryValue(handle, "", value), ERROR_KEY_DELETED);
        EXPECT_EQ(preview.EnumKey(handle, 0, name), ERROR_KEY_DELETED);
        EXPECT_EQ(preview.EnumValue(handle, 0, name), ERROR_KEY_DELETED);
        EXPECT_EQ(preview.SetValue(handle, "v", REG_NONE, {}), ERROR_KEY_DELETED);
        EXPECT_EQ(preview.DeleteValue(handle, "v"), ERROR_KEY_DELETED);
        EXPECT_EQ(preview.DeleteKey(handle, ""), ERROR_KEY_DELETED);
        EXPECT_EQ(preview.DeleteTree(handle, ""), ERROR_KEY_DELETED);
        EXPECT_EQ(preview.CloseKey(handle), ERROR_SUCCESS);
    }
    EXPECT_EQ(preview.CloseKey(again), ERROR_SUCCESS);
    EXPECT_EQ(Ledger(scene.ledger),
              Rows{"registry key HKEY_CURRENT_USER\\Software\\Example\\zSub"});
}

TEST_F(PreviewRegistryTest, WritesReachOnlyThePreview) {
    Scene& scene = Make();
    IRegistry& preview = scene.preview;
    preview.BeginChanges();
    preview.BeginChanges();
    const HKEY example = Open(preview, HKEY_CURRENT_USER, "Software\\Example");
    // Named in capitals on purpose: the value must be replaced in place, still called Zeta and
    // still at index 0, with its type changed from REG_SZ to REG_DWORD.
    EXPECT_EQ(preview.SetValue(example, "ZETA", REG_DWORD, {7, 0, 0, 0}), ERROR_SUCCESS);
    EXPECT_EQ(preview.SetValue(example, "Added", REG_SZ, Bytes("new\0"sv)), ERROR_SUCCESS);
    HKEY made = 0;
    std::uint32_t disposition = 0;
    ASSERT_EQ(preview.CreateKey(example, "New\\Leaf", made, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(preview.SetValue(made, "x", REG_BINARY, {1}), ERROR_SUCCESS);
    EXPECT_EQ(preview.EndChanges(), ERROR_SUCCESS);
    EXPECT_EQ(preview.EndChanges(), ERROR_SUCCESS);
    EXPECT_EQ(preview.EndChanges(), ERROR_SUCCESS); // one too many, as the real one allows

    // Read back: a value keeps its name and place, a new one comes last.
    RegValue value;
    EXPECT_EQ(preview.QueryValue(example, "zeta", value), ERROR_SUCCESS);
    EXPECT_EQ(value.type, REG_DWORD);
    EXPECT_EQ(value.data, (std::vector<std::uint8_t>{7, 0, 0, 0}));
    std::string name;
    EXPECT_EQ(preview.EnumValue(example, 0, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "Zeta");
    // Fill puts ten values on Example, at indexes 0 to 9, so the added one is at 10.
    EXPECT_EQ(preview.EnumValue(example, 10, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "Added");
    EXPECT_EQ(preview.QueryValue(made, "X", value), ERROR_SUCCESS);
    EXPECT_EQ(value.data, std::vector<std::uint8_t>{1});
    preview.CloseKey(made);
    preview.CloseKey(example);

    // The real registry still holds what it held.
    const HKEY real = Open(scene.base, HKEY_CURRENT_USER, "Software\\Example");
    EXPECT_EQ(scene.base.QueryValue(real, "Zeta", value), ERROR_SUCCESS);
    EXPECT_EQ(value.data, Bytes("last \xC3\xA9\0"sv));
    EXPECT_EQ(scene.base.QueryValue(real, "Added", value), ERROR_FILE_NOT_FOUND);
    HKEY missing = 0;
    EXPECT_EQ(scene.base.OpenKey(real, "New", KEY_READ, missing), ERROR_FILE_NOT_FOUND);
    // The base is watched as well when the test itself opens keys on it, so this close is needed
    // for TearDown to pass.
    scene.base.CloseKey(real);
    EXPECT_EQ(Ledger(scene.ledger), Rows{});
}

TEST_F(PreviewRegistryTest, AHiveTheRealRegistryHoldsReadOnlyRefusesTheSameChanges) {
    Scene& scene =
        Make(true, [](WatchedRegistry& base) { base.SetReadOnly(HKEY_CURRENT_USER, true); });
    IRegistry& preview = scene.preview;
    const HKEY example = Open(preview, HKEY_CURRENT_USER, "Software\\Example");
    using Call = std::function<long(IRegistry&, HKEY)>;
    // One scene serves all cases, which works because the refused ones change nothing and the last
    // one touches another hive.
    const struct {
        const char* what;
        Call call;
        long result;
    } cases[] = {
        {"set", [](IRegistry& r, HKEY k) { return r.SetValue(k, "Zeta", REG_NONE, {}); },
         ERROR_ACCESS_DENIED},
        {"delete a value", [](IRegistry& r, HKEY k) { return r.DeleteValue(k, "Zeta"); },
         ERROR_ACCESS_DENIED},
        {"delete a key", [](IRegistry& r, HKEY k) { return r.DeleteKey(k, "zSub"); },
         ERROR_ACCESS_DENIED},
        {"delete a tree", [](IRegistry& r, HKEY k) { return r.DeleteTree(k, "mIDDLE"); },
         ERROR_ACCESS_DENIED},
        {"create a missing key",
         [](IRegistry& r, HKEY k) {
             HKEY made = 0;
             return r.CreateKey(k, "New", made, nullptr);
         },
         ERROR_ACCESS_DENIED},
        {"open an existing key by create",
         [](IRegistry& r, HKEY k) {
             // For a key that exists, CreateKey amounts to opening it, which a read-only hive
             // allows.
             HKEY made = 0;
             const long result = r.CreateKey(k, "zSub", made, nullptr);
             r.CloseKey(made);
             return result;
         },
         ERROR_SUCCESS},
        {"read",
         [](IRegistry& r, HKEY k) {
             RegValue value;
             return r.QueryValue(k, "Zeta", value);
         },
         ERROR_SUCCESS},
        {"change another hive",
         [](IRegistry& r, HKEY) { return r.DeleteValue(HKEY_LOCAL_MACHINE, "RootValue"); },
         ERROR_SUCCESS},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.call(preview, example), c.result) << c.what;
    preview.CloseKey(example);
    EXPECT_EQ(Ledger(scene.ledger), Rows{"registry value HKEY_LOCAL_MACHINE\\RootValue"});
}

} // namespace
} // namespace nimbrel::test
