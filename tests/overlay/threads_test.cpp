#include "overlay/threads.h"

#include <gtest/gtest.h>

#include "os/sim/sim_os.h"
#include "overlay/runtime.h"
#include "support/fake_shell.h"
#include "support/forwarding_os.h"
#include "support/key_query_counting_os.h"
#include "support/sim_window.h"

namespace zoravin::overlay {
namespace {

using fakes::FakeApp;
using fakes::sim_window;

constexpr int F3 = 0x72, F4 = 0x73, F7 = 0x76, M = 0x4D, ESC = 0x1B;
constexpr int SHIFT = 0x10, CTRL = 0x11, ALT = 0x12, LWIN = 0x5B, RWIN = 0x5C, LSHIFT = 0xA0;

class ThreadsTest : public ::testing::Test {
protected:
    // A runtime as start-up creates it, in place of the one used so far.
    void fresh() { runtime = std::make_unique<OverlayRuntime>(); }
    OverlayRuntime& rt() { return *runtime; }

    // One poll cycle, then the thread's sleep on the virtual clock.
    void cycle() { sim.sleep_ms(poller.step()); }
    // Sets a key, then runs one cycle.
    void key(int code, bool down) {
        sim.set_key(code, down);
        cycle();
    }
    void tap(int code) {
        key(code, true);
        key(code, false);
    }
    std::size_t published() { return app.emitted(RUNTIME_STATE_EVENT).size(); }
    void focus_game(bool game) {
        if (game) sim.set_foreground_window(game_window);
        else sim.set_foreground_window(other_window);
    }

    os::SimOs sim;
    FakeApp app;
    std::unique_ptr<OverlayRuntime> runtime = std::make_unique<OverlayRuntime>();
    HotkeyPoller poller{*runtime, sim, app};
    os::WindowId game_window = 0, other_window = 0;
};

TEST_F(ThreadsTest, TheGameIsInTheForegroundByItsProcessName) {
    struct Case {
        const char* exe;
        bool game;
    } cases[] = {{"TheIsle.exe", true},
                 {"theisleclient-win64-shipping.exe", true},
                 {"TheIsle-Win64-Shipping.EXE", true},
                 {"TheIsle.exe.bak", false},
                 {"steam.exe", false}};
    EXPECT_FALSE(is_game_in_foreground(sim));  // no foreground window
    os::ProcessId pid = 500;
    for (const auto& c : cases) {
        sim.add_process(++pid, c.exe);
        sim.set_foreground_window(sim.add_window(sim_window(c.exe, pid)));
        EXPECT_EQ(is_game_in_foreground(sim), c.game) << c.exe;
    }
    sim.set_foreground_window(sim.add_window(sim_window("no process", 0)));
    EXPECT_FALSE(is_game_in_foreground(sim));
    sim.set_foreground_window(sim.add_window(sim_window("gone", 9999)));
    EXPECT_FALSE(is_game_in_foreground(sim));
}

// Counts walks of the process list; a walk can be made to fail.
class WalkCountingOs : public fakes::ForwardingOs {
public:
    using ForwardingOs::ForwardingOs;
    Result<std::vector<os::ProcessEntry>> process_list() override {
        ++walks;
        if (fail) return make_error("no snapshot");
        return ForwardingOs::process_list();
    }
    int walks = 0;
    bool fail = false;
};

TEST_F(ThreadsTest, TheProbeWalksTheProcessesOnlyWhenTheFocusMoves) {
    WalkCountingOs os(sim);
    sim.add_process(77, "TheIsle.exe");
    sim.add_process(78, "firefox.exe");
    const auto game = sim.add_window(sim_window("The Isle", 77));
    const auto other = sim.add_window(sim_window("browser", 78));
    ForegroundProbe probe;
    EXPECT_FALSE(probe.is_game_in_foreground(os));  // nothing focused: no walk
    EXPECT_EQ(os.walks, 0);

    sim.set_foreground_window(game);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(probe.is_game_in_foreground(os));
    EXPECT_EQ(os.walks, 1);
    sim.set_foreground_window(other);
    EXPECT_FALSE(probe.is_game_in_foreground(os));
    EXPECT_FALSE(probe.is_game_in_foreground(os));
    EXPECT_EQ(os.walks, 2);

    // A list that cannot be read answers "not the game" and is asked again.
    os.fail = true;
    sim.set_foreground_window(game);
    EXPECT_FALSE(probe.is_game_in_foreground(os));
    os.fail = false;
    EXPECT_TRUE(probe.is_game_in_foreground(os));
    EXPECT_TRUE(probe.is_game_in_foreground(os));
    EXPECT_EQ(os.walks, 4);
}

TEST_F(ThreadsTest, HeldModifiersSuppressTheToggleKeyShiftDoesNot) {
    cycle();
    for (int modifier : {CTRL, ALT, LWIN, RWIN}) {
        sim.set_key(modifier, true);
        key(F4, true);
        key(modifier, false);  // letting go of the modifier first does not fire either
        key(F4, false);
        EXPECT_FALSE(rt().OVERLAY_ENABLED.load()) << modifier;
    }
    sim.set_key(SHIFT, true);
    key(F4, true);
    EXPECT_TRUE(rt().OVERLAY_ENABLED.load());
    EXPECT_EQ(rt().OVERLAY_KEY_PRESS_COUNT.load(), 1u);
}

TEST_F(ThreadsTest, AModifierBoundAsHotkeyWorksWhileOthersAreHeld) {
    rt().OVERLAY_TOGGLE_KEY = LSHIFT;
    sim.set_key(CTRL, true);
    cycle();
    key(LSHIFT, true);
    EXPECT_TRUE(rt().OVERLAY_ENABLED.load());
}

TEST_F(ThreadsTest, KeysHeldAtStartOrWhenReboundFireOnlyAfterARelease) {
    sim.set_key(F4, true);
    cycle();
    cycle();
    EXPECT_FALSE(rt().OVERLAY_ENABLED.load());
    key(F4, false);
    key(F4, true);
    EXPECT_TRUE(rt().OVERLAY_ENABLED.load());

    sim.set_key(F4, false);
    sim.set_key(F7, true);
    rt().OVERLAY_TOGGLE_KEY = F7;  // rebound to a key that is held
    rt().EDIT_MODE_KEY = 0;
    sim.advance_ms(1000);
    cycle();
    EXPECT_TRUE(rt().OVERLAY_ENABLED.load());
    key(F7, false);
    key(F7, true);
    EXPECT_FALSE(rt().OVERLAY_ENABLED.load());
}

TEST_F(ThreadsTest, DebouncesAcceptAPressExactlyAtTheirBoundary) {
    struct Case {
        int key;
        std::uint64_t gap;
        bool accepted;
    } cases[] = {{F4, 139, false}, {F4, 140, true}, {F3, 159, false}, {F3, 160, true}};
    for (const auto& c : cases) {
        fresh();
        HotkeyPoller fresh_poller(rt(), sim, app);
        app.run_posted();
        int toggles = 0;
        rt().set_quick_app_toggle_handler([&](os::Os&, shell::App&) { ++toggles; });
        fresh_poller.step();
        sim.set_key(c.key, true);
        fresh_poller.step();  // first press: accepted now
        sim.set_key(c.key, false);
        sim.advance_ms(c.gap / 2);
        fresh_poller.step();
        sim.set_key(c.key, true);
        sim.advance_ms(c.gap - c.gap / 2);
        fresh_poller.step();
        sim.set_key(c.key, false);
        fresh_poller.step();
        app.run_posted();
        int accepted = c.key == F4 ? static_cast<int>(rt().OVERLAY_KEY_PRESS_COUNT.load()) : toggles;
        EXPECT_EQ(accepted, c.accepted ? 2 : 1) << c.key << " after " << c.gap;
    }
}

TEST_F(ThreadsTest, QuickAppKeyPostsTheToggleWhetherTheOverlayIsOnOrOff) {
    int toggles = 0;
    rt().set_quick_app_toggle_handler([&](os::Os&, shell::App&) { ++toggles; });
    cycle();
    tap(F3);
    EXPECT_EQ(published(), 0u);  // the toggle's own apply tells the page
    app.run_posted();
    EXPECT_EQ(toggles, 1);
}

TEST_F(ThreadsTest, EditKeyTurnsTheOverlayOnInEditModeAndEscapeEndsItUncounted) {
    sim.set_key(ESC, true);  // held as edit mode begins: its first look only records it
    cycle();
    tap(F7);
    EXPECT_TRUE(rt().OVERLAY_ENABLED.load());
    EXPECT_TRUE(rt().OVERLAY_EDIT_MODE.load());
    EXPECT_EQ(rt().OVERLAY_KEY_PRESS_COUNT.load(), 1u);
    key(ESC, false);
    EXPECT_TRUE(rt().OVERLAY_EDIT_MODE.load());
    key(ESC, true);
    EXPECT_FALSE(rt().OVERLAY_EDIT_MODE.load());
    EXPECT_TRUE(rt().OVERLAY_ENABLED.load());
    EXPECT_EQ(rt().OVERLAY_KEY_PRESS_COUNT.load(), 1u);

    sim.advance_ms(200);
    tap(F4);  // off again: edit mode and the map close with it
    EXPECT_FALSE(rt().OVERLAY_ENABLED.load());
}

TEST_F(ThreadsTest, HoldModeShowsTheBigMapExactlyWhileTheKeyIsHeld) {
    rt().OVERLAY_ENABLED = true;
    cycle();
    key(M, true);
    EXPECT_TRUE(rt().BIGMAP_ACTIVE.load());
    EXPECT_EQ(app.pending_posted(), 1u);  // no overlay window yet: the publish queues an apply
    key(ESC, true);
    key(ESC, false);
    EXPECT_TRUE(rt().BIGMAP_ACTIVE.load());
    key(M, false);
    EXPECT_FALSE(rt().BIGMAP_ACTIVE.load());
    key(M, true);  // no debounce in hold mode
    EXPECT_TRUE(rt().BIGMAP_ACTIVE.load());
    EXPECT_TRUE(to_json(rt().build_overlay_runtime_state(sim))["bigmapActive"]);
    rt().BIGMAP_KEY = 0x4E;  // rebinding while open closes it
    cycle();
    EXPECT_FALSE(rt().BIGMAP_ACTIVE.load());

    // With a modifier held the whole hold stays closed.
    sim.set_key(M, false);
    rt().BIGMAP_KEY = M;
    cycle();
    sim.set_key(CTRL, true);
    key(M, true);
    key(CTRL, false);
    EXPECT_FALSE(rt().BIGMAP_ACTIVE.load());
}

TEST_F(ThreadsTest, WithAnOverlayWindowTheBigMapOnlyEmits) {
    app.add_window(OVERLAY_WINDOW_LABEL);
    rt().OVERLAY_ENABLED = true;
    cycle();
    key(M, true);
    key(M, false);
    EXPECT_EQ(published(), 2u);
    EXPECT_EQ(app.pending_posted(), 0u);
}

TEST_F(ThreadsTest, ToggleModeOpensWithTheKeyAndClosesWithEscape) {
    rt().OVERLAY_ENABLED = true;
    rt().BIGMAP_HOLD_MODE = false;
    app.add_window(OVERLAY_WINDOW_LABEL);
    cycle();
    tap(M);
    EXPECT_TRUE(rt().BIGMAP_ACTIVE.load());
    tap(M);  // within 140 ms of the first
    EXPECT_TRUE(rt().BIGMAP_ACTIVE.load());
    key(ESC, true);
    EXPECT_FALSE(rt().BIGMAP_ACTIVE.load());
    key(ESC, false);
    sim.advance_ms(140);
    tap(M);
    EXPECT_TRUE(rt().BIGMAP_ACTIVE.load());
    sim.advance_ms(140);
    tap(M);
    EXPECT_FALSE(rt().BIGMAP_ACTIVE.load());
}

TEST_F(ThreadsTest, EditModeClosesAnOpenBigMap) {
    rt().OVERLAY_ENABLED = true;
    cycle();
    key(M, true);
    rt().OVERLAY_EDIT_MODE = true;
    cycle();
    EXPECT_FALSE(rt().BIGMAP_ACTIVE.load());
}

TEST_F(ThreadsTest, NoHotkeyFiresWhileAKeyIsCaptured) {
    cycle();
    rt().KEY_CAPTURE_ACTIVE = true;
    sim.set_key(F4, true);
    EXPECT_EQ(poller.step(), HOTKEY_CAPTURE_POLL_MS);
    sim.set_key(F4, false);
    poller.step();
    sim.set_key(F4, true);
    poller.step();
    rt().KEY_CAPTURE_ACTIVE = false;  // F4 still held from the capture
    EXPECT_EQ(poller.step(), HOTKEY_POLL_MS);
    EXPECT_FALSE(rt().OVERLAY_ENABLED.load());
    key(F4, false);
    key(F4, true);
    EXPECT_TRUE(rt().OVERLAY_ENABLED.load());
}

// Drives the real loops: the thread's sleeps are where the test acts.
TEST_F(ThreadsTest, ACycleAsksForItsKeysOnceAndIdlesWithoutPublishing) {
    fakes::KeyQueryCountingOs os(sim);
    HotkeyPoller counted(rt(), os, app);
    using Queries = std::vector<std::vector<std::uint8_t>>;
    for (int i = 0; i < 3; ++i) counted.step();
    EXPECT_EQ(os.queries, (Queries(3, {F3, F4, F7, M})));
    // Escape joins the cycle's query while it can act; modifiers are read only for a held key.
    rt().OVERLAY_ENABLED = true;
    rt().OVERLAY_EDIT_MODE = true;
    os.queries.clear();
    counted.step();
    EXPECT_EQ(os.queries, (Queries{{F3, F4, F7, M, ESC}}));
    EXPECT_EQ(published(), 0u);
    EXPECT_EQ(app.pending_posted(), 0u);
    sim.set_key(F4, true);
    os.queries.clear();
    counted.step();
    EXPECT_EQ(os.queries, (Queries{{F3, F4, F7, M, ESC}, {ALT, CTRL, LWIN, RWIN}}));
}

class ScriptedOs : public fakes::ForwardingOs {
public:
    using ForwardingOs::ForwardingOs;
    void sleep_ms(std::uint64_t ms) override {
        sleeps.push_back(ms);
        if (on_sleep) on_sleep(sleeps.size());
        ForwardingOs::sleep_ms(ms);
    }
    std::vector<std::uint64_t> sleeps;
    std::function<void(std::size_t)> on_sleep;
};

TEST_F(ThreadsTest, HotkeyLoopPollsEvery8msAnd16msWhileCapturingAndEndsOnShutdown) {
    ScriptedOs os(sim);
    os.on_sleep = [&](std::size_t n) {
        if (n == 2) sim.set_key(F4, true);
        if (n == 3) rt().KEY_CAPTURE_ACTIVE = true;
        if (n == 4) rt().shutdown_overlay(os, app);
    };
    poll_overlay_hotkeys(rt(), os, app);
    EXPECT_EQ(os.sleeps, (std::vector<std::uint64_t>{8, 8, 8, 16}));
    EXPECT_EQ(rt().OVERLAY_KEY_PRESS_COUNT.load(), 1u);
}

TEST_F(ThreadsTest, WatcherLoopTicksEvery400msAndEndsOnShutdown) {
    ScriptedOs os(sim);
    rt().OVERLAY_ENABLED = true;
    os.on_sleep = [&](std::size_t n) {
        if (n == 3) rt().OVERLAY_SHUTDOWN = true;
    };
    watch_overlay_visibility(rt(), os, app);
    EXPECT_EQ(os.sleeps, (std::vector<std::uint64_t>{400, 400, 400}));
    EXPECT_EQ(published(), 1u);  // the first tick saw the overlay on
}

class WatcherTest : public ThreadsTest {
protected:
    void SetUp() override {
        ThreadsTest::SetUp();
        sim.add_process(77, "TheIsle.exe");
        sim.add_process(78, "firefox.exe");
        game_window = sim.add_window(sim_window("The Isle", 77));
        other_window = sim.add_window(sim_window("browser", 78));
        focus_game(false);
    }
    // Tick numbers (from 1) on which the watcher published.
    std::vector<int> run(int ticks, const std::function<void(int)>& before_tick = {}) {
        std::vector<int> published_on;
        for (int t = 1; t <= ticks; ++t) {
            if (before_tick) before_tick(t);
            if (watcher.tick()) published_on.push_back(t);
        }
        return published_on;
    }
    VisibilityWatcher watcher{*runtime, sim, app};
};

TEST_F(WatcherTest, FocusDecidesWhenAlwaysShowIsOff) {
    rt().OVERLAY_ENABLED = true;
    rt().OVERLAY_ALWAYS_SHOW = false;
    auto ticks = run(9, [&](int t) {
        if (t == 3) focus_game(true);
        if (t == 7) focus_game(false);
    });
    EXPECT_EQ(ticks, (std::vector<int>{3, 7}));
}

TEST_F(WatcherTest, AlwaysShowPublishesAtOnceThenEveryTenthTick) {
    auto ticks = run(31, [&](int t) {
        if (t == 2) rt().OVERLAY_ENABLED = true;
    });
    EXPECT_EQ(ticks, (std::vector<int>{2, 10, 20, 30}));
}

TEST_F(WatcherTest, TheFocusIsProbedEverySixthTickWhenNotNeeded) {
    focus_game(true);
    EXPECT_EQ(run(12), (std::vector<int>{6}));
}

TEST_F(WatcherTest, ARaisedMainWindowIsRepublishedEverySecondTick) {
    auto ticks = run(7, [&](int t) {
        if (t == 3) rt().QUICK_APP_TOP_ACTIVE = true;
    });
    EXPECT_EQ(ticks, (std::vector<int>{3, 4, 6}));
}

}  // namespace
}  // namespace zoravin::overlay
