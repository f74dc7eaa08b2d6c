/*
 * Checks the overlay runtime's state rules without the real window code: what a sync or command
 * changes, which events reach the page and how much work is queued. Tests call the runtime
 * directly through rt(), or through call(), which sends a named command with JSON arguments
 * through the router as the page would. A publish emits the state at once but queues at most one
 * apply, so emitted events and pending posts are counted separately. The runtime lives inside
 * AppState, which fresh() replaces, while the simulated OS and the app carry over with their
 * events and key states.
 */
#include "overlay/runtime.h"

#include <gtest/gtest.h>

#include "main/router.h"
#include "os/sim/sim_os.h"
#include "support/fake_shell.h"
#include "support/sim_window.h"

namespace zoravin::overlay {
namespace {

using fakes::FakeApp;
using fakes::FakeInvocation;
using fakes::sim_window;
using shell::Json;

class RuntimeTest : public ::testing::Test {
protected:
    // A runtime as start-up creates it, in place of the one used so far.
    void fresh() { app_state = std::make_unique<AppState>(); }
    // Looked up at each use, because fresh() destroys the old AppState and a reference kept across
    // it would dangle.
    OverlayRuntime& rt() { return app_state->overlay; }

    // Fills in the two hotkeys that have no default; other fields keep the defaults of
    // OverlayRuntimeSyncInput until a test sets them. An empty enabled means that on/off and edit
    // mode are left as they are.
    OverlayRuntimeSyncInput input(std::optional<bool> enabled, bool edit_mode = false) {
        OverlayRuntimeSyncInput in;
        in.enabled = enabled;
        in.edit_mode = edit_mode;
        in.toggle_hotkey = "F4";
        in.edit_hotkey = "F7";
        return in;
    }

    // Runs the tasks the command queued before reading the answer. A rejection comes back as an
    // object with the key "rejected", and a command that gave no answer as the string
    // "unanswered", so both show up as a failed comparison in the test.
    Json call(const std::string& name, const std::string& args = "{}") {
        auto [invocation, answer] = FakeInvocation::make(name, args);
        EXPECT_TRUE(dispatch_command(app, sim, *app_state, invocation));
        app.run_tasks();
        if (auto rejected = answer->rejected()) return Json{{"rejected", *rejected}};
        return answer->resolved().value_or(Json("unanswered"));
    }

    os::SimOs sim;
    FakeApp app;
    // Declared last and so destroyed first, while the simulated OS and the app handed to the
    // runtime still exist.
    std::unique_ptr<AppState> app_state = std::make_unique<AppState>();
};

TEST_F(RuntimeTest, AFreshProcessReportsTheDefaultKeysAndTheOverlayOff) {
    auto state = rt().get_overlay_runtime_state(sim, app);
    // Comparing the dumped text fixes the names and order of the fields as well as their values.
    EXPECT_EQ(to_json(state).dump(),
              R"({"enabled":false,"editMode":false,"alwaysShow":true,"visibleNow":false,"gameForeground":false,)"
              R"("quickAppHotkey":"F3","quickAppTopActive":false,"toggleHotkey":"F4","editHotkey":"F7",)"
              R"("bigmapHotkey":"KeyM","bigmapHoldMode":true,"bigmapActive":false})");
    EXPECT_TRUE(app.emitted().empty());  // answering a query emits nothing
    EXPECT_EQ(app.pending_posted(), 0u);
    // Even a query starts the two overlay threads. The simulated OS holds them as pending, so they
    // do not run alongside the test.
    EXPECT_EQ(sim.pending_threads(), 2u);
    // Through the router the page sees the same keys.
    EXPECT_EQ(call("get_overlay_runtime_state"), to_json(state));
}

// Three entry points called three times over must still leave two threads.
TEST_F(RuntimeTest, ThreadsStartOnceAndAFailedStartEndsTheProcess) {
    for (int i = 0; i < 3; ++i) {
        rt().start_overlay_threads(sim, app);
        (void)rt().set_overlay_edit_mode(sim, app, false);
        (void)rt().trigger_quick_app_toggle(sim, app);
    }
    EXPECT_EQ(sim.pending_threads(), 2u);

    // A new runtime is needed here, since the one above has started its threads and would not try
    // again.
    fresh();
    os::SimOs failing;
    failing.fail_thread_creation(true);
    // The simulated exit is an exception, so the test can go on to check the exit code and the
    // error box.
    EXPECT_THROW(rt().start_overlay_threads(failing, app), os::SimExit);
    EXPECT_EQ(failing.exit_code(), 101);
    ASSERT_EQ(failing.error_boxes().size(), 1u) << "the player is told";
    EXPECT_EQ(failing.error_boxes()[0].rfind(shell::FATAL_THREAD_TEXT, 0), 0u) << failing.error_boxes()[0];
}

// The input asks for edit mode off, yet it stays on: with enabled empty, that field is ignored
// while the hotkey and always-show are still applied.
TEST_F(RuntimeTest, SyncWithEnabledNullKeepsOnOffAndEditMode) {
    rt().OVERLAY_ENABLED = true;
    rt().OVERLAY_EDIT_MODE = true;
    auto in = input(std::nullopt, false);
    in.quick_app_hotkey = "F9";
    in.always_show = false;
    auto state = rt().sync_overlay_runtime(sim, app, in);
    ASSERT_TRUE(state.ok());
    EXPECT_TRUE(state->enabled);
    EXPECT_TRUE(state->edit_mode);
    EXPECT_FALSE(state->always_show);
    EXPECT_EQ(state->quick_app_hotkey, "F9");
}

// The fifth row traces the special case: the start-up sync says off, but one key press was counted
// and the overlay was on, so it stays on. The last row has the same press count without the
// start-up flag, and there the sync wins.
TEST_F(RuntimeTest, SyncDecidesOnOffAndEditMode) {
    struct Case {
        std::optional<bool> enabled;
        bool edit_mode, initial_boot;
        std::uint64_t presses;
        bool was_on;
        bool on, edit;
    } cases[] = {
        {true, true, false, 0, false, true, true},
        {false, true, false, 0, true, false, false},  // edit mode needs the overlay on
        {true, false, false, 0, false, true, false},
        {false, false, true, 0, true, false, false},  // a start-up sync before any key press counts
        {false, false, true, 1, true, true, false},   // ...but not after the player pressed a key
        {false, false, false, 1, true, false, false},
    };
    for (const auto& c : cases) {
        fresh();
        rt().OVERLAY_ENABLED = c.was_on;
        rt().OVERLAY_KEY_PRESS_COUNT = c.presses;
        rt().BIGMAP_ACTIVE = true;
        // Holds the big map key down, so a map that closes in this loop closes because the overlay
        // went off and not because the key was released.
        sim.set_key(0x4D, true);
        auto in = input(c.enabled, c.edit_mode);
        in.is_initial_boot = c.initial_boot;
        ASSERT_TRUE(rt().sync_overlay_runtime(sim, app, in).ok());
        // Each row gives enabled a value, so reading it for the message is valid.
        EXPECT_EQ(rt().OVERLAY_ENABLED.load(), c.on) << *c.enabled << c.edit_mode << c.initial_boot << c.presses;
        EXPECT_EQ(rt().OVERLAY_EDIT_MODE.load(), c.edit) << *c.enabled << c.edit_mode << c.initial_boot << c.presses;
        if (!c.on) {
            EXPECT_FALSE(rt().BIGMAP_ACTIVE.load());
        }
    }
}

// In hold mode the map needs its key down, so KeyM released closes it; in toggle mode the released
// key does not matter. Without a key, or with the widget off, the map closes, and the last row
// shows that a held key does not save it.
TEST_F(RuntimeTest, SyncClosesTheBigMapOnlyWhenItCannotStayOpen) {
    struct Case {
        const char* key;
        bool hold, widget, key_down;
        bool stays_open;
    } cases[] = {
        {"KeyM", true, true, true, true},    {"KeyM", true, true, false, false}, {"KeyM", false, true, false, true},
        {"none", false, true, false, false}, {"", false, true, false, false},    {"KeyM", false, false, true, false},
    };
    for (const auto& c : cases) {
        fresh();
        rt().OVERLAY_ENABLED = true;
        rt().BIGMAP_ACTIVE = true;
        sim.set_key(0x4D, c.key_down);
        auto in = input(std::nullopt);
        in.bigmap_hotkey = c.key;
        in.bigmap_hold_mode = c.hold;
        in.bigmap_widget_enabled = c.widget;
        auto state = rt().sync_overlay_runtime(sim, app, in);
        ASSERT_TRUE(state.ok());
        EXPECT_EQ(rt().BIGMAP_ACTIVE.load(), c.stays_open) << c.key << c.hold << c.widget << c.key_down;
        // Both "none" and an empty text mean no key, and the state reports either as empty.
        EXPECT_EQ(state->bigmap_hotkey, std::string(c.key) == "KeyM" ? "KeyM" : "") << c.key;
    }
}

// The hotkeys are read before anything is stored, so one bad name leaves the whole input without
// effect. F9 is readable, yet the quick app key stays at 0x72, the default F3, and the overlay
// stays on although the input said off.
TEST_F(RuntimeTest, AnUnsupportedHotkeyStoresNothing) {
    rt().OVERLAY_ENABLED = true;
    auto in = input(false);
    in.quick_app_hotkey = "F9";  // readable, but read before the bad one
    in.toggle_hotkey = "Foo";
    in.always_show = false;
    auto state = rt().sync_overlay_runtime(sim, app, in);
    ASSERT_FALSE(state.ok());
    EXPECT_EQ(state.error(), "ไม่รองรับปุ่มลัด Foo");
    EXPECT_EQ(rt().QUICK_APP_KEY.load(), 0x72);
    EXPECT_EQ(rt().OVERLAY_TOGGLE_KEY.load(), 0x73);
    EXPECT_EQ(rt().EDIT_MODE_KEY.load(), 0x76);
    EXPECT_EQ(rt().BIGMAP_KEY.load(), 0x4D);
    EXPECT_TRUE(rt().OVERLAY_ALWAYS_SHOW.load());
    EXPECT_TRUE(rt().OVERLAY_ENABLED.load());
    EXPECT_TRUE(app.emitted().empty());
    EXPECT_EQ(sim.pending_threads(), 2u);  // the threads were started all the same
}

// The command works one way on the overlay: edit mode on also switches the overlay on, while edit
// mode off leaves on/off as it was, whether on or, as with the fresh runtime, off.
TEST_F(RuntimeTest, EditModeCommandSwitchesTheOverlayOnAndClosesTheMap) {
    rt().BIGMAP_ACTIVE = true;
    auto state = rt().set_overlay_edit_mode(sim, app, true);
    EXPECT_TRUE(state.enabled);
    EXPECT_TRUE(state.edit_mode);
    EXPECT_FALSE(rt().BIGMAP_ACTIVE.load());
    state = rt().set_overlay_edit_mode(sim, app, false);
    EXPECT_TRUE(state.enabled);
    EXPECT_FALSE(state.edit_mode);

    fresh();
    EXPECT_FALSE(rt().set_overlay_edit_mode(sim, app, false).enabled);
}

// Each publish tells the page, giving ten events, but an apply already in the queue covers the
// later ones.
TEST_F(RuntimeTest, ABurstOfPublishesQueuesOneApply) {
    for (int i = 0; i < 10; ++i) rt().publish_overlay_runtime_state(sim, app);
    EXPECT_EQ(app.emitted(RUNTIME_STATE_EVENT).size(), 10u);
    EXPECT_EQ(app.pending_posted(), 1u);
    EXPECT_EQ(app.run_posted(), 1u);
    EXPECT_EQ(rt().default_apply_runs(), 1u);
    // Once the apply ran, the next publish queues again.
    rt().publish_overlay_runtime_state(sim, app);
    EXPECT_EQ(app.pending_posted(), 1u);
}

TEST_F(RuntimeTest, APublishDuringAnApplyQueuesTheNextOne) {
    int runs = 0;
    rt().set_overlay_apply_handler([&](os::Os& os, shell::App& a) {
        // Publishes from inside the first run. The queued mark has to be cleared before the
        // handler is called, or this publish would count as covered and its change would not be
        // applied. The limit to the first run keeps the handler from queuing itself without end.
        if (++runs == 1) rt().publish_overlay_runtime_state(os, a);
        return rt().build_overlay_runtime_state(os);
    });
    rt().publish_overlay_runtime_state(sim, app);
    app.run_posted();
    EXPECT_EQ(runs, 2);
}

// Shutdown is final: a later edit mode command is answered with the overlay off. The one event
// counted at the end comes from that command, as neither the shutdown nor the query emits.
TEST_F(RuntimeTest, AfterShutdownNothingReopensTheOverlay) {
    auto native = sim.add_window(sim_window("ZORAVIN In-Game Overlay"));
    auto overlay_with_native = app.add_window(OVERLAY_WINDOW_LABEL, native);
    rt().OVERLAY_ENABLED = true;
    rt().OVERLAY_EDIT_MODE = true;
    rt().QUICK_APP_TOP_ACTIVE = true;
    rt().BIGMAP_ACTIVE = true;

    rt().shutdown_overlay(sim, app);
    EXPECT_TRUE(app.emitted().empty());  // shutdown publishes nothing
    EXPECT_TRUE(overlay_with_native->destroyed());
    EXPECT_FALSE(overlay_with_native->visible());
    EXPECT_FALSE(sim.window(native)->visible);

    auto state = rt().set_overlay_edit_mode(sim, app, true);
    EXPECT_FALSE(state.enabled);
    EXPECT_FALSE(state.quick_app_top_active);
    EXPECT_FALSE(rt().get_overlay_runtime_state(sim, app).enabled);
    EXPECT_EQ(app.emitted(RUNTIME_STATE_EVENT).size(), 1u);  // publishes still tell the page
    EXPECT_EQ(app.pending_posted(), 0u);                     // but queue no apply
}

// Away from the main thread the destroy is posted, so the window lives on until the queue runs.
TEST_F(RuntimeTest, ShutdownOffTheMainThreadQueuesTheWindowWork) {
    auto window = app.add_window(OVERLAY_WINDOW_LABEL);
    app.set_on_main_thread(false);
    rt().shutdown_overlay(sim, app);
    EXPECT_FALSE(window->destroyed());
    app.run_posted();
    EXPECT_TRUE(window->destroyed());
}

// The command answers before the posted toggle runs, so its state still says false; the handler
// sets the flag later, on the main thread.
TEST_F(RuntimeTest, QuickAppToggleRunsOnTheMainThreadAndAnswersTheStateBefore) {
    int toggles = 0;
    rt().set_quick_app_toggle_handler([&](os::Os&, shell::App&) {
        ++toggles;
        rt().QUICK_APP_TOP_ACTIVE = true;
    });
    auto state = rt().trigger_quick_app_toggle(sim, app);
    EXPECT_FALSE(state.quick_app_top_active);
    EXPECT_EQ(toggles, 0);
    app.run_posted();
    EXPECT_EQ(toggles, 1);
}

// An object may leave out fields that have defaults and may carry unknown ones. An array is read
// by position and may stop after seven values, leaving the last three at their defaults; one value
// too many is refused. A null is accepted for enabled but not for isInitialBoot.
TEST_F(RuntimeTest, SyncInputReadsObjectsAndArraysWithDefaults) {
    auto object = read_sync_input(Json::parse(
        R"({"enabled":null,"editMode":true,"alwaysShow":false,"toggleHotkey":"F4","editHotkey":"F7","extra":1})"));
    ASSERT_TRUE(object.ok()) << object.error();
    EXPECT_FALSE(object->enabled.has_value());
    EXPECT_FALSE(object->is_initial_boot);
    EXPECT_EQ(object->quick_app_hotkey, "F3");
    EXPECT_EQ(object->bigmap_hotkey, "KeyM");
    EXPECT_TRUE(object->bigmap_hold_mode);
    EXPECT_TRUE(object->bigmap_widget_enabled);

    auto array = read_sync_input(Json::parse(R"([true,true,false,true,"F2","F4","F7","KeyB",false,false])"));
    ASSERT_TRUE(array.ok()) << array.error();
    EXPECT_EQ(array->enabled, true);
    EXPECT_TRUE(array->is_initial_boot);
    EXPECT_EQ(array->quick_app_hotkey, "F2");
    EXPECT_EQ(array->bigmap_hotkey, "KeyB");
    EXPECT_FALSE(array->bigmap_widget_enabled);
    EXPECT_TRUE(read_sync_input(Json::parse(R"([false,false,false,true,"F3","F4","F7"])")).ok());

    for (
        const char* bad :
        {R"("F4")", "null", "7", "[true]", R"({"editMode":true,"alwaysShow":true,"toggleHotkey":"F4"})",
         R"({"editMode":"yes","alwaysShow":true,"toggleHotkey":"F4","editHotkey":"F7"})",
         R"({"editMode":true,"alwaysShow":true,"toggleHotkey":4,"editHotkey":"F7"})",
         R"({"enabled":null,"isInitialBoot":null,"editMode":true,"alwaysShow":true,"toggleHotkey":"F4","editHotkey":"F7"})",
         R"([null,false,false,true,"F3","F4","F7","KeyM",true,true,"more"])"})
        EXPECT_FALSE(read_sync_input(Json::parse(bad)).ok()) << bad;
    EXPECT_EQ(read_sync_input(Json("x")).error(), "invalid type: string, expected struct OverlayRuntimeSyncInput");
}

TEST_F(RuntimeTest, RouterAnswersTheRuntimeCommands) {
    auto synced = call(
        "sync_overlay_runtime",
        R"({"input":{"enabled":true,"editMode":false,"alwaysShow":true,"toggleHotkey":" F6 ","editHotkey":"VK_186"}})");
    EXPECT_EQ(synced["enabled"], true);
    // Hotkeys are answered in their normal form: the spaces around F6 are dropped and VK_186 comes
    // back as Semicolon. The page should show these names, not the ones it sent.
    EXPECT_EQ(synced["toggleHotkey"], "F6");
    EXPECT_EQ(synced["editHotkey"], "Semicolon");
    EXPECT_EQ(app.emitted(RUNTIME_STATE_EVENT).back().payload, synced);

    EXPECT_EQ(call("sync_overlay_runtime",
                   R"({"input":{"editMode":false,"alwaysShow":true,"toggleHotkey":"Foo","editHotkey":"F7"}})"),
              Json({{"rejected", "ไม่รองรับปุ่มลัด Foo"}}));
    auto refused = call("sync_overlay_runtime", R"({"input":"F4"})")["rejected"].get<std::string>();
    // The empty last argument gives the message without its detail, so this compares the fixed
    // beginning; the next check looks for the detail.
    EXPECT_EQ(refused.rfind(shell::invalid_argument_message("sync_overlay_runtime", "input", ""), 0), 0u) << refused;
    EXPECT_NE(refused.find("struct OverlayRuntimeSyncInput"), std::string::npos) << refused;

    EXPECT_EQ(call("set_overlay_key_capture_active", R"({"active":true})"), Json(nullptr));
    EXPECT_TRUE(rt().KEY_CAPTURE_ACTIVE.load());
    EXPECT_EQ(call("set_overlay_edit_mode", R"({"editMode":true})")["editMode"], true);
    // The overlay is on from the commands above, which shows that they share one runtime.
    EXPECT_EQ(call("trigger_quick_app_toggle")["enabled"], true);
}

}  // namespace
}  // namespace zoravin::overlay
