#include "input/key_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "os/sim/sim_os.h"
#include "support/key_query_counting_os.h"

namespace zoravin::input {
namespace {

constexpr int F4 = 0x73, M = 0x4D, ESC = 0x1B;
constexpr int SHIFT = 0x10, CTRL = 0x11, ALT = 0x12, LWIN = 0x5B, RWIN = 0x5C;

using Queries = std::vector<std::vector<KeyCode>>;

// Whether the hotkey is suppressed, read in a cycle of its own.
bool suppressed(os::Os& os, int code) {
    KeyCycle keys(os);
    keys.begin({});
    return blocking_modifier_held(keys, static_cast<KeyCode>(code));
}

TEST(KeyState, ModifiersSuppressHotkeysButNeverThemselves) {
    os::SimOs sim;
    EXPECT_FALSE(suppressed(sim, F4));
    for (int modifier : {ALT, CTRL, LWIN, RWIN}) {
        sim.set_key(modifier, true);
        EXPECT_TRUE(suppressed(sim, F4)) << modifier;
        for (int own : {SHIFT, CTRL, ALT, LWIN, RWIN, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5})
            EXPECT_FALSE(suppressed(sim, own)) << own;
        sim.set_key(modifier, false);
    }
    sim.set_key(SHIFT, true);
    EXPECT_FALSE(suppressed(sim, F4));
}

TEST(KeyState, ACycleAsksOnceForItsKeysAndHoldsThemUntilTheNext) {
    os::SimOs sim;
    fakes::KeyQueryCountingOs os(sim);
    KeyCycle keys(os);
    sim.set_key(M, true);
    // Unbound (0) and repeated keys are not asked for.
    keys.begin({F4, 0, M, F4, ESC});
    ASSERT_EQ(os.queries, (Queries{{F4, M, ESC}}));
    EXPECT_TRUE(keys.down(M));
    EXPECT_FALSE(keys.down(F4));
    EXPECT_FALSE(keys.down(0));
    // A change within the cycle is seen by the next one.
    sim.set_key(F4, true);
    sim.set_key(M, false);
    EXPECT_FALSE(keys.down(F4));
    EXPECT_TRUE(keys.down(M));
    EXPECT_EQ(os.queries.size(), 1u);
    keys.begin({F4, M});
    EXPECT_TRUE(keys.down(F4));
    EXPECT_FALSE(keys.down(M));
    EXPECT_EQ(os.queries.size(), 2u);
}

TEST(KeyState, KeysACycleDidNotExpectAreReadOnceWhenFirstNeeded) {
    os::SimOs sim;
    fakes::KeyQueryCountingOs os(sim);
    KeyCycle keys(os);
    keys.begin({F4});
    sim.set_key(ESC, true);
    sim.set_key(CTRL, true);
    EXPECT_TRUE(keys.down(ESC));
    EXPECT_TRUE(keys.down(ESC));
    // The modifiers are read together, and only those not read yet.
    EXPECT_TRUE(blocking_modifier_held(keys, F4));
    EXPECT_TRUE(blocking_modifier_held(keys, F4));
    EXPECT_EQ(os.queries, (Queries{{F4}, {ESC}, {ALT, CTRL, LWIN, RWIN}}));
    keys.begin({CTRL, F4});
    EXPECT_TRUE(blocking_modifier_held(keys, F4));
    EXPECT_EQ(os.queries.back(), (std::vector<KeyCode>{ALT, LWIN, RWIN}));
}

}  // namespace
}  // namespace zoravin::input
