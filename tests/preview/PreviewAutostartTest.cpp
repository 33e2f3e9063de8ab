#include "preview/PreviewAutostart.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

TEST(PreviewAutostart, EveryChangeIsAnsweredAsMade) {
    PreviewAutostart autostart;
    for (const bool enabled : {true, false, true})
        EXPECT_TRUE(autostart.SetEnabled(enabled)) << enabled;
}

} // namespace
} // namespace nimbrel
