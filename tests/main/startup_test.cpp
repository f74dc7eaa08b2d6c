#include "main/startup.h"

#include <gtest/gtest.h>

#include "main/single_instance.h"
#include "os/sim/sim_os.h"
#include "support/fake_shell.h"
#include "support/forwarding_os.h"

namespace zoravin {
namespace {

using fakes::FakeApp;
using fakes::FakeInvocation;
using shell::Json;

// Records the stack size of the joined thread start-up creates.
class StackRecordingOs : public fakes::ForwardingOs {
public:
    using ForwardingOs::ForwardingOs;
    Status run_thread_and_join(std::function<void()> body, std::size_t stack) override {
        joined_stacks.push_back(stack);
        return ForwardingOs::run_thread_and_join(std::move(body), stack);
    }
    std::vector<std::size_t> joined_stacks;
};

// The shell as start-up drives it: answers what the test sets and keeps the hooks it was given.
class FakeRunner : public ShellRunner {
public:
    Status build_context() override {
        ++contexts_built;
        if (context_throws) throw std::runtime_error("bad asset table");
        return context_status;
    }
    Result<int> run(AppHooks given) override {
        ++runs;
        hooks = std::move(given);
        if (on_run) on_run(hooks);
        return run_result;
    }

    int contexts_built = 0;
    int runs = 0;
    bool context_throws = false;
    Status context_status;
    Result<int> run_result = 0;
    std::function<void(AppHooks&)> on_run;
    AppHooks hooks;
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { SINGLE_INSTANCE_MUTEX = 0; }
    void TearDown() override { SINGLE_INSTANCE_MUTEX = 0; }

    int start(std::vector<std::string> args = {}) { return launcher_main(os, args, runner); }

    // Starts while expecting a fatal end; answers the exit code and what went to standard error.
    std::pair<int, std::string> start_fatal() {
        ::testing::internal::CaptureStderr();
        int code = -1;
        try {
            start();
        } catch (const os::SimExit& exit) {
            code = exit.code;
        }
        return {code, ::testing::internal::GetCapturedStderr()};
    }

    os::WindowId add_other_launcher() {
        sim.add_process(700, "zoravin-launcher");
        os::SimOs::Window window;
        window.title = std::string(LAUNCHER_WINDOW_TITLE);
        window.pid = 700;
        window.minimised = true;
        return sim.add_window(window);
    }

    os::SimOs sim;
    StackRecordingOs os{sim};
    FakeRunner runner;
};

TEST_F(StartupTest, SecondInstanceRaisesTheFirstAndEndsWithZero) {
    ASSERT_TRUE(sim.create_named_mutex(SINGLE_INSTANCE_MUTEX_NAME).ok());  // the first instance holds it
    auto first = add_other_launcher();
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(runner.contexts_built, 0);
    EXPECT_EQ(runner.runs, 0);  // no window of its own
    EXPECT_EQ(sim.foreground_window(), first);
    EXPECT_FALSE(sim.window(first)->minimised);
    EXPECT_EQ(SINGLE_INSTANCE_MUTEX, 0u);
}

TEST_F(StartupTest, FirstInstanceBuildsTheContextOnAnEightMebibyteThreadAndRuns) {
    runner.run_result = 0;
    runner.on_run = [&](AppHooks&) { EXPECT_NE(SINGLE_INSTANCE_MUTEX, 0u); };
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(runner.contexts_built, 1);
    EXPECT_EQ(runner.runs, 1);
    EXPECT_EQ(os.joined_stacks, std::vector<std::size_t>{8'388'608});
    EXPECT_TRUE(sim.mutex_is_held(SINGLE_INSTANCE_MUTEX_NAME));
}

TEST_F(StartupTest, TheRunningApplicationsHooksAreThisProgramsOwn) {
    FakeApp app;
    auto main = app.add_window("main", 0x77);
    runner.on_run = [&](AppHooks& hooks) {
        auto [invocation, answer] = FakeInvocation::make("get_launcher_version");
        EXPECT_TRUE(hooks.invoke(app, invocation));
        EXPECT_EQ(answer->resolved(), Json("1.4.26"));
        auto [unknown, unanswered] = FakeInvocation::make("get_overlay_edit_mode");
        EXPECT_FALSE(hooks.invoke(app, unknown));

        EXPECT_EQ(hooks.permission(shell::PermissionKind::Microphone), shell::PermissionDecision::Grant);
        hooks.setup(app);
        hooks.window_event(app, *main, shell::WindowEvent::CloseRequested);
        EXPECT_EQ(SINGLE_INSTANCE_MUTEX, 0u);
    };
    EXPECT_EQ(start(), 0);
    EXPECT_FALSE(sim.mutex_is_held(SINGLE_INSTANCE_MUTEX_NAME));
    // The overlay threads end with the runtime; the 350 ms watchdog ends the process.
    sim.run_pending_threads();
    EXPECT_EQ(sim.exit_code(), 0);
}

TEST_F(StartupTest, EventLoopExitCodeIsTheProcesses) {
    runner.run_result = 3;
    EXPECT_EQ(start(), 3);
}

TEST_F(StartupTest, AfterAnUpdateWaitsForTheOldWindowAndKeepsAFreshMutex) {
    auto old_window = add_other_launcher();
    auto begin = sim.now_ms();
    EXPECT_EQ(start({"--cleanup-old", "/opt/zoravin/zoravin-launcher.old"}), 0);
    EXPECT_EQ(sim.now_ms() - begin, 1200u);
    EXPECT_EQ(runner.runs, 1);
    EXPECT_NE(SINGLE_INSTANCE_MUTEX, 0u);
    EXPECT_NE(sim.foreground_window(), old_window);
}

TEST_F(StartupTest, OnlyTheExactFlagCounts) {
    add_other_launcher();
    // Not the flag: the old window still counts as a running launcher.
    EXPECT_EQ(start({"--cleanup-old=1", "--CLEANUP-OLD"}), 0);
    EXPECT_EQ(runner.runs, 0);
}

TEST_F(StartupTest, FatalPaths) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int code;
        const char* message;
        std::string box;  // what the player reads (a windowed program's standard error is seen by nobody)
    } cases[] = {
        {"no context thread", [&] { sim.fail_thread_creation(true); }, 1, "unable to create thread with 8MiB stack",
         std::string(shell::FATAL_THREAD_TEXT) + "\n\n"},
        {"context fault", [&] { runner.context_status = make_error("no assets"); }, 101, "no assets",
         std::string(shell::FATAL_START_TEXT) + "\n\nno assets"},
        {"context throws", [&] { runner.context_throws = true; }, 101, "bad asset table",
         std::string(shell::FATAL_START_TEXT) + "\n\nbad asset table"},
        {"build fails", [&] { runner.run_result = make_error("no display"); }, 1, "failed to run ZORAVIN Launcher",
         std::string(shell::FATAL_START_TEXT) + "\n\nno display"},
    };
    for (auto& c : cases) {
        const std::size_t boxes = sim.error_boxes().size();
        sim.fail_thread_creation(false);
        runner = FakeRunner{};
        SINGLE_INSTANCE_MUTEX = 0;
        c.arrange();
        auto [code, err] = start_fatal();
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        ASSERT_EQ(sim.error_boxes().size(), boxes + 1) << c.name;
        EXPECT_EQ(sim.error_boxes().back().substr(0, c.box.size()), c.box) << c.name;
    }
}

// --- the setup hook -----------------------------------------------------------------------------

shell::Monitor monitor(std::uint32_t width, std::uint32_t height, double scale) {
    shell::Monitor m;
    m.bounds = {0, 0, width, height + 48};
    m.work_area = {0, 0, width, height};
    m.scale = scale;
    return m;
}

TEST(WindowFit, SizesForSmallWorkAreas) {
    struct Case {
        std::uint32_t width, height;
        double scale;
        std::optional<std::pair<double, double>> expected;
    } cases[] = {
        {1366, 728, 1.0, std::pair{1342.0, 704.0}},
        {1920, 1032, 1.5, std::pair{1256.0, 664.0}},
        {1280, 600, 1.0, std::pair{1256.0, 600.0}},  // height raised to the minimum
        {800, 500, 1.0, std::pair{940.0, 600.0}},    // both minimums
        {1464, 800, 1.0, std::pair{1440.0, 776.0}},  // only too low: width keeps its limit
        {1400, 900, 1.0, std::pair{1376.0, 840.0}},  // only too narrow
        {2560, 1400, 1.0, std::nullopt},
        {1464, 864, 1.0, std::nullopt},              // exactly fits
        {1366, 728, 0.5, std::pair{1342.0, 704.0}},  // scale below 1 counts as 1
        {1366, 728, std::nan(""), std::pair{1342.0, 704.0}},
        {0, 0, 1.0, std::pair{940.0, 600.0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitted_window_size(monitor(c.width, c.height, c.scale)), c.expected)
            << c.width << "x" << c.height << "@" << c.scale;
}

TEST(SetupHook, FitsAndCentresOnASmallMonitor) {
    FakeApp app;
    auto main = app.add_window("main");
    main->set_monitor(monitor(1366, 728, 1.0));
    setup_app(app);
    EXPECT_EQ(main->calls(),
              (std::vector<std::string>{"set_default_icon", "current_monitor", "set_size_logical 1342x704", "center"}));
}

TEST(SetupHook, LeavesTheWindowAloneOnALargeMonitorAndIgnoresFailures) {
    FakeApp app;
    auto main = app.add_window("main");
    main->set_monitor(monitor(2560, 1400, 1.0));
    main->fail("set_default_icon");
    setup_app(app);
    EXPECT_EQ(main->calls(), (std::vector<std::string>{"set_default_icon", "current_monitor"}));

    main->clear_calls();
    main->set_monitor(monitor(1280, 600, 1.0));
    main->fail("set_size_logical");
    setup_app(app);
    EXPECT_EQ(main->calls(),
              (std::vector<std::string>{"set_default_icon", "current_monitor", "set_size_logical 1256x600", "center"}));
}

TEST(SetupHook, WithoutMonitorOrWindowItStops) {
    FakeApp app;
    setup_app(app);  // no window "main": nothing to do
    auto main = app.add_window("main");
    setup_app(app);
    EXPECT_EQ(main->calls(), (std::vector<std::string>{"set_default_icon", "current_monitor"}));
}

TEST(PermissionHook, GrantsMicrophoneAndClipboardOnlyAndNeverDenies) {
    using shell::PermissionKind;
    for (auto kind : {PermissionKind::Microphone, PermissionKind::ClipboardRead})
        EXPECT_EQ(page_permission(kind), shell::PermissionDecision::Grant);
    for (auto kind :
         {PermissionKind::Camera, PermissionKind::Geolocation, PermissionKind::Notifications, PermissionKind::Other})
        EXPECT_EQ(page_permission(kind), shell::PermissionDecision::Default);
}

}  // namespace
}  // namespace zoravin
