#include "input/key_state.h"

#include <gtest/gtest.h>

#include "os/sim/sim_os.h"

namespace zoravin::input {
namespace {

constexpr int F4 = 0x73;
constexpr int SHIFT = 0x10, CTRL = 0x11, ALT = 0x12, LWIN = 0x5B, RWIN = 0x5C;

TEST(KeyState, ModifiersSuppressHotkeysButNeverThemselves) {
    os::SimOs sim;
    EXPECT_FALSE(blocking_modifier_held(sim, F4));
    for (int modifier : {ALT, CTRL, LWIN, RWIN}) {
        sim.set_key(modifier, true);
        EXPECT_TRUE(blocking_modifier_held(sim, F4)) << modifier;
        for (int own : {SHIFT, CTRL, ALT, LWIN, RWIN, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5})
            EXPECT_FALSE(blocking_modifier_held(sim, static_cast<KeyCode>(own))) << own;
        sim.set_key(modifier, false);
    }
    sim.set_key(SHIFT, true);
    EXPECT_FALSE(blocking_modifier_held(sim, F4));
}

}  // namespace
}  // namespace zoravin::input
