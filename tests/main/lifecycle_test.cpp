#include "main/lifecycle.h"

#include <thread>

#include <gtest/gtest.h>

#include "main/single_instance.h"
#include "os/sim/sim_os.h"
#include "support/fake_shell.h"
#include "support/forwarding_os.h"

namespace zoravin {
namespace {

using fakes::FakeApp;
using shell::WindowEvent;

class CountingOs : public fakes::ForwardingOs {
public:
    using ForwardingOs::ForwardingOs;
    void close_mutex(os::MutexHandle handle) override {
        ++closes;
        ForwardingOs::close_mutex(handle);
    }
    std::atomic<int> closes{0};
};

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        SINGLE_INSTANCE_MUTEX = 0;
        ASSERT_EQ(decide_single_instance(os, false), InstanceDecision::Run);
        ASSERT_NE(SINGLE_INSTANCE_MUTEX, 0u);
        main = app.add_window("main");
    }
    void TearDown() override { SINGLE_INSTANCE_MUTEX = 0; }

    // Runs the queued exit threads and answers the virtual time they slept before the exit.
    std::uint64_t run_watchdogs() {
        auto start = sim.now_ms();
        sim.run_pending_threads();
        return sim.now_ms() - start;
    }

    os::SimOs sim;
    CountingOs os{sim};
    FakeApp app;
    overlay::OverlayRuntime overlay;
    std::shared_ptr<fakes::FakeWindow> main;
};

TEST_F(LifecycleTest, OtherWindowsAreIgnored) {
    for (const char* label : {"ingame-overlay", "Main", "main ", "settings"}) {
        auto window = app.add_window(label);
        on_main_window_event(os, app, overlay, *window, WindowEvent::CloseRequested);
        on_main_window_event(os, app, overlay, *window, WindowEvent::Destroyed);
    }
    EXPECT_NE(SINGLE_INSTANCE_MUTEX, 0u);
    EXPECT_TRUE(sim.mutex_is_held(SINGLE_INSTANCE_MUTEX_NAME));
    EXPECT_EQ(sim.pending_threads(), 0u);
    EXPECT_TRUE(app.exit_requests().empty());
}

TEST_F(LifecycleTest, CloseRequestReleasesTheMutexAndEndsTheProcessAfter350ms) {
    on_main_window_event(os, app, overlay, *main, WindowEvent::CloseRequested);
    EXPECT_EQ(SINGLE_INSTANCE_MUTEX, 0u);
    EXPECT_FALSE(sim.mutex_is_held(SINGLE_INSTANCE_MUTEX_NAME));  // a new instance can take it now
    EXPECT_TRUE(app.exit_requests().empty());
    EXPECT_FALSE(sim.exit_code().has_value());
    EXPECT_EQ(run_watchdogs(), 350u);
    EXPECT_EQ(sim.exit_code(), 0);
}

TEST_F(LifecycleTest, DestroyedAsksToExitAndTheWatchdogEndsAHungLoop) {
    on_main_window_event(os, app, overlay, *main, WindowEvent::Destroyed);
    EXPECT_EQ(app.exit_requests(), std::vector<int>{0});
    EXPECT_FALSE(sim.mutex_is_held(SINGLE_INSTANCE_MUTEX_NAME));
    // The event loop never gets to run again; the watchdog ends the process anyway.
    EXPECT_EQ(run_watchdogs(), 120u);
    EXPECT_EQ(sim.exit_code(), 0);
}

TEST_F(LifecycleTest, NormalCloseClosesTheMutexOnce) {
    on_main_window_event(os, app, overlay, *main, WindowEvent::CloseRequested);
    on_main_window_event(os, app, overlay, *main, WindowEvent::Destroyed);
    EXPECT_EQ(os.closes, 1);
    EXPECT_EQ(sim.pending_threads(), 2u);
    EXPECT_EQ(sim.mutex_handles_open(), 0);
}

TEST_F(LifecycleTest, RacingReleasesCloseTheMutexOnce) {
    // The updater releases the slot from its own thread while the window closes.
    std::thread updater([&] { release_single_instance_mutex(os); });
    on_main_window_event(os, app, overlay, *main, WindowEvent::CloseRequested);
    updater.join();
    EXPECT_EQ(os.closes, 1);
    EXPECT_EQ(SINGLE_INSTANCE_MUTEX, 0u);
}

TEST_F(LifecycleTest, WithoutAThreadTheProcessEndsAtOnce) {
    sim.fail_thread_creation(true);
    EXPECT_THROW(on_main_window_event(os, app, overlay, *main, WindowEvent::CloseRequested), os::SimExit);
    EXPECT_EQ(sim.exit_code(), 0);
    EXPECT_FALSE(sim.mutex_is_held(SINGLE_INSTANCE_MUTEX_NAME));
}

TEST(ExitThreads, RelaunchEndsAfter160ms) {
    os::SimOs sim;
    auto start = sim.now_ms();
    EXPECT_THROW(exit_after_relaunch(sim), os::SimExit);
    EXPECT_EQ(sim.now_ms() - start, 160u);
    EXPECT_EQ(sim.exit_code(), 0);
}

}  // namespace
}  // namespace zoravin
