/*
 * Drives the overlay's window code against a simulated OS and a shell double, and checks what a
 * player would see: window style, stacking order, focus and the state sent to the page. A test
 * sets flags on the runtime, then publishes; the publish queues an apply in the app, and running
 * that queue lets the window code create, place, show, hide or destroy the window. Results are
 * read from three places: the shell double's call record, the simulated OS's view of the same
 * native handle, and the last emitted state event. Later tests swap in OS wrappers that log focus
 * changes or delay a restore, and one uses a real second thread to stand in for the main thread.
 */
#include "overlay/overlay_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "os/sim/sim_os.h"
#include "support/fake_shell.h"
#include "support/forwarding_os.h"
#include "support/sim_window.h"

namespace zoravin::overlay {
namespace {

using fakes::FakeWindow;
using fakes::sim_window;

constexpr os::ProcessId GAME_PID = 777;
// The key code expected in the key-up before a foreground change; the logs below print it in
// decimal, as "key-up 14".
constexpr int FOREGROUND_UNLOCK = 0x0E;

// The work area equals the bounds, so no expected rectangle in these tests depends on which of the
// two is read.
shell::Monitor monitor_at(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
    shell::Monitor monitor;
    monitor.bounds = {x, y, width, height};
    monitor.work_area = monitor.bounds;
    return monitor;
}

// The shell double, with windows that the simulated OS knows by their native handle.
class DesktopApp : public fakes::FakeApp {
public:
    explicit DesktopApp(os::SimOs& os) : os_(os) {}
    int creations = 0;
    // Fails one creation and then clears itself, so the next attempt goes through without the test
    // stepping in.
    bool fail_next = false;
    Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowConfig& config) override {
        // Counted before the failure check, so a refused attempt counts too: one failure and one
        // retry give 2.
        ++creations;
        last_config = config;
        if (fail_next) {
            fail_next = false;
            return make_error("no display");
        }
        // The window is registered with the simulated OS first, because the shell double needs the
        // native handle. Style, stacking and focus changes made through that handle can then be
        // read back with sim(). The process id is the one the launcher's own window gets in SetUp.
        const os::WindowId native = os_.add_window(sim_window(config.title, 4242, config.visible));
        auto window = add_window(config.label, native);
        window->set_visible(config.visible);
        return std::shared_ptr<shell::Window>(window);
    }
    shell::WindowConfig last_config;

private:
    os::SimOs& os_;
};

// Members are built in the order they are declared, and that order matters: app keeps a reference
// to os, and window_code is built on runtime.
struct OverlayWindow : ::testing::Test {
    os::SimOs os;
    DesktopApp app{os};
    OverlayRuntime runtime;
    // The qualifier is needed because the fixture has the same name as the class it tests.
    overlay::OverlayWindow window_code{runtime};
    os::WindowId main_id = 0, game_id = 0;
    std::shared_ptr<FakeWindow> main;

    // Handlers go in before the first publish, so that the queued apply reaches the window code.
    // Each test then starts as if the player were in the game: the launcher exists on a 1920 by
    // 1080 monitor, the overlay is off and has no window yet, and the game has the focus.
    void SetUp() override {
        window_code.install_overlay_window_handlers();
        main_id = os.add_window(sim_window("ZORAVIN Launcher", 4242));
        main = app.add_window("main", main_id);
        main->set_monitor(monitor_at(0, 0, 1920, 1080));
        os.add_process(GAME_PID, "TheIsleClient-Win64-Shipping.exe");
        game_id = os.add_window(sim_window("The Isle", GAME_PID));
        os.set_foreground_window(game_id);
    }

    // The way the runtime reaches the window code: a publish, then the main thread's queue.
    void publish_and_apply() {
        runtime.publish_overlay_runtime_state(os, app);
        app.run_posted();
    }
    std::shared_ptr<FakeWindow> overlay() { return app.window("ingame-overlay"); }
    // Returns a copy taken at this moment, so call it again after a pass to see the change. The id
    // must belong to a window the simulated OS still knows, since the result is dereferenced
    // unchecked.
    os::SimOs::Window sim(os::WindowId id) { return *os.window(id); }
    // Gives a null Json if no state event has been emitted yet.
    shell::Json last_state() {
        auto states = app.emitted("overlay-runtime-state");
        return states.empty() ? shell::Json() : states.back().payload;
    }
    static os::WindowStyle click_through_style() {
        return {.mouse_transparent = true, .tool_window = true, .layered = true, .no_activate = true};
    }
    // Differs from the click-through style by leaving mouse_transparent and no_activate unset,
    // which lets the window take clicks and focus.
    static os::WindowStyle interactive_style() { return {.tool_window = true, .layered = true}; }
};

TEST_F(OverlayWindow, FirstShowCreatesAPlacedClickThroughTopmostWindow) {
    runtime.OVERLAY_ENABLED = true;
    publish_and_apply();

    ASSERT_EQ(app.creations, 1);
    const auto& config = app.last_config;
    EXPECT_EQ(config.label, "ingame-overlay");
    EXPECT_EQ(config.title, "ZORAVIN In-Game Overlay");
    EXPECT_EQ(config.url, "index.html?mode=ingame-overlay");
    EXPECT_FALSE(config.visible || config.focused || config.decorations || config.resizable || config.maximizable);
    EXPECT_TRUE(config.transparent && config.always_on_top);
    ASSERT_TRUE(config.background);
    EXPECT_EQ(config.background->a, 0);

    auto window = overlay();
    ASSERT_TRUE(window);
    auto calls = window->calls();
    auto background = std::find(calls.begin(), calls.end(), "set_background_color 0,0,0,0");
    ASSERT_NE(background, calls.end());
    // The two colour calls must be neighbours: the window and the webview inside it both need zero
    // alpha, or one of them would cover the game.
    EXPECT_EQ(*std::next(background), "set_webview_background_color 0,0,0,0");

    const shell::Rect rect = window->outer_rect();
    EXPECT_EQ(rect.x, 0);
    EXPECT_EQ(rect.y, 0);
    EXPECT_EQ(rect.width, 1920u);
    EXPECT_EQ(rect.height, 1079u) << "one pixel shorter than the monitor";
    EXPECT_TRUE(window->visible());
    EXPECT_TRUE(window->ignores_cursor());
    const auto native = sim(window->native_handle());
    EXPECT_EQ(native.style, click_through_style());
    EXPECT_TRUE(native.topmost);
    EXPECT_EQ(os.foreground_window(), game_id) << "the overlay never takes the focus while playing";
    EXPECT_EQ(last_state()["visibleNow"], true);
    EXPECT_EQ(last_state()["editMode"], false);
}

TEST_F(OverlayWindow, FitsToTheMainWindowsMonitorWithMinimumSize) {
    // The height loses one pixel and then both sides are raised to at least 640 by 480. A 1080
    // high monitor gives 1079, but one of 480 gives 479 and is raised back to 480. The 0 by 0
    // monitor shows that taking a pixel from an unsigned zero must not wrap round to a huge
    // height. Positions pass through unchanged, negative ones included.
    const struct {
        shell::Monitor monitor;
        shell::Rect expected;
    } cases[] = {
        {monitor_at(0, 0, 1920, 1080), {0, 0, 1920, 1079}},
        {monitor_at(1920, 0, 1280, 480), {1920, 0, 1280, 480}},
        {monitor_at(0, 0, 600, 400), {0, 0, 640, 480}},
        {monitor_at(-1280, 200, 1280, 1024), {-1280, 200, 1280, 1023}},
        {monitor_at(0, 0, 0, 0), {0, 0, 640, 480}},
    };
    for (const auto& c : cases) {
        FakeWindow window("ingame-overlay");
        main->set_monitor(c.monitor);
        window_code.fit_overlay_to_monitor(app, window, true);
        const auto rect = window.outer_rect();
        EXPECT_EQ(rect.x, c.expected.x);
        EXPECT_EQ(rect.y, c.expected.y);
        EXPECT_EQ(rect.width, c.expected.width);
        EXPECT_EQ(rect.height, c.expected.height);
    }
}

// Each source has its own x, so the position tells which monitor was picked: 100 for the overlay's
// own, 7 for the primary. The sources are taken away one by one, and the main window has no
// monitor throughout.
TEST_F(OverlayWindow, MonitorFallsBackToTheOverlaysOwnThenThePrimary) {
    FakeWindow window("ingame-overlay");
    main->set_monitor(std::nullopt);
    window.set_monitor(monitor_at(100, 0, 1024, 768));
    window_code.fit_overlay_to_monitor(app, window, true);
    EXPECT_EQ(window.outer_rect().x, 100);

    window.set_monitor(std::nullopt);
    window.set_primary_monitor(monitor_at(7, 0, 800, 600));
    window_code.fit_overlay_to_monitor(app, window, true);
    EXPECT_EQ(window.outer_rect().x, 7);

    FakeWindow nowhere("ingame-overlay");
    nowhere.set_primary_monitor(std::nullopt);
    window_code.fit_overlay_to_monitor(app, nowhere, true);
    for (const auto& call : nowhere.calls())
        EXPECT_FALSE(call.starts_with("set_")) << "without a monitor the window keeps its place: " << call;
}

TEST_F(OverlayWindow, VisibleOverlayIsReplacedOnlyWhenItsMonitorChanges) {
    runtime.OVERLAY_ENABLED = true;
    publish_and_apply();
    auto window = overlay();
    // Drops the calls made while the window was created and first placed, so the loop sees just
    // those of the second pass.
    window->clear_calls();
    publish_and_apply();
    for (const auto& call : window->calls()) EXPECT_FALSE(call.starts_with("set_position_physical")) << call;

    main->set_monitor(monitor_at(1920, 0, 2560, 1440));
    publish_and_apply();
    EXPECT_EQ(window->outer_rect().x, 1920);
    EXPECT_EQ(window->outer_rect().height, 1439u);
}

// Hiding must reuse the window: creations stays at 1 after switching on again, and the style is
// still click-through while hidden.
TEST_F(OverlayWindow, SwitchingOffHidesAndKeepsTheWindow) {
    runtime.OVERLAY_ENABLED = true;
    publish_and_apply();
    auto window = overlay();

    runtime.OVERLAY_ENABLED = false;
    publish_and_apply();
    EXPECT_FALSE(window->visible());
    EXPECT_FALSE(window->destroyed());
    EXPECT_FALSE(sim(window->native_handle()).visible);
    EXPECT_EQ(sim(window->native_handle()).style, click_through_style());
    EXPECT_EQ(last_state()["visibleNow"], false);

    runtime.OVERLAY_ENABLED = true;
    publish_and_apply();
    EXPECT_EQ(app.creations, 1) << "the same window shows again";
    EXPECT_TRUE(window->visible());
    EXPECT_EQ(last_state()["visibleNow"], true);
}

TEST_F(OverlayWindow, EditModeIsInteractiveAndWinsOverTheRaisedLauncher) {
    runtime.OVERLAY_ENABLED = true;
    publish_and_apply();
    auto window = overlay();
    const os::WindowId native = window->native_handle();

    // Sets both flags directly, without the toggle, to bring about the conflict: a raised launcher
    // wants to be topmost while edit mode needs the overlay in front.
    runtime.QUICK_APP_TOP_ACTIVE = true;
    runtime.OVERLAY_EDIT_MODE = true;
    // Marks where this pass begins in the OS call record, so that earlier stacking calls are not
    // held against it.
    const auto before = os.window_calls().size();
    publish_and_apply();
    EXPECT_EQ(sim(native).style, interactive_style());
    EXPECT_FALSE(window->ignores_cursor());
    EXPECT_EQ(window->calls().back(), "set_focus");
    EXPECT_EQ(os.foreground_window(), native);
    const auto calls = os.window_calls();
    for (auto it = calls.begin() + static_cast<std::ptrdiff_t>(before); it != calls.end(); ++it)
        EXPECT_NE(*it, "zorder " + std::to_string(main_id) + " topmost") << "main is not re-asserted while editing";
    EXPECT_EQ(last_state()["editMode"], true);

    runtime.OVERLAY_EDIT_MODE = false;
    publish_and_apply();
    EXPECT_EQ(sim(native).style, click_through_style());
    EXPECT_TRUE(window->ignores_cursor());
    // The launcher is still raised, so leaving edit mode has to put it back on top. It must be the
    // last call, or the overlay could end up above it.
    EXPECT_EQ(os.window_calls().back(), "zorder " + std::to_string(main_id) + " topmost");
}

// Windows' foreground lock lets a process change the foreground window only right after input
// of its own: each change comes straight after the synthetic key-up.
TEST_F(OverlayWindow, EveryForegroundChangeFollowsTheUnlockKey) {
    // Both overrides log first and then forward to the simulated OS, so the log has the true order
    // of calls while focus can still be read from os.
    struct FocusLog : fakes::ForwardingOs {
        using ForwardingOs::ForwardingOs;
        std::vector<std::string> log;
        void send_key_up(int vk) override {
            log.push_back("key-up " + std::to_string(vk));
            ForwardingOs::send_key_up(vk);
        }
        Status set_foreground(os::WindowId w) override {
            log.push_back("foreground " + std::to_string(w));
            return ForwardingOs::set_foreground(w);
        }
    } focus{os};
    runtime.OVERLAY_ENABLED = true;
    runtime.publish_overlay_runtime_state(focus, app);
    // The first show runs before the steps so that the window, and with it the native handle the
    // first step expects, already exists.
    app.run_posted();
    const os::WindowId native = overlay()->native_handle();
    const std::string unlock = "key-up " + std::to_string(FOREGROUND_UNLOCK);
    struct Step {
        std::string name;
        std::function<void()> act;
        os::WindowId focused;
    } steps[] = {
        {"entering edit mode",
         [&] {
             runtime.OVERLAY_EDIT_MODE = true;
             runtime.publish_overlay_runtime_state(focus, app);
             app.run_posted();
         },
         native},
        {"leaving edit mode",
         [&] {
             runtime.OVERLAY_EDIT_MODE = false;
             // Goes to os directly and not through focus, so this change made by the test itself
             // is not logged and needs no key-up before it.
             os.set_foreground_window(game_id);
             runtime.publish_overlay_runtime_state(focus, app);
             app.run_posted();
         },
         game_id},
        {"raising the launcher", [&] { runtime.run_quick_app_toggle(focus, app); }, main_id},
        {"lowering it again", [&] { runtime.run_quick_app_toggle(focus, app); }, game_id},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        focus.log.clear();
        step.act();
        EXPECT_EQ(os.foreground_window(), step.focused);
        for (std::size_t i = 0; i < focus.log.size(); ++i) {
            if (focus.log[i].starts_with("foreground")) {
                // The check on i comes first: a foreground change at the very start of the log
                // fails here instead of reading before the first entry. An example that passes is
                // "key-up 14" followed by "foreground" and the window's id.
                EXPECT_TRUE(i > 0 && focus.log[i - 1] == unlock) << focus.log[i];
            }
        }
    }
}

// With always-show off, visibility depends on which window has the focus. While the launcher has
// it no window is even created, as creation waits for the first real show.
TEST_F(OverlayWindow, FocusRuleShowsOnlyWhileTheGameHasTheFocus) {
    runtime.OVERLAY_ENABLED = true;
    runtime.OVERLAY_ALWAYS_SHOW = false;
    os.set_foreground_window(main_id);
    publish_and_apply();
    EXPECT_EQ(app.creations, 0);
    EXPECT_EQ(last_state()["visibleNow"], false);

    os.set_foreground_window(game_id);
    publish_and_apply();
    EXPECT_EQ(last_state()["visibleNow"], true);
    EXPECT_EQ(last_state()["gameForeground"], true);
}

// A refused creation must not stick: the page is told the overlay is hidden, and a plain publish
// is enough to try again.
TEST_F(OverlayWindow, FailedCreationReportsHiddenAndTheNextPassRetries) {
    runtime.OVERLAY_ENABLED = true;
    app.fail_next = true;
    publish_and_apply();
    EXPECT_FALSE(overlay());
    EXPECT_EQ(last_state()["visibleNow"], false);
    publish_and_apply();
    EXPECT_EQ(app.creations, 2);
    EXPECT_TRUE(overlay()->visible());
}

TEST_F(OverlayWindow, QuickAppRoundTripRaisesTheLauncherAndGivesTheGameItsFocusBack) {
    runtime.run_quick_app_toggle(os, app);
    EXPECT_TRUE(runtime.QUICK_APP_TOP_ACTIVE.load());
    EXPECT_EQ(os.foreground_window(), main_id);
    EXPECT_TRUE(sim(main_id).topmost);
    EXPECT_TRUE(main->always_on_top());
    // One key-up for raising and, below, a second for lowering: each direction changes the
    // foreground once.
    EXPECT_EQ(os.key_ups_sent(), std::vector<int>{FOREGROUND_UNLOCK});
    EXPECT_EQ(last_state()["quickAppTopActive"], true);

    runtime.run_quick_app_toggle(os, app);
    EXPECT_FALSE(runtime.QUICK_APP_TOP_ACTIVE.load());
    EXPECT_TRUE(sim(main_id).minimised);
    EXPECT_FALSE(sim(main_id).topmost);
    EXPECT_FALSE(main->always_on_top());
    EXPECT_EQ(os.foreground_window(), game_id);
    EXPECT_EQ(os.key_ups_sent(), (std::vector<int>{FOREGROUND_UNLOCK, FOREGROUND_UNLOCK}));
    EXPECT_EQ(last_state()["quickAppTopActive"], false);
}

// Raising remembers the window that had the focus, and lowering hands the focus back unless that
// window was closed or minimised meanwhile. In both cases the remembered handle is reset to 0, so
// a later lowering cannot use a stale one.
TEST_F(OverlayWindow, LoweringDoesNotFocusAPreviousWindowThatIsGoneOrMinimised) {
    for (bool gone : {true, false}) {
        SCOPED_TRACE(gone ? "closed" : "minimised");
        const os::WindowId other = os.add_window(sim_window("Browser", 900));
        os.set_foreground_window(other);
        runtime.run_quick_app_toggle(os, app);
        ASSERT_EQ(os.foreground_window(), main_id);
        if (gone) os.remove_window(other);
        else (void)os.show_window(other, os::ShowCommand::Minimise);
        // Raising has already sent a key-up, so the count is taken here and must stay the same
        // through the lowering.
        const auto key_ups = os.key_ups_sent().size();

        runtime.run_quick_app_toggle(os, app);
        EXPECT_TRUE(sim(main_id).minimised);
        EXPECT_NE(os.foreground_window(), other);
        EXPECT_EQ(os.key_ups_sent().size(), key_ups) << "no focus change is attempted";
        EXPECT_EQ(window_code.QUICK_APP_PREVIOUS_FOREGROUND.load(), 0u);
        (void)os.show_window(main_id, os::ShowCommand::Restore);
        // Brings the launcher back to a plain focused state, so the second round does not start
        // with it minimised by the first.
        os.set_foreground_window(main_id);
    }
}

TEST_F(OverlayWindow, QuickAppRestoresAMinimisedLauncherAndAHandMinimiseEndsTheRaise) {
    (void)os.show_window(main_id, os::ShowCommand::Minimise);
    runtime.run_quick_app_toggle(os, app);
    EXPECT_FALSE(sim(main_id).minimised);
    EXPECT_TRUE(runtime.QUICK_APP_TOP_ACTIVE.load());

    // The player minimises the raised launcher with the window's own button.
    (void)os.show_window(main_id, os::ShowCommand::Minimise);
    // Nothing tells the runtime about the click on the button; the next publish has to notice that
    // the launcher is minimised and end the raise.
    publish_and_apply();
    EXPECT_FALSE(runtime.QUICK_APP_TOP_ACTIVE.load());
    EXPECT_FALSE(main->always_on_top());
    EXPECT_FALSE(sim(main_id).topmost);
    EXPECT_EQ(last_state()["quickAppTopActive"], false);
}

// A window manager that restores a window some time after the request, as one on X does
// (more so on a busy machine): until it catches up, the window still reads as minimised.
class LateRestoringOs : public fakes::ForwardingOs {
public:
    explicit LateRestoringOs(os::SimOs& sim) : ForwardingOs(sim), sim_(sim) {}
    // Holds back a restore of a minimised window and passes everything else straight on. Success
    // is returned at once although the window has not changed, so a caller cannot take the result
    // as proof that the restore is done.
    Status show_window(os::WindowId w, os::ShowCommand c) override {
        if (c != os::ShowCommand::Restore || !sim_.is_minimised(w)) return sim_.show_window(w, c);
        pending_.push_back(w);
        return {};
    }
    // Carries out the held restores in the order they were asked for, then forgets them so that a
    // second call does nothing.
    void catch_up() {
        for (const os::WindowId w : pending_) (void)sim_.show_window(w, os::ShowCommand::Restore);
        pending_.clear();
    }

private:
    os::SimOs& sim_;
    std::vector<os::WindowId> pending_;
};

// The same reading, minimised, means two things here. Before the restore arrives it must leave the
// raise alone; after the launcher has been seen restored it means the player minimised it, and the
// raise ends.
TEST_F(OverlayWindow, ARaiseTheWindowManagerCarriesOutLateKeepsTheTopModeAHandMinimiseLaterEndsIt) {
    LateRestoringOs late(os);
    (void)os.show_window(main_id, os::ShowCommand::Minimise);
    runtime.run_quick_app_toggle(late, app);
    ASSERT_TRUE(sim(main_id).minimised) << "the restore is still on its way";
    EXPECT_TRUE(runtime.QUICK_APP_TOP_ACTIVE.load());
    EXPECT_EQ(last_state()["quickAppTopActive"], true);
    // The watcher's publishes meanwhile.
    for (int i = 0; i < 3; ++i) {
        runtime.publish_overlay_runtime_state(late, app);
        app.run_posted();
    }
    EXPECT_TRUE(runtime.QUICK_APP_TOP_ACTIVE.load());
    EXPECT_TRUE(main->always_on_top());

    late.catch_up();
    // A pass while the launcher reads as restored; without it the minimise below would look the
    // same as the late restore above.
    runtime.publish_overlay_runtime_state(late, app);
    app.run_posted();
    EXPECT_FALSE(sim(main_id).minimised);
    EXPECT_TRUE(runtime.QUICK_APP_TOP_ACTIVE.load());
    EXPECT_EQ(last_state()["quickAppTopActive"], true);

    (void)os.show_window(main_id, os::ShowCommand::Minimise);
    runtime.publish_overlay_runtime_state(late, app);
    app.run_posted();
    EXPECT_FALSE(runtime.QUICK_APP_TOP_ACTIVE.load());
    EXPECT_FALSE(main->always_on_top());
    EXPECT_EQ(last_state()["quickAppTopActive"], false);
}

TEST_F(OverlayWindow, WithoutTheMainWindowTheRuntimeStopsAndTheOverlayIsDestroyed) {
    runtime.OVERLAY_ENABLED = true;
    publish_and_apply();
    auto window = overlay();
    (void)main->destroy();

    // The destroyed launcher is noticed in this pass, which turns the overlay off, marks the
    // runtime as shut down and destroys the overlay window.
    publish_and_apply();
    EXPECT_TRUE(runtime.OVERLAY_SHUTDOWN.load());
    EXPECT_FALSE(runtime.OVERLAY_ENABLED.load());
    EXPECT_TRUE(window->destroyed());
    runtime.run_quick_app_toggle(os, app);
    EXPECT_TRUE(os.key_ups_sent().empty()) << "the toggle does nothing once stopped";
}

TEST_F(OverlayWindow, RemovalFromAnotherThreadWaitsForTheMainThreadWithABound) {
    runtime.OVERLAY_ENABLED = true;
    publish_and_apply();
    auto window = overlay();
    app.set_on_main_thread(false);

    // A main thread that never runs its queue: the caller comes back anyway.
    EXPECT_FALSE(remove_overlay_window_from_any_thread(os, app, std::chrono::milliseconds(1)));
    EXPECT_FALSE(window->destroyed()) << "window work stays on the main thread";
    app.run_posted();
    EXPECT_TRUE(window->destroyed()) << "the queued removal still runs later";

    // A main thread that runs its queue: the caller sees the removal done.
    runtime.OVERLAY_ENABLED = true;
    // The removal did not shut the runtime down for good: with the flag set again, the pass builds
    // a new window under the same label.
    app.set_on_main_thread(true);
    publish_and_apply();
    auto second = overlay();
    app.set_on_main_thread(false);
    std::atomic<bool> stop{false};
    std::thread main_thread([&] {
        while (!stop) {
            app.run_posted();
            std::this_thread::yield();
        }
    });
    // The bound is far longer than a test run, so true here comes from the finished removal and
    // not from timing. A failed EXPECT carries on to the join, where an ASSERT would return and
    // destroy a thread that can still be joined, ending the process.
    EXPECT_TRUE(remove_overlay_window_from_any_thread(os, app, std::chrono::hours(1)));
    // Must come before the join, since the loop runs until it sees this flag.
    stop = true;
    main_thread.join();
    EXPECT_TRUE(second->destroyed());
}

}  // namespace
}  // namespace zoravin::overlay
