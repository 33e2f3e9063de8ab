// The compact key: lookups without regard to case and the orders Windows gives must be those of
// the plain maps it replaced, on both sides of the point where a key's names get a hash index,
// and value data must survive the inline and block forms and every move between them.

#include "formats/RegistryKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

std::string Folded(std::string name) {
    return RegistryKey::Fold(name);
}

std::vector<std::string> Listed(const RegistryKey& key) {
    std::vector<std::string> names;
    for (std::size_t i = 0; const RegistryKey* child = key.ChildAt(i); ++i)
        names.emplace_back(child->Name());
    return names;
}

std::vector<std::string> ValueNames(const RegistryKey& key) {
    std::vector<std::string> names;
    for (std::size_t i = 0; const RegistryKey::Value* value = key.ValueAt(i); ++i)
        names.push_back(value->name.Str());
    return names;
}

// Subkeys added in a shuffled order, a few with the characters that sort differently when names
// are compared as upper case ("_" after the letters), then some taken: listed in the folded
// order, found under any case, and the taken ones gone.
TEST(RegistryKey, SubkeysAreListedInFoldedOrderAndFoundUnderAnyCase) {
    for (const std::size_t count : {3u, 8u, 9u, 40u, 2000u}) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < count; ++i)
            names.push_back((i % 5 == 0 ? "_k" : i % 5 == 1 ? "Key" : "kEy") + std::to_string(i));
        std::mt19937 random(static_cast<unsigned>(count));
        std::shuffle(names.begin(), names.end(), random);

        RegistryKey root("");
        std::map<std::string, std::string> expected; // by folded name, as the maps kept them
        for (const std::string& name : names) {
            root.AddChild(std::make_unique<RegistryKey>(name));
            expected.emplace(Folded(name), name);
        }
        for (std::size_t i = 0; i < names.size(); i += 3) {
            ASSERT_NE(root.TakeChild(Folded(names[i])), nullptr) << names[i];
            expected.erase(Folded(names[i]));
        }
        std::vector<std::string> order;
        for (const auto& [folded, name] : expected)
            order.push_back(name);
        EXPECT_EQ(Listed(root), order) << count;
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string lower = names[i];
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const RegistryKey* found = root.Child(lower);
            if (i % 3 == 0) {
                EXPECT_EQ(found, nullptr) << names[i];
            } else {
                ASSERT_NE(found, nullptr) << names[i];
                EXPECT_EQ(found->Name(), names[i]) << "the name keeps its case";
            }
        }
        // Adding after a listing keeps the order.
        root.AddChild(std::make_unique<RegistryKey>("AAA"));
        EXPECT_EQ(Listed(root).front(), "AAA") << "A sorts before K and _";
        EXPECT_EQ(root.ChildCount(), order.size() + 1);
    }
}

// Values keep the order they were stored in; setting one again under other case keeps its name
// and place; a taken value put back returns to its place, with the name it was given meanwhile.
TEST(RegistryKey, ValuesKeepTheirPlacesAcrossSetTakeAndRestore) {
    for (const std::size_t count : {2u, 8u, 9u, 300u}) {
        RegistryKey key("k");
        std::vector<std::string> names;
        for (std::size_t i = 0; i < count; ++i) {
            names.push_back("Value" + std::to_string(count - i));
            key.SetValue(names.back(), REG_DWORD, {1, 2, 3, static_cast<std::uint8_t>(i)});
        }
        EXPECT_EQ(ValueNames(key), names);

        key.SetValue(Folded(names[1]), REG_SZ, {'x', 0});
        EXPECT_EQ(ValueNames(key), names) << "set again under other case: same name, same place";
        ASSERT_NE(key.FindValue(names[1]), nullptr);
        EXPECT_EQ(key.FindValue(names[1])->type, static_cast<std::uint32_t>(REG_SZ));
        EXPECT_EQ(key.FindValue(names[1])->data, (std::vector<std::uint8_t>{'x', 0}));

        std::optional<RegistryKey::Value> taken = key.TakeValue(Folded(names[0]));
        ASSERT_TRUE(taken);
        EXPECT_EQ(key.FindValue(names[0]), nullptr);
        EXPECT_EQ(key.ValueCount(), count - 1);
        taken->name = "RENAMED";
        key.RestoreValue(std::move(*taken));
        std::vector<std::string> renamed = names;
        renamed[0] = "RENAMED";
        EXPECT_EQ(ValueNames(key), renamed) << count;
        EXPECT_NE(key.FindValue("renamed"), nullptr);
        EXPECT_EQ(key.FindValue("renamed")->data, (std::vector<std::uint8_t>{1, 2, 3, 0}));

        std::optional<RegistryKey::Value> last = key.TakeValue(names.back());
        ASSERT_TRUE(last);
        key.SetValue("Added", REG_NONE, {});
        EXPECT_EQ(ValueNames(key).back(), "Added") << "a new value goes last";
        for (std::size_t i = 1; i + 1 < count; ++i)
            EXPECT_NE(key.FindValue(Folded(names[i])), nullptr) << names[i];
    }
}

// Data of every size around the inline limit read back whole after copies, moves and swaps.
TEST(RegistryKey, ValueDataSurviveCopiesAndMoves) {
    for (std::size_t size = 0; size <= 20; ++size) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
        RegData data(bytes);
        RegData copy = data;
        RegData moved = std::move(copy);
        RegData assigned({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
        assigned = moved;
        EXPECT_EQ(moved, bytes) << size;
        EXPECT_EQ(assigned, bytes) << size;
        EXPECT_EQ(data.Vector(), bytes) << size;

        RegistryKey a("a");
        RegistryKey b("b");
        a.SetValue("v", REG_BINARY, data);
        b.SetValue("w", REG_BINARY, {1});
        a.SwapContents(b);
        ASSERT_NE(b.FindValue("V"), nullptr);
        EXPECT_EQ(b.FindValue("V")->data, bytes) << size;
        EXPECT_EQ(a.FindValue("v"), nullptr);
        const std::optional<RegistryKey::Value> taken = b.TakeValue("v");
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->data, bytes) << size;
    }
}

// One copy of a name is shared, whatever tree it was read into, and names that differ only in
// case stay apart.
TEST(RegistryKey, NamesAreInternedButKeepTheirCase) {
    const RegName a(std::string("Shell Folders"));
    const RegName b("Shell Folders");
    const RegName c("shell folders");
    EXPECT_EQ(a.View().data(), b.View().data());
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == c);
    EXPECT_EQ(c.View(), "shell folders");
    EXPECT_TRUE(RegName("").empty());
    EXPECT_TRUE(RegName().empty());
}

} // namespace
} // namespace nimbrel
