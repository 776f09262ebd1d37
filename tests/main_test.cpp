// The desktop shell's own pieces that need no window: the message for a
// refused Allegro version, and the key codes the rules and their tests share
// with Allegro.
#include "desktop/main.hpp"

#include <allegro5/allegro.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "ignored_keys.hpp"

namespace {

static_assert(ignored_keys::A == ALLEGRO_KEY_A && ignored_keys::PAD_4 == ALLEGRO_KEY_PAD_4 &&
              ignored_keys::ESCAPE == ALLEGRO_KEY_ESCAPE && ignored_keys::TAB == ALLEGRO_KEY_TAB &&
              ignored_keys::PAD_ENTER == ALLEGRO_KEY_PAD_ENTER);
static_assert(ignored_keys::MAX >= ALLEGRO_KEY_MAX, "no Allegro key reaches MAX");

TEST(VersionMessage, SpellsOutBothVersionsFieldByField) {
    struct Case {
        const char* name;
        std::uint32_t system_version;
        const char* expected;
    };
    const Case cases[] = {
        {"newer revision", 0x05020800,
         "The system Allegro version (5.2.8.0) does not match the version of this binding "
         "(5.2.6.1)"},
        {"older minor, all fields distinct", 0x05010c03,
         "The system Allegro version (5.1.12.3) does not match the version of this binding "
         "(5.2.6.1)"},
        {"fields of 255", 0xffffffff,
         "The system Allegro version (255.255.255.255) does not match the version of this "
         "binding (5.2.6.1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(version_mismatch_message(c.system_version), c.expected);
    }
}

}  // namespace
