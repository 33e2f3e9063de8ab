#include "registry/MemoryRegistry.h"

#include "formats/RegeditText.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

using namespace std::literals;

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

HKEY Create(MemoryRegistry& reg, HKEY root, std::string_view path) {
    HKEY key = 0;
    EXPECT_EQ(reg.CreateKey(root, path, key, nullptr), ERROR_SUCCESS) << path;
    return key;
}

bool Exists(MemoryRegistry& reg, HKEY root, std::string_view path) {
    HKEY key = 0;
    const long rc = reg.OpenKey(root, path, KEY_READ, key);
    if (rc == ERROR_SUCCESS)
        reg.CloseKey(key);
    return rc == ERROR_SUCCESS;
}

std::vector<std::string> SubkeyNames(MemoryRegistry& reg, HKEY key) {
    std::vector<std::string> names;
    std::string name;
    for (std::uint32_t i = 0; reg.EnumKey(key, i, name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    return names;
}

std::vector<std::string> ValueNames(MemoryRegistry& reg, HKEY key) {
    std::vector<std::string> names;
    std::string name;
    for (std::uint32_t i = 0; reg.EnumValue(key, i, name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    return names;
}

// Watches the store hooks and lets a test make the hive read-only or the store fail.
class HookedRegistry : public MemoryRegistry {
public:
    explicit HookedRegistry(bool nt = true) : MemoryRegistry(nt) {}
    using MemoryRegistry::SetReadOnly;

    using MemoryRegistry::ReplaceHive;
    std::map<HKEY, int> loads;
    std::map<HKEY, int> changes; // stores asked for
    std::map<HKEY, int> reloads;
    std::vector<HiveEdit> stored; // every edit asked to be stored, in order
    long changeAnswer = ERROR_SUCCESS;

protected:
    void LoadHive(HKEY root) override { ++loads[root]; }
    long StoreChanges(HKEY root, const std::vector<HiveEdit>& edits) override {
        ++changes[root];
        stored.insert(stored.end(), edits.begin(), edits.end());
        return changeAnswer;
    }
    void ReloadHive(HKEY root) override { ++reloads[root]; }
};

TEST(MemoryRegistryValues, EveryTypeAndBothStringFormsKeepTheirBytes) {
    const struct {
        const char* name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
    } cases[] = {
        {"sz terminated", REG_SZ, Bytes("text\0"sv)},
        {"sz bare", REG_SZ, Bytes("text")},
        {"sz empty", REG_SZ, {}},
        {"sz only zero", REG_SZ, {0}},
        {"sz inner zero", REG_SZ, Bytes("a\0b\0"sv)},
        {"sz two zeros", REG_SZ, Bytes("ab\0\0"sv)},
        {"sz utf8", REG_SZ, Bytes("Gr\xC3\xBC\xC3\x9F\0"sv)},
        {"expand", REG_EXPAND_SZ, Bytes("%TEMP%\\x\0"sv)},
        {"binary", REG_BINARY, {0x00, 0xFF, 0x10}},
        {"binary empty", REG_BINARY, {}},
        {"dword", REG_DWORD, {0x2A, 0, 0, 0}},
        {"dword short", REG_DWORD, {1, 2}},
        {"multi", REG_MULTI_SZ, Bytes("a\0b\0\0"sv)},
        {"none", REG_NONE, {9}},
        {"qword", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"odd type", 0xFFFFFFFFu, {7}},
    };
    MemoryRegistry reg(true);
    const HKEY key = Create(reg, HKEY_CURRENT_USER, "Software\\Types");
    for (const auto& c : cases)
        ASSERT_EQ(reg.SetValue(key, c.name, c.type, c.data), ERROR_SUCCESS) << c.name;
    for (const auto& c : cases) {
        RegValue value;
        ASSERT_EQ(reg.QueryValue(key, c.name, value), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(value.type, c.type) << c.name;
        EXPECT_EQ(value.data, c.data) << c.name;
    }
}

TEST(MemoryRegistryValues, QueryReportsTheNeededSizeWhenTheBufferIsShort) {
    MemoryRegistry reg(true);
    const HKEY key = Create(reg, HKEY_CURRENT_USER, "k");
    const std::vector<std::uint8_t> data = Bytes("hello\0"sv);
    ASSERT_EQ(reg.SetValue(key, "", REG_SZ, data), ERROR_SUCCESS);
    const struct {
        std::size_t capacity;
        long rc;
    } cases[] = {{0, ERROR_MORE_DATA},
                 {5, ERROR_MORE_DATA},
                 {6, ERROR_SUCCESS},
                 {7, ERROR_SUCCESS},
                 {SIZE_MAX, ERROR_SUCCESS}};
    for (const auto& c : cases) {
        RegValue value;
        ASSERT_EQ(reg.QueryValue(key, "", value, c.capacity), c.rc) << c.capacity;
        EXPECT_EQ(value.type, REG_SZ) << c.capacity;
        EXPECT_EQ(value.data.size(), data.size()) << c.capacity;
        // Short of room, the data are not copied: only their size is told.
        const std::vector<std::uint8_t> expected =
            c.rc == ERROR_SUCCESS ? data : std::vector<std::uint8_t>(data.size(), 0);
        EXPECT_EQ(value.data, expected) << c.capacity;
    }
}

TEST(MemoryRegistryValues, MissingValuesAndDeletion) {
    MemoryRegistry reg(true);
    const HKEY key = Create(reg, HKEY_CURRENT_USER, "k");
    RegValue value;
    EXPECT_EQ(reg.QueryValue(key, "", value), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg.QueryValue(key, "x", value), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg.DeleteValue(key, "x"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(reg.SetValue(key, "x", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
    EXPECT_EQ(reg.DeleteValue(key, "X"), ERROR_SUCCESS);
    EXPECT_EQ(reg.QueryValue(key, "x", value), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg.DeleteValue(key, "x"), ERROR_FILE_NOT_FOUND);
}

TEST(MemoryRegistryValues, EnumerationKeepsStoredOrderAndFillsValues) {
    MemoryRegistry reg(true);
    const HKEY key = Create(reg, HKEY_CURRENT_USER, "k");
    for (const char* name : {"zeta", "Alpha", "", "mid"})
        ASSERT_EQ(reg.SetValue(key, name, REG_BINARY, Bytes(name)), ERROR_SUCCESS);
    // A replaced value keeps its place; a deleted and re-added one goes last.
    ASSERT_EQ(reg.SetValue(key, "ALPHA", REG_DWORD, {5, 0, 0, 0}), ERROR_SUCCESS);
    ASSERT_EQ(reg.DeleteValue(key, "zeta"), ERROR_SUCCESS);
    ASSERT_EQ(reg.SetValue(key, "Zeta", REG_SZ, {0}), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(reg, key), (std::vector<std::string>{"Alpha", "", "mid", "Zeta"}));

    std::string name;
    RegValue value;
    ASSERT_EQ(reg.EnumValue(key, 0, name, 16384, &value), ERROR_SUCCESS);
    EXPECT_EQ(value.type, REG_DWORD);
    EXPECT_EQ(value.data, (std::vector<std::uint8_t>{5, 0, 0, 0}));
    ASSERT_EQ(reg.EnumValue(key, 2, name, 16384, &value), ERROR_SUCCESS);
    EXPECT_EQ(value.data, Bytes("mid"));
    EXPECT_EQ(reg.EnumValue(key, 4, name), ERROR_NO_MORE_ITEMS);
}

TEST(MemoryRegistryKeys, SubkeysEnumerateInCaseInsensitiveOrderAndKeepTheirCase) {
    MemoryRegistry reg(true);
    const HKEY key = Create(reg, HKEY_CURRENT_USER, "Order");
    // Windows compares upper-cased names, so "_" (after "Z") sorts after every letter.
    for (const char* name : {"beta", "_under", "Zeta", "alpha2", "\xC3\x84rger", "Alpha", "10"})
        Create(reg, key, name);
    EXPECT_EQ(SubkeyNames(reg, key), (std::vector<std::string>{"10", "Alpha", "alpha2", "beta",
                                                               "Zeta", "_under", "\xC3\x84rger"}));
    std::string name;
    EXPECT_EQ(reg.EnumKey(key, 7, name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(reg.EnumKey(key, 1000, name), ERROR_NO_MORE_ITEMS);
}

TEST(MemoryRegistryKeys, NameBuffersMustHoldTheNameAndItsTerminator) {
    MemoryRegistry reg(true);
    const HKEY key = Create(reg, HKEY_CURRENT_USER, "k");
    const struct {
        const char* name; // the only subkey and the only value
        std::size_t capacity;
        long rc;
    } cases[] = {
        {"abcd", 4, ERROR_MORE_DATA},
        {"abcd", 5, ERROR_SUCCESS},
        {"abcd", 0, ERROR_MORE_DATA},
        {"\xC3\xA4\xC3\xB6\xC3\xBC", 4, ERROR_SUCCESS}, // three characters, six bytes
        {"\xC3\xA4\xC3\xB6\xC3\xBC", 3, ERROR_MORE_DATA},
        {"\xF0\x9F\x98\x80", 3, ERROR_SUCCESS}, // one character outside the BMP: two units
        {"\xF0\x9F\x98\x80", 2, ERROR_MORE_DATA},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(reg.DeleteTree(key, ""), ERROR_SUCCESS);
        Create(reg, key, c.name);
        ASSERT_EQ(reg.SetValue(key, c.name, REG_NONE, {}), ERROR_SUCCESS);
        std::string name;
        EXPECT_EQ(reg.EnumKey(key, 0, name, c.capacity), c.rc) << c.name << " " << c.capacity;
        EXPECT_EQ(name, c.rc == ERROR_SUCCESS ? c.name : "");
        EXPECT_EQ(reg.EnumValue(key, 0, name, c.capacity), c.rc) << c.name << " " << c.capacity;
        EXPECT_EQ(name, c.rc == ERROR_SUCCESS ? c.name : "");
    }
    // The unnamed value needs room for the terminator only.
    ASSERT_EQ(reg.DeleteTree(key, ""), ERROR_SUCCESS);
    ASSERT_EQ(reg.SetValue(key, "", REG_SZ, {0}), ERROR_SUCCESS);
    std::string name = "stale";
    EXPECT_EQ(reg.EnumValue(key, 0, name, 1), ERROR_SUCCESS);
    EXPECT_EQ(name, "");
    EXPECT_EQ(reg.EnumValue(key, 0, name, 0), ERROR_MORE_DATA);
}

TEST(MemoryRegistryKeys, NamesMatchWithoutRegardToAsciiCase) {
    MemoryRegistry reg(true);
    HKEY key = 0;
    std::uint32_t disposition = 0;
    ASSERT_EQ(reg.CreateKey(HKEY_CURRENT_USER, "Software\\MyApp", key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(reg.SetValue(key, "Name", REG_SZ, Bytes("a\0"sv)), ERROR_SUCCESS);

    HKEY again = 0;
    ASSERT_EQ(reg.CreateKey(HKEY_CURRENT_USER, "SOFTWARE\\myapp", again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    ASSERT_EQ(reg.SetValue(again, "NAME", REG_SZ, Bytes("b\0"sv)), ERROR_SUCCESS);
    RegValue value;
    ASSERT_EQ(reg.QueryValue(key, "nAmE", value), ERROR_SUCCESS);
    EXPECT_EQ(value.data, Bytes("b\0"sv));
    EXPECT_EQ(ValueNames(reg, key), std::vector<std::string>{"Name"});
    EXPECT_EQ(SubkeyNames(reg, HKEY_CURRENT_USER), std::vector<std::string>{"Software"});

    // Bytes above 0x7F are compared as they are: these are two keys.
    Create(reg, key, "\xC3\x84");
    Create(reg, key, "\xC3\xA4");
    EXPECT_EQ(SubkeyNames(reg, key).size(), 2u);
    EXPECT_FALSE(Exists(reg, HKEY_CURRENT_USER, "software\\myapp\\\xC3\x85"));
}

TEST(MemoryRegistryKeys, PathSpellingsThatNameTheSameKey) {
    MemoryRegistry reg(true);
    const HKEY key = Create(reg, HKEY_LOCAL_MACHINE, "a\\b");
    ASSERT_EQ(reg.SetValue(key, "v", REG_DWORD, {7, 0, 0, 0}), ERROR_SUCCESS);
    for (const char* path : {"a\\b", "A\\B", "a\\\\b", "a\\b\\", "\\a\\b", "a\\b\\\\"}) {
        HKEY open = 0;
        ASSERT_EQ(reg.OpenKey(HKEY_LOCAL_MACHINE, path, KEY_READ, open), ERROR_SUCCESS) << path;
        RegValue value;
        EXPECT_EQ(reg.QueryValue(open, "v", value), ERROR_SUCCESS) << path;
        EXPECT_EQ(reg.CloseKey(open), ERROR_SUCCESS);
    }
    // Opening with an empty path gives a new handle to the same key.
    HKEY self = 0;
    ASSERT_EQ(reg.OpenKey(key, "", KEY_READ, self), ERROR_SUCCESS);
    EXPECT_NE(self, key);
    RegValue value;
    EXPECT_EQ(reg.QueryValue(self, "v", value), ERROR_SUCCESS);
    HKEY root = 0;
    ASSERT_EQ(reg.OpenKey(HKEY_LOCAL_MACHINE, "", KEY_READ, root), ERROR_SUCCESS);
    EXPECT_NE(root, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(SubkeyNames(reg, root), std::vector<std::string>{"a"});

    HKEY missing = 123;
    EXPECT_EQ(reg.OpenKey(HKEY_LOCAL_MACHINE, "a\\c", KEY_READ, missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, 0u);
    // Each hive is a tree of its own.
    EXPECT_FALSE(Exists(reg, HKEY_CURRENT_USER, "a"));
}

TEST(MemoryRegistryKeys, CreateRefusesUnstorableNamesAndTooDeepPaths) {
    MemoryRegistry reg(true);
    HKEY key = 0;
    for (const std::string_view path :
         {std::string_view("a\nb"), std::string_view("a\rb"), "a\0b"sv}) {
        EXPECT_EQ(reg.CreateKey(HKEY_CURRENT_USER, path, key, nullptr), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(reg.SetValue(HKEY_CURRENT_USER, path, REG_NONE, {}), ERROR_INVALID_PARAMETER);
    }
    EXPECT_TRUE(SubkeyNames(reg, HKEY_CURRENT_USER).empty());
    EXPECT_TRUE(ValueNames(reg, HKEY_CURRENT_USER).empty());

    std::string deep;
    for (int i = 0; i < 511; ++i)
        deep += "k\\";
    const HKEY nearBottom = Create(reg, HKEY_CURRENT_USER, deep);
    EXPECT_EQ(reg.CreateKey(nearBottom, "a\\b", key, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(reg.CreateKey(nearBottom, "a", key, nullptr), ERROR_SUCCESS);
}

TEST(MemoryRegistryHandles, UnknownClosedAndPredefinedHandles) {
    MemoryRegistry reg(true);
    const HKEY key = Create(reg, HKEY_CURRENT_USER, "k");
    EXPECT_NE(key, 0u);
    EXPECT_TRUE(key < HKEY_CLASSES_ROOT || key > HKEY_DYN_DATA);
    const HKEY other = Create(reg, HKEY_CURRENT_USER, "k");
    EXPECT_NE(other, key);

    RegValue value;
    std::string name;
    HKEY out = 0;
    for (const HKEY bad : {HKEY{0}, HKEY{12345}, HKEY{0x80000007u}, HKEY{0xFFFFFFFFu}}) {
        EXPECT_EQ(reg.QueryValue(bad, "", value), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(reg.SetValue(bad, "", REG_NONE, {}), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(reg.EnumKey(bad, 0, name), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(reg.OpenKey(bad, "", KEY_READ, out), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(reg.DeleteTree(bad, "k"), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(reg.CloseKey(bad), ERROR_INVALID_HANDLE) << bad;
    }
    EXPECT_EQ(reg.CloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(reg.CloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg.QueryValue(key, "", value), ERROR_INVALID_HANDLE);
    EXPECT_EQ(reg.CloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(reg.EnumKey(HKEY_CURRENT_USER, 0, name), ERROR_SUCCESS);
}

TEST(MemoryRegistryHandles, HandlesToDeletedKeysAnswerKeyDeleted) {
    const struct {
        const char* how;
        std::function<long(MemoryRegistry&, HKEY self)> remove;
    } cases[] = {
        {"DeleteKey of the key",
         [](MemoryRegistry& r, HKEY) { return r.DeleteKey(HKEY_CURRENT_USER, "a\\b\\c"); }},
        {"DeleteKey through the handle",
         [](MemoryRegistry& r, HKEY self) { return r.DeleteKey(self, ""); }},
        {"DeleteTree of a parent",
         [](MemoryRegistry& r, HKEY) { return r.DeleteTree(HKEY_CURRENT_USER, "a"); }},
        {"DeleteTree of the root's keys",
         [](MemoryRegistry& r, HKEY) { return r.DeleteTree(HKEY_CURRENT_USER, ""); }},
    };
    for (const auto& c : cases) {
        MemoryRegistry reg(true);
        const HKEY key = Create(reg, HKEY_CURRENT_USER, "a\\b\\c");
        ASSERT_EQ(c.remove(reg, key), ERROR_SUCCESS) << c.how;
        // Created again under the same name, it is another key.
        const HKEY fresh = Create(reg, HKEY_CURRENT_USER, "a\\b\\c");
        RegValue value;
        std::string name;
        HKEY out = 0;
        EXPECT_EQ(reg.QueryValue(key, "", value), ERROR_KEY_DELETED) << c.how;
        EXPECT_EQ(reg.SetValue(key, "v", REG_NONE, {}), ERROR_KEY_DELETED) << c.how;
        EXPECT_EQ(reg.DeleteValue(key, "v"), ERROR_KEY_DELETED) << c.how;
        EXPECT_EQ(reg.EnumKey(key, 0, name), ERROR_KEY_DELETED) << c.how;
        EXPECT_EQ(reg.EnumValue(key, 0, name), ERROR_KEY_DELETED) << c.how;
        EXPECT_EQ(reg.OpenKey(key, "", KEY_READ, out), ERROR_KEY_DELETED) << c.how;
        EXPECT_EQ(reg.CreateKey(key, "d", out, nullptr), ERROR_KEY_DELETED) << c.how;
        EXPECT_EQ(reg.DeleteKey(key, ""), ERROR_KEY_DELETED) << c.how;
        EXPECT_EQ(reg.DeleteTree(key, ""), ERROR_KEY_DELETED) << c.how;
        EXPECT_EQ(reg.SetValue(fresh, "v", REG_NONE, {}), ERROR_SUCCESS) << c.how;
        EXPECT_EQ(reg.CloseKey(key), ERROR_SUCCESS) << c.how;
    }
}

TEST(MemoryRegistryDelete, KeyWithSubkeysByFamily) {
    const struct {
        bool nt;
        long rc;
        bool parentLeft;
    } cases[] = {{true, ERROR_ACCESS_DENIED, true}, {false, ERROR_SUCCESS, false}};
    for (const auto& c : cases) {
        MemoryRegistry reg(c.nt);
        const HKEY parent = Create(reg, HKEY_CURRENT_USER, "Soft\\Parent");
        ASSERT_EQ(reg.SetValue(parent, "p", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
        const HKEY child = Create(reg, parent, "Child\\Grandchild");
        ASSERT_EQ(reg.SetValue(child, "g", REG_DWORD, {2, 0, 0, 0}), ERROR_SUCCESS);
        const std::string before = reg.ExportHive(HKEY_CURRENT_USER);

        EXPECT_EQ(reg.DeleteKey(HKEY_CURRENT_USER, "soft\\parent"), c.rc) << c.nt;
        EXPECT_EQ(Exists(reg, HKEY_CURRENT_USER, "Soft\\Parent"), c.parentLeft) << c.nt;
        EXPECT_EQ(Exists(reg, HKEY_CURRENT_USER, "Soft\\Parent\\Child\\Grandchild"), c.parentLeft)
            << c.nt;
        EXPECT_TRUE(Exists(reg, HKEY_CURRENT_USER, "Soft")) << c.nt;
        if (c.parentLeft) {
            EXPECT_EQ(reg.ExportHive(HKEY_CURRENT_USER), before) << c.nt;
        }
    }
}

TEST(MemoryRegistryDelete, LeavesMissingKeysAndRootsOnEveryFamily) {
    for (const bool nt : {true, false}) {
        MemoryRegistry reg(nt);
        const HKEY leaf = Create(reg, HKEY_CURRENT_USER, "a\\leaf");
        Create(reg, HKEY_CURRENT_USER, "a\\other");
        EXPECT_EQ(reg.DeleteKey(HKEY_CURRENT_USER, "a\\missing"), ERROR_FILE_NOT_FOUND) << nt;
        EXPECT_EQ(reg.DeleteKey(HKEY_CURRENT_USER, "missing\\leaf"), ERROR_FILE_NOT_FOUND) << nt;
        EXPECT_EQ(reg.DeleteTree(HKEY_CURRENT_USER, "a\\missing"), ERROR_FILE_NOT_FOUND) << nt;
        EXPECT_EQ(reg.DeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED) << nt;
        HKEY root = 0;
        ASSERT_EQ(reg.OpenKey(HKEY_CURRENT_USER, "", KEY_READ, root), ERROR_SUCCESS);
        EXPECT_EQ(reg.DeleteKey(root, ""), ERROR_ACCESS_DENIED) << nt;
        EXPECT_EQ(reg.DeleteKey(leaf, ""), ERROR_SUCCESS) << nt;
        EXPECT_EQ(reg.DeleteKey(HKEY_CURRENT_USER, "A\\OTHER"), ERROR_SUCCESS) << nt;
        EXPECT_EQ(SubkeyNames(reg, HKEY_CURRENT_USER), std::vector<std::string>{"a"}) << nt;
        EXPECT_TRUE(SubkeyNames(reg, root).size() == 1 && SubkeyNames(reg, leaf).empty()) << nt;
    }
}

TEST(MemoryRegistryDelete, TreeRemovesSubtreesOnEveryFamily) {
    for (const bool nt : {true, false}) {
        MemoryRegistry reg(nt);
        const HKEY top = Create(reg, HKEY_CURRENT_USER, "Top");
        Create(reg, top, "x\\y\\z");
        Create(reg, top, "w");
        ASSERT_EQ(reg.SetValue(top, "v", REG_NONE, {}), ERROR_SUCCESS);
        EXPECT_EQ(reg.DeleteTree(top, "x"), ERROR_SUCCESS) << nt;
        EXPECT_EQ(SubkeyNames(reg, top), std::vector<std::string>{"w"}) << nt;

        // Without a subkey the key's contents go and the key stays.
        Create(reg, top, "x\\y");
        EXPECT_EQ(reg.DeleteTree(top, ""), ERROR_SUCCESS) << nt;
        EXPECT_TRUE(SubkeyNames(reg, top).empty()) << nt;
        EXPECT_TRUE(ValueNames(reg, top).empty()) << nt;
        EXPECT_TRUE(Exists(reg, HKEY_CURRENT_USER, "Top")) << nt;
        EXPECT_EQ(reg.DeleteTree(top, ""), ERROR_SUCCESS) << nt;
    }
}

TEST(MemoryRegistryDelete, DeletingIndexZeroRepeatedlyEmptiesAKey) {
    const struct {
        bool nt;
        bool tree;
        bool nested;
    } cases[] = {
        {true, false, false}, {false, false, true}, {true, true, true}, {false, true, true}};
    for (const auto& c : cases) {
        MemoryRegistry reg(c.nt);
        const HKEY key = Create(reg, HKEY_CURRENT_USER, "Recent");
        for (int i = 0; i < 25; ++i)
            Create(reg, key, "item" + std::to_string(i * 7 % 25) + (c.nested ? "\\sub" : ""));
        ASSERT_EQ(reg.SetValue(key, "kept", REG_NONE, {}), ERROR_SUCCESS);
        int deleted = 0;
        std::string name;
        while (reg.EnumKey(key, 0, name) == ERROR_SUCCESS && deleted < 100) {
            ASSERT_EQ(c.tree ? reg.DeleteTree(key, name) : reg.DeleteKey(key, name), ERROR_SUCCESS)
                << name;
            ++deleted;
        }
        EXPECT_EQ(deleted, 25);
        EXPECT_EQ(reg.EnumKey(key, 0, name), ERROR_NO_MORE_ITEMS);
        EXPECT_EQ(ValueNames(reg, key), std::vector<std::string>{"kept"});
    }
}

TEST(MemoryRegistryHooks, EachHiveLoadsOnceWhenFirstReached) {
    HookedRegistry reg;
    HKEY key = 0;
    EXPECT_EQ(reg.OpenKey(HKEY_USERS, "missing", KEY_READ, key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg.loads, (std::map<HKEY, int>{{HKEY_USERS, 1}}));
    key = Create(reg, HKEY_USERS, "a");
    RegValue value;
    reg.QueryValue(key, "", value);
    std::string name;
    reg.EnumKey(HKEY_USERS, 0, name);
    EXPECT_EQ(reg.loads, (std::map<HKEY, int>{{HKEY_USERS, 1}}));
    reg.ExportHive(HKEY_CLASSES_ROOT);
    reg.EnumValue(HKEY_DYN_DATA, 0, name);
    EXPECT_EQ(reg.loads,
              (std::map<HKEY, int>{{HKEY_USERS, 1}, {HKEY_CLASSES_ROOT, 1}, {HKEY_DYN_DATA, 1}}));
    EXPECT_EQ(reg.changes, (std::map<HKEY, int>{{HKEY_USERS, 1}}));
}

TEST(MemoryRegistryHooks, EveryChangeIsReportedOnceAndNonChangesAreNot) {
    HookedRegistry reg(false);
    const HKEY key = Create(reg, HKEY_CURRENT_USER, "a\\b\\c\\d");
    EXPECT_EQ(reg.changes[HKEY_CURRENT_USER], 1);
    const struct {
        const char* what;
        std::function<long()> call;
        long rc;
        int changes;
    } cases[] = {
        {"open existing",
         [&] {
             HKEY k = 0;
             return reg.CreateKey(HKEY_CURRENT_USER, "A\\B", k, nullptr);
         },
         ERROR_SUCCESS, 0},
        {"set", [&] { return reg.SetValue(key, "v", REG_NONE, {}); }, ERROR_SUCCESS, 1},
        {"replace", [&] { return reg.SetValue(key, "V", REG_BINARY, {1}); }, ERROR_SUCCESS, 1},
        {"delete value", [&] { return reg.DeleteValue(key, "v"); }, ERROR_SUCCESS, 1},
        {"delete missing value", [&] { return reg.DeleteValue(key, "v"); }, ERROR_FILE_NOT_FOUND,
         0},
        {"delete missing key", [&] { return reg.DeleteKey(HKEY_CURRENT_USER, "zz"); },
         ERROR_FILE_NOT_FOUND, 0},
        {"delete subtree on 9x", [&] { return reg.DeleteKey(HKEY_CURRENT_USER, "a\\b"); },
         ERROR_SUCCESS, 1},
        {"create nested",
         [&] {
             HKEY k = 0;
             return reg.CreateKey(HKEY_CURRENT_USER, "x\\y\\z", k, nullptr);
         },
         ERROR_SUCCESS, 1},
        {"delete tree", [&] { return reg.DeleteTree(HKEY_CURRENT_USER, "x"); }, ERROR_SUCCESS, 1},
        {"delete what is left", [&] { return reg.DeleteTree(HKEY_CURRENT_USER, "a"); },
         ERROR_SUCCESS, 1},
        {"set on the root", [&] { return reg.SetValue(HKEY_CURRENT_USER, "r", REG_NONE, {}); },
         ERROR_SUCCESS, 1},
        {"empty the root", [&] { return reg.DeleteTree(HKEY_CURRENT_USER, ""); }, ERROR_SUCCESS, 1},
        {"empty it again", [&] { return reg.DeleteTree(HKEY_CURRENT_USER, ""); }, ERROR_SUCCESS, 0},
    };
    for (const auto& c : cases) {
        const int before = reg.changes[HKEY_CURRENT_USER];
        EXPECT_EQ(c.call(), c.rc) << c.what;
        EXPECT_EQ(reg.changes[HKEY_CURRENT_USER] - before, c.changes) << c.what;
    }
    EXPECT_EQ(reg.changes.size(), 1u);
}

// Changes that a failing store and a read-only hive must both refuse without a trace.
struct ChangeCase {
    const char* what;
    std::function<long(MemoryRegistry&, HKEY key)> call;
};

std::vector<ChangeCase> EveryChange() {
    return {
        {"create new",
         [](MemoryRegistry& r, HKEY) {
             HKEY k = 0;
             return r.CreateKey(HKEY_CURRENT_USER, "new\\deeper", k, nullptr);
         }},
        {"create below",
         [](MemoryRegistry& r, HKEY key) {
             HKEY k = 0;
             return r.CreateKey(key, "sub", k, nullptr);
         }},
        {"set new",
         [](MemoryRegistry& r, HKEY key) { return r.SetValue(key, "fresh", REG_SZ, {0}); }},
        {"replace",
         [](MemoryRegistry& r, HKEY key) { return r.SetValue(key, "Second", REG_BINARY, {9}); }},
        {"delete first value",
         [](MemoryRegistry& r, HKEY key) { return r.DeleteValue(key, "first"); }},
        {"delete key",
         [](MemoryRegistry& r, HKEY) { return r.DeleteKey(HKEY_CURRENT_USER, "App\\Leaf"); }},
        {"delete own key",
         [](MemoryRegistry& r, HKEY) { return r.DeleteKey(HKEY_CURRENT_USER, "Other"); }},
        {"delete tree",
         [](MemoryRegistry& r, HKEY) { return r.DeleteTree(HKEY_CURRENT_USER, "App"); }},
        {"empty key", [](MemoryRegistry& r, HKEY key) { return r.DeleteTree(key, ""); }},
        {"empty root", [](MemoryRegistry& r, HKEY) { return r.DeleteTree(HKEY_CURRENT_USER, ""); }},
    };
}

HKEY Populate(MemoryRegistry& reg) {
    const HKEY key = Create(reg, HKEY_CURRENT_USER, "App");
    Create(reg, key, "Leaf");
    Create(reg, HKEY_CURRENT_USER, "Other");
    reg.SetValue(key, "first", REG_DWORD, {1, 0, 0, 0});
    reg.SetValue(key, "second", REG_SZ, Bytes("x\0"sv));
    reg.SetValue(key, "third", REG_BINARY, {3});
    return key;
}

TEST(MemoryRegistryHooks, AFailedStoreAnswersTheChangeAndUndoesIt) {
    for (const ChangeCase& c : EveryChange()) {
        HookedRegistry reg;
        const HKEY key = Populate(reg);
        const std::string before = reg.ExportHive(HKEY_CURRENT_USER);
        reg.changeAnswer = ERROR_ACCESS_DENIED;
        EXPECT_EQ(c.call(reg, key), ERROR_ACCESS_DENIED) << c.what;
        EXPECT_EQ(reg.ExportHive(HKEY_CURRENT_USER), before) << c.what;
        // The handle still names the same key and the store works again afterwards.
        reg.changeAnswer = ERROR_SUCCESS;
        EXPECT_EQ(reg.SetValue(key, "after", REG_NONE, {}), ERROR_SUCCESS) << c.what;
        EXPECT_EQ(ValueNames(reg, key),
                  (std::vector<std::string>{"first", "second", "third", "after"}))
            << c.what;
    }
}

TEST(MemoryRegistryHooks, AReadOnlyHiveRefusesEveryChangeAndStillReads) {
    for (const ChangeCase& c : EveryChange()) {
        HookedRegistry reg;
        const HKEY key = Populate(reg);
        const std::string before = reg.ExportHive(HKEY_CURRENT_USER);
        const int changes = reg.changes[HKEY_CURRENT_USER];
        reg.SetReadOnly(HKEY_CURRENT_USER, true);
        EXPECT_EQ(c.call(reg, key), ERROR_ACCESS_DENIED) << c.what;
        EXPECT_EQ(reg.ExportHive(HKEY_CURRENT_USER), before) << c.what;
        EXPECT_EQ(reg.changes[HKEY_CURRENT_USER], changes) << c.what;
    }
    HookedRegistry reg;
    const HKEY key = Populate(reg);
    reg.SetReadOnly(HKEY_CURRENT_USER, true);
    RegValue value;
    EXPECT_EQ(reg.QueryValue(key, "third", value), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(reg, HKEY_CURRENT_USER), (std::vector<std::string>{"App", "Other"}));
    HKEY existing = 0;
    std::uint32_t disposition = 0;
    EXPECT_EQ(reg.CreateKey(HKEY_CURRENT_USER, "app\\leaf", existing, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    std::string error;
    EXPECT_FALSE(reg.ImportHive(HKEY_CURRENT_USER, "REGEDIT4\r\n", error));
    EXPECT_FALSE(error.empty());
    // Other hives are not affected, and the flag can be lifted.
    EXPECT_TRUE(reg.IsReadOnly(HKEY_CURRENT_USER));
    EXPECT_FALSE(reg.IsReadOnly(HKEY_LOCAL_MACHINE));
    EXPECT_FALSE(reg.IsReadOnly(key)); // not a hive's handle
    EXPECT_EQ(reg.SetValue(HKEY_LOCAL_MACHINE, "v", REG_NONE, {}), ERROR_SUCCESS);
    reg.SetReadOnly(HKEY_CURRENT_USER, false);
    EXPECT_FALSE(reg.IsReadOnly(HKEY_CURRENT_USER));
    EXPECT_EQ(reg.DeleteValue(key, "third"), ERROR_SUCCESS);
}

TEST(MemoryRegistryHives, NamesAndHandlesOfTheSevenHives) {
    const struct {
        HKEY root;
        const char* name;
    } cases[] = {{HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
                 {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
                 {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
                 {HKEY_USERS, "HKEY_USERS"},
                 {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA"},
                 {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
                 {HKEY_DYN_DATA, "HKEY_DYN_DATA"}};
    for (const auto& c : cases) {
        EXPECT_EQ(MemoryRegistry::HiveName(c.root), c.name);
        EXPECT_EQ(MemoryRegistry::HiveHandle(c.name), c.root);
    }
    for (const HKEY other : {HKEY{0}, HKEY{1}, HKEY{0x80000007u}})
        EXPECT_EQ(MemoryRegistry::HiveName(other), "") << other;
    for (const char* other : {"", "HKCU", "hkey_current_user", "HKEY_CURRENT_USER\\"})
        EXPECT_EQ(MemoryRegistry::HiveHandle(other), 0u) << other;
}

// The edits a registry reports, applied to another copy of the hive as it was, give the hive as
// it is: that is what lets a save apply this process's changes to the file as another writer left
// it.
TEST(MemoryRegistryHooks, ReportedEditsReplayedOnACopyGiveTheSameHive) {
    for (const bool nt : {true, false}) {
        HookedRegistry reg(nt);
        std::string error;
        const std::string start = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Soft\\App]\r\n"
                                  "\"Keep\"=\"k\"\r\n\"Gone\"=\"g\"\r\n\r\n"
                                  "[HKEY_CURRENT_USER\\Soft\\Old\\Deep]\r\n\r\n"
                                  "[HKEY_CURRENT_USER\\Full]\r\n\"a\"=dword:00000001\r\n\r\n"
                                  "[HKEY_CURRENT_USER\\Full\\Sub]\r\n\r\n";
        ASSERT_TRUE(reg.ImportHive(HKEY_CURRENT_USER, start, error)) << error;
        reg.stored.clear();

        HKEY app = 0;
        ASSERT_EQ(reg.OpenKey(HKEY_CURRENT_USER, "soft\\APP", KEY_FULL_ACCESS, app), ERROR_SUCCESS);
        ASSERT_EQ(reg.SetValue(app, "New", REG_SZ, Bytes("n\0"sv)), ERROR_SUCCESS);
        ASSERT_EQ(reg.SetValue(app, "keep", REG_BINARY, {7}), ERROR_SUCCESS); // another case
        ASSERT_EQ(reg.DeleteValue(app, "GONE"), ERROR_SUCCESS);
        HKEY made = 0;
        ASSERT_EQ(reg.CreateKey(app, "Made\\Twice", made, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(reg.SetValue(made, "", REG_SZ, Bytes("d\0"sv)), ERROR_SUCCESS);
        ASSERT_EQ(reg.DeleteTree(HKEY_CURRENT_USER, "SOFT\\old"), ERROR_SUCCESS);
        HKEY full = 0;
        ASSERT_EQ(reg.OpenKey(HKEY_CURRENT_USER, "Full", KEY_FULL_ACCESS, full), ERROR_SUCCESS);
        ASSERT_EQ(reg.DeleteTree(full, ""), ERROR_SUCCESS);
        ASSERT_EQ(reg.DeleteKey(made, ""), ERROR_SUCCESS);

        RegistryKey copy("");
        ASSERT_TRUE(RegeditText::Read(start, "HKEY_CURRENT_USER", copy, error)) << error;
        for (const HiveEdit& edit : reg.stored)
            ASSERT_TRUE(edit.ApplyTo(copy, "HKEY_CURRENT_USER"));
        EXPECT_EQ(RegeditText::Write(copy, "HKEY_CURRENT_USER"), reg.ExportHive(HKEY_CURRENT_USER))
            << nt;
    }
}

TEST(MemoryRegistryHooks, HeldChangesAreStoredOnceAtTheOutermostEnd) {
    HookedRegistry reg;
    reg.BeginChanges();
    const HKEY key = Create(reg, HKEY_CURRENT_USER, "a");
    reg.BeginChanges(); // nested: still held
    ASSERT_EQ(reg.SetValue(key, "v", REG_NONE, {}), ERROR_SUCCESS);
    ASSERT_EQ(reg.SetValue(HKEY_LOCAL_MACHINE, "w", REG_NONE, {}), ERROR_SUCCESS);
    EXPECT_EQ(reg.EndChanges(), ERROR_SUCCESS);
    EXPECT_TRUE(reg.changes.empty());
    EXPECT_EQ(reg.EndChanges(), ERROR_SUCCESS);
    EXPECT_EQ(reg.changes, (std::map<HKEY, int>{{HKEY_CURRENT_USER, 1}, {HKEY_LOCAL_MACHINE, 1}}));
    EXPECT_EQ(reg.stored.size(), 3u);

    // A store that fails: EndChanges says so and the hive is taken back from the store.
    reg.changeAnswer = ERROR_REGISTRY_IO_FAILED;
    reg.BeginChanges();
    ASSERT_EQ(reg.DeleteValue(key, "v"), ERROR_SUCCESS);
    EXPECT_EQ(reg.EndChanges(), ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(reg.reloads, (std::map<HKEY, int>{{HKEY_CURRENT_USER, 1}}));
    EXPECT_EQ(reg.EndChanges(), ERROR_SUCCESS) << "an unmatched end holds nothing";
}

} // namespace
} // namespace nimbrel
