#include "registry/RegKeyGuard.h"

#include "fakes/CountingRegistry.h"
#include "registry/MemoryRegistry.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace nimbrel {
namespace {

using test::CountingRegistry;

TEST(RegKeyGuard, ClosesItsKeyWhenTheScopeEndsOrAnExceptionLeavesIt) {
    const struct {
        const char* name;
        bool throws;
    } cases[] = {{"the scope ends", false}, {"an exception leaves the scope", true}};
    for (const auto& c : cases) {
        MemoryRegistry memory(true);
        CountingRegistry registry(memory);
        HKEY held = 0;
        bool thrown = false;
        try {
            RegKeyGuard key(registry);
            ASSERT_EQ(registry.CreateKey(HKEY_CURRENT_USER, "Software\\Test", key.Out(), nullptr),
                      ERROR_SUCCESS);
            held = key.Get();
            ASSERT_EQ(registry.OpenKeys(), 1u) << c.name;
            registry.throwFrom =
                c.throws ? CountingRegistry::Call::SetValue : CountingRegistry::Call::None;
            registry.SetValue(key.Get(), "v", REG_SZ, {'x', 0});
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        EXPECT_EQ(thrown, c.throws) << c.name;
        EXPECT_EQ(registry.OpenKeys(), 0u) << c.name;
        EXPECT_EQ(registry.closeCalls, 1) << c.name;
        EXPECT_EQ(memory.CloseKey(held), ERROR_INVALID_HANDLE) << c.name << ": already closed";
    }
}

TEST(RegKeyGuard, AFailedOpenLeavesNothingToClose) {
    MemoryRegistry memory(true);
    CountingRegistry registry(memory);
    {
        RegKeyGuard key(registry);
        EXPECT_EQ(registry.OpenKey(HKEY_CURRENT_USER, "Software\\Missing", KEY_READ, key.Out()),
                  ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(key.Get(), 0u);
    }
    EXPECT_EQ(registry.closeCalls, 0);
}

TEST(RegKeyGuard, CloseAnswersTheRegistryAndTheKeyIsNotClosedTwice) {
    MemoryRegistry memory(true);
    CountingRegistry registry(memory);
    {
        RegKeyGuard key(registry);
        ASSERT_EQ(registry.CreateKey(HKEY_CURRENT_USER, "Software\\Test", key.Out(), nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(key.Close(), ERROR_SUCCESS);
        EXPECT_EQ(key.Get(), 0u);
        EXPECT_EQ(registry.OpenKeys(), 0u);
    }
    EXPECT_EQ(registry.closeCalls, 1);

    // A guard whose create failed reports the close as failed, which callers that report the
    // close rely on.
    RegKeyGuard empty(registry);
    EXPECT_EQ(empty.Close(), ERROR_INVALID_HANDLE);
}

} // namespace
} // namespace nimbrel
