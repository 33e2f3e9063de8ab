#include "CoreWorld.h"
#include "fakes/CountingRegistry.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace nimbrel::test {
namespace {

constexpr const char* kApp = "Software\\Vendor\\App";

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

class RegistryLayerTest : public ::testing::Test {
protected:
    void Put(const std::string& path, const std::string& name, std::uint32_t type,
             const std::vector<std::uint8_t>& data) {
        HKEY key = 0;
        ASSERT_EQ(w.registry.CreateKey(HKEY_CURRENT_USER, path, key, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(w.registry.SetValue(key, name, type, data), ERROR_SUCCESS);
        w.registry.CloseKey(key);
    }
    bool KeyExists(const std::string& path) {
        HKEY key = 0;
        if (w.registry.OpenKey(HKEY_CURRENT_USER, path, KEY_READ, key) != ERROR_SUCCESS)
            return false;
        w.registry.CloseKey(key);
        return true;
    }
    std::optional<RegValue> Value(const std::string& path, const std::string& name) {
        HKEY key = 0;
        if (w.registry.OpenKey(HKEY_CURRENT_USER, path, KEY_READ, key) != ERROR_SUCCESS)
            return std::nullopt;
        RegValue value;
        const long status = w.registry.QueryValue(key, name, value);
        w.registry.CloseKey(key);
        return status == ERROR_SUCCESS ? std::optional<RegValue>(value) : std::nullopt;
    }

    CoreWorld w;
    RegistryLayer& reg = w.ctx.reg;
};

TEST_F(RegistryLayerTest, GetRegStringReadsTextWithOrWithoutItsTerminator) {
    const struct {
        const char* name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
        const char* text;
    } cases[] = {
        {"zero", REG_SZ, {'a', 'b', 'c', 0}, "abc"},
        {"plain", REG_SZ, {'a', 'b', 'c'}, "abc"},
        {"inner zero", REG_SZ, {'a', 0, 'b'}, "a"},
        {"empty", REG_SZ, {}, ""},
        {"expand", REG_EXPAND_SZ, {'%', 'x', '%', 0}, ""},
        {"dword", REG_DWORD, {1, 0, 0, 0}, ""},
        {"binary", REG_BINARY, {'a', 'b'}, ""},
    };
    for (const auto& c : cases)
        Put(kApp, c.name, c.type, c.data);
    for (const auto& c : cases)
        EXPECT_EQ(reg.GetRegString(HKEY_CURRENT_USER, kApp, c.name), c.text) << c.name;
    EXPECT_EQ(reg.GetRegString(HKEY_CURRENT_USER, kApp, "missing"), "");
    EXPECT_EQ(reg.GetRegString(HKEY_CURRENT_USER, "Software\\Nowhere", "zero"), "");
}

// As Windows stores a string: a reader that takes exactly the stored size finds its end.
TEST_F(RegistryLayerTest, TextIsStoredWithItsTerminator) {
    const std::vector<std::string> texts = {"", "héllo", "C:\\Program Files\\Nimbrel\\xp.cmd"};
    const std::function<void(const std::string&, const std::string&)> writers[] = {
        [this](const std::string& name, const std::string& text) {
            EXPECT_EQ(reg.SaveRegString(HKEY_CURRENT_USER, "Software\\New\\Key", name, text),
                      "Success");
        },
        [this](const std::string& name, const std::string& text) {
            std::uint32_t disposition = 0;
            reg.SetRegValue(HKEY_CURRENT_USER, "Software\\New\\Key", name, text, REG_SZ,
                            disposition);
        },
    };
    for (std::size_t writer = 0; writer < std::size(writers); ++writer) {
        for (const std::string& text : texts) {
            const std::string name = std::to_string(writer) + ":" + text;
            writers[writer](name, text);
            const auto value = Value("Software\\New\\Key", name);
            ASSERT_TRUE(value) << name;
            EXPECT_EQ(value->type, REG_SZ) << name;
            EXPECT_EQ(value->data, Bytes(text + std::string(1, '\0'))) << name;
            EXPECT_EQ(reg.GetRegString(HKEY_CURRENT_USER, "Software\\New\\Key", name), text)
                << name;
        }
    }
}

TEST_F(RegistryLayerTest, SaveRegStringReportsOnlyAKeyThatCannotBeReached) {
    // Handle 0 names no hive: the key can be neither opened nor created.
    EXPECT_EQ(reg.SaveRegString(0, "Software\\X", "a", "b"), "No! Key to Delete Or Key Not Found");
}

TEST_F(RegistryLayerTest, SetRegValueCreatesTheKeyAndWritesOnlyTextOrBinary) {
    std::uint32_t disposition = 0;
    reg.SetRegValue(HKEY_CURRENT_USER, "Software\\S1", "v", "text", REG_SZ, disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(Value("Software\\S1", "v")->data, Bytes(std::string("text\0", 5)));

    reg.SetRegValue(HKEY_CURRENT_USER, "Software\\S2", "b", "\x01\x02", REG_BINARY, disposition);
    EXPECT_EQ(Value("Software\\S2", "b")->type, REG_BINARY);
    EXPECT_EQ(Value("Software\\S2", "b")->data, Bytes("\x01\x02"));

    disposition = 0;
    reg.SetRegValue(HKEY_CURRENT_USER, "Software\\S3", "d", "42", REG_DWORD, disposition);
    EXPECT_TRUE(KeyExists("Software\\S3"));
    EXPECT_FALSE(Value("Software\\S3", "d"));

    // An existing key is opened, not created: the disposition is left alone.
    disposition = 77;
    reg.SetRegValue(HKEY_CURRENT_USER, "Software\\S1", "v", "again", REG_SZ, disposition);
    EXPECT_EQ(disposition, 77u);
    EXPECT_EQ(Value("Software\\S1", "v")->data, Bytes(std::string("again\0", 6)));
}

TEST_F(RegistryLayerTest, CreateRegKeyTellsWhetherTheKeyExistedAndRaises1001) {
    EXPECT_FALSE(reg.CreateRegKey(HKEY_CURRENT_USER, "Software\\Fresh"));
    EXPECT_TRUE(reg.CreateRegKey(HKEY_CURRENT_USER, "Software\\Fresh"));
    try {
        reg.CreateRegKey(0, "Software\\Fresh");
        FAIL() << "no error raised";
    } catch (const RunError& error) {
        EXPECT_EQ(error.Number(), 1001);
        EXPECT_STREQ(error.what(), "Unable to create the registry key");
    }
}

TEST_F(RegistryLayerTest, RemoveRegValueIsForgiving) {
    Put(kApp, "a", REG_SZ, Bytes("1"));
    Put(kApp, "b", REG_SZ, Bytes("2"));
    reg.RemoveRegValue(HKEY_CURRENT_USER, kApp, "A");
    reg.RemoveRegValue(HKEY_CURRENT_USER, kApp, "missing");
    reg.RemoveRegValue(HKEY_CURRENT_USER, "Software\\Nowhere", "b");
    EXPECT_FALSE(Value(kApp, "a"));
    EXPECT_TRUE(Value(kApp, "b"));
}

TEST_F(RegistryLayerTest, DelRegKeyListEmptiesTheKeyButKeepsItAndItsValues) {
    for (const char* sub : {"A", "B", "C"})
        Put(std::string(kApp) + "\\" + sub, "x", REG_SZ, Bytes("1"));
    Put(kApp, "kept", REG_SZ, Bytes("1"));
    EXPECT_TRUE(reg.DelRegKeyList(HKEY_CURRENT_USER, kApp));
    EXPECT_TRUE(KeyExists(kApp));
    EXPECT_TRUE(Value(kApp, "kept"));
    for (const char* sub : {"A", "B", "C"})
        EXPECT_FALSE(KeyExists(std::string(kApp) + "\\" + sub)) << sub;
    EXPECT_EQ(w.ctx.log.Procedure(), "DelRegKeyList");
}

TEST_F(RegistryLayerTest, DelRegKeyListOnAMissingKeyOrWhenAbortedRemovesNothing) {
    EXPECT_TRUE(reg.DelRegKeyList(HKEY_CURRENT_USER, "Software\\Nowhere"));

    Put(std::string(kApp) + "\\A", "x", REG_SZ, Bytes("1"));
    w.ctx.run.abort = true;
    EXPECT_TRUE(reg.DelRegKeyList(HKEY_CURRENT_USER, kApp));
    EXPECT_TRUE(KeyExists(std::string(kApp) + "\\A"));
}

TEST_F(RegistryLayerTest, DelRegKeyListStopsAtAKeyWithChildrenOnNt) {
    // Sorted order: A (no children) goes, B (has a child) refuses, C stays.
    Put(std::string(kApp) + "\\A", "x", REG_SZ, Bytes("1"));
    Put(std::string(kApp) + "\\B\\Child", "x", REG_SZ, Bytes("1"));
    Put(std::string(kApp) + "\\C", "x", REG_SZ, Bytes("1"));
    EXPECT_TRUE(reg.DelRegKeyList(HKEY_CURRENT_USER, kApp));
    EXPECT_FALSE(KeyExists(std::string(kApp) + "\\A"));
    EXPECT_TRUE(KeyExists(std::string(kApp) + "\\B\\Child"));
    EXPECT_TRUE(KeyExists(std::string(kApp) + "\\C"));
}

TEST(RegistryLayerFamilies, DeleteRegKeyWithSubkeysFailsOnNtAndTakesTheSubtreeOn9x) {
    for (const bool nt : {true, false}) {
        CoreWorld w(nt);
        HKEY key = 0;
        ASSERT_EQ(w.registry.CreateKey(HKEY_CURRENT_USER, "Software\\P\\Q\\R", key, nullptr),
                  ERROR_SUCCESS);
        w.registry.CloseKey(key);
        w.ctx.reg.DeleteRegKey(HKEY_CURRENT_USER, "Software\\P");
        const bool stillThere = w.registry.OpenKey(HKEY_CURRENT_USER, "Software\\P\\Q\\R", KEY_READ,
                                                   key) == ERROR_SUCCESS;
        EXPECT_EQ(stillThere, nt) << (nt ? "NT" : "9x");
        if (stillThere)
            w.registry.CloseKey(key);
        // 9x empties a whole list at once; NT needs the children gone first.
        CoreWorld list(nt);
        ASSERT_EQ(list.registry.CreateKey(HKEY_CURRENT_USER, "Software\\L\\A\\deep", key, nullptr),
                  ERROR_SUCCESS);
        list.registry.CloseKey(key);
        list.ctx.reg.DelRegKeyList(HKEY_CURRENT_USER, "Software\\L");
        const bool childLeft = list.registry.OpenKey(HKEY_CURRENT_USER, "Software\\L\\A", KEY_READ,
                                                     key) == ERROR_SUCCESS;
        EXPECT_EQ(childLeft, nt) << (nt ? "NT" : "9x");
        if (childLeft)
            list.registry.CloseKey(key);
    }
}

TEST(RegistryLayer, KeysAreClosedWhenTheRegistryThrows) {
    using Call = CountingRegistry::Call;
    const struct {
        const char* name;
        Call call;
        std::function<void(SettingsStore&, RegistryLayer&)> act;
        const char* logged; // null when the failure escapes to the caller
    } cases[] = {
        {"GetSetting", Call::QueryValue,
         [](SettingsStore& s, RegistryLayer&) { s.GetSetting("App", "Section", "k", "default"); },
         nullptr},
        {"SaveSetting", Call::SetValue,
         [](SettingsStore& s, RegistryLayer&) { s.SaveSetting("App", "Section", "k", "new"); },
         nullptr},
        {"GetRegString", Call::QueryValue,
         [](SettingsStore&, RegistryLayer& r) { r.GetRegString(HKEY_CURRENT_USER, kApp, "v"); },
         nullptr},
        {"RemoveRegValue", Call::DeleteValue,
         [](SettingsStore&, RegistryLayer& r) { r.RemoveRegValue(HKEY_CURRENT_USER, kApp, "v"); },
         nullptr},
        {"SetRegValue", Call::SetValue,
         [](SettingsStore&, RegistryLayer& r) {
             std::uint32_t disposition = 0;
             r.SetRegValue(HKEY_CURRENT_USER, kApp, "v", "new", REG_SZ, disposition);
         },
         nullptr},
        {"SaveRegString", Call::SetValue,
         [](SettingsStore&, RegistryLayer& r) {
             r.SaveRegString(HKEY_CURRENT_USER, kApp, "v", "new");
         },
         nullptr},
        {"DelRegKeyList", Call::EnumKey,
         [](SettingsStore&, RegistryLayer& r) { r.DelRegKeyList(HKEY_CURRENT_USER, kApp); },
         "EnumKey failed"},
    };
    for (const auto& c : cases) {
        CoreWorld w;
        w.ctx.settings.SaveSetting("App", "Section", "k", "old");
        w.ctx.reg.SaveRegString(HKEY_CURRENT_USER, kApp, "v", "old");
        w.ctx.reg.CreateRegKey(HKEY_CURRENT_USER, std::string(kApp) + "\\Child");
        CountingRegistry registry(w.registry);
        SettingsStore settings(registry);
        RegistryLayer reg(registry, w.ctx.run, w.ctx.log);
        registry.throwFrom = c.call;
        bool escaped = false;
        try {
            c.act(settings, reg);
        } catch (const std::runtime_error&) {
            escaped = true;
        }
        EXPECT_EQ(registry.OpenKeys(), 0u) << c.name;
        EXPECT_EQ(escaped, c.logged == nullptr) << c.name;
        if (c.logged) {
            EXPECT_NE(w.ErrorLog().find(c.logged), std::string::npos) << c.name;
        }
        EXPECT_EQ(w.ctx.settings.GetSetting("App", "Section", "k", ""), "old") << c.name;
        EXPECT_EQ(w.ctx.reg.GetRegString(HKEY_CURRENT_USER, kApp, "v"), "old") << c.name;
    }
}

} // namespace
} // namespace nimbrel::test
