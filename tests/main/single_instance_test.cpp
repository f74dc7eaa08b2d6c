#include "main/single_instance.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "os/sim/sim_os.h"
#include "support/forwarding_os.h"

namespace zoravin {
namespace {

using os::SimOs;

// The simulated OS with something happening when the clock has been slept past a moment.
class TimedOs : public fakes::ForwardingOs {
public:
    explicit TimedOs(SimOs& sim) : ForwardingOs(sim), sim_(sim), start_(sim.now_ms()) {}
    void at(std::uint64_t elapsed_ms, std::function<void()> change) { changes_.emplace(elapsed_ms, std::move(change)); }
    void sleep_ms(std::uint64_t ms) override {
        sim_.sleep_ms(ms);
        while (!changes_.empty() && changes_.begin()->first <= elapsed()) {
            auto change = std::move(changes_.begin()->second);
            changes_.erase(changes_.begin());
            change();
        }
    }
    std::uint64_t elapsed() { return sim_.now_ms() - start_; }

private:
    SimOs& sim_;
    std::uint64_t start_;
    std::multimap<std::uint64_t, std::function<void()>> changes_;
};

constexpr os::ProcessId OTHER_LAUNCHER = 700;

SimOs::Window titled(std::string_view title, os::ProcessId pid, bool closes_on_request = true) {
    SimOs::Window window;
    window.title = std::string(title);
    window.pid = pid;
    window.closes_on_request = closes_on_request;
    return window;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { SINGLE_INSTANCE_MUTEX = 0; }
    void TearDown() override { SINGLE_INSTANCE_MUTEX = 0; }

    os::WindowId add_window_of(os::ProcessId pid, const std::string& exe, std::string_view title,
                               bool minimised = false) {
        sim.add_process(pid, exe);
        SimOs::Window window;
        window.title = std::string(title);
        window.pid = pid;
        window.minimised = minimised;
        return sim.add_window(window);
    }
    os::WindowId add_other_launcher(bool minimised = false) {
        return add_window_of(OTHER_LAUNCHER, "zoravin-launcher", LAUNCHER_WINDOW_TITLE, minimised);
    }
    // Another process holding the named mutex.
    os::MutexHandle hold_mutex() { return sim.create_named_mutex(SINGLE_INSTANCE_MUTEX_NAME)->handle; }

    SimOs sim;
    TimedOs os{sim};
};

// --- the single-instance decision ---------------------------------------------------------------

struct DecisionCase {
    const char* name;
    bool mutex_held;       // another instance holds the mutex
    bool launcher_window;  // another launcher's window is there from the start
    bool cleanup;          // started with --cleanup-old
    bool window_appears;   // the other launcher's window shows up during the 300 ms wait
    bool holder_leaves;    // the other instance releases the mutex during the 300 ms wait
    InstanceDecision expected;
    bool keeps_mutex;
    std::uint64_t waited_ms;
};

class DecisionTable : public SingleInstanceTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(DecisionTable, DecidesAndKeepsTheMutexOnlyWhenItRuns) {
    const auto& c = GetParam();
    os::MutexHandle holder = c.mutex_held ? hold_mutex() : 0;
    if (c.launcher_window) add_other_launcher();
    if (c.window_appears) os.at(300, [&] { add_other_launcher(); });
    if (c.holder_leaves) os.at(300, [&] { sim.close_mutex(holder); });

    EXPECT_EQ(decide_single_instance(os, c.cleanup), c.expected);
    EXPECT_EQ(SINGLE_INSTANCE_MUTEX != 0, c.keeps_mutex);
    EXPECT_EQ(os.elapsed(), c.waited_ms);
    // No handle of ours stays open except the one kept in the slot.
    int held_by_others = c.mutex_held && !c.holder_leaves ? 1 : 0;
    EXPECT_EQ(sim.mutex_handles_open(), held_by_others + (c.keeps_mutex ? 1 : 0));
    if (c.expected == InstanceDecision::HandOver) {
        EXPECT_EQ(std::vector{sim.foreground_window()}, sim.windows_titled(LAUNCHER_WINDOW_TITLE));
    }
}

INSTANTIATE_TEST_SUITE_P(
    SingleInstance, DecisionTable,
    ::testing::Values(
        DecisionCase{"FreshMutexNoWindow", false, false, false, false, false, InstanceDecision::Run, true, 0},
        DecisionCase{"FreshMutexWindowStillClosing", false, true, false, false, false, InstanceDecision::HandOver,
                     false, 0},
        DecisionCase{"FreshMutexWindowAfterUpdate", false, true, true, false, false, InstanceDecision::Run, true, 0},
        DecisionCase{"HeldWithWindow", true, true, false, false, false, InstanceDecision::HandOver, false, 0},
        DecisionCase{"HeldWithWindowAfterUpdate", true, true, true, false, false, InstanceDecision::HandOver, false, 0},
        DecisionCase{"HeldNoWindowEver", true, false, false, false, false, InstanceDecision::Run, false, 300},
        DecisionCase{"HeldNoWindowEverAfterUpdate", true, false, true, false, false, InstanceDecision::Run, false, 300},
        DecisionCase{"HeldWindowAppearsOnRetry", true, false, false, true, false, InstanceDecision::HandOver, false,
                     300},
        DecisionCase{"HeldHolderLeavesBeforeRetry", true, false, false, false, true, InstanceDecision::Run, true, 300}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleInstanceTest, RunsWithoutMutexWhenItCannotBeCreated) {
    add_other_launcher();
    sim.fail_mutex_creation(true);
    EXPECT_EQ(decide_single_instance(os, false), InstanceDecision::Run);
    EXPECT_EQ(SINGLE_INSTANCE_MUTEX, 0u);
}

TEST_F(SingleInstanceTest, AWindowThatOnlyCarriesTheTitleIsNoLauncher) {
    // A file-manager window showing a folder named like the launcher.
    add_window_of(900, "explorer.exe", LAUNCHER_WINDOW_TITLE);
    EXPECT_EQ(decide_single_instance(os, false), InstanceDecision::Run);
    EXPECT_NE(SINGLE_INSTANCE_MUTEX, 0u);
    EXPECT_TRUE(sim.window_calls().empty());
}

TEST_F(SingleInstanceTest, AWindowThatOnlyCarriesTheTitleDoesNotHideTheLauncherBehindIt) {
    // A folder window named like the launcher, in front of the running launcher's own.
    hold_mutex();
    add_window_of(900, "explorer.exe", LAUNCHER_WINDOW_TITLE);
    const auto launcher = add_other_launcher();
    EXPECT_EQ(decide_single_instance(os, false), InstanceDecision::HandOver);
    EXPECT_EQ(sim.foreground_window(), launcher);
    EXPECT_EQ(os.elapsed(), 0u);
}

TEST_F(SingleInstanceTest, HeldMutexAndATitleOnlyWindowRunsAfterTheRetry) {
    hold_mutex();
    add_window_of(900, "explorer.exe", LAUNCHER_WINDOW_TITLE);
    EXPECT_EQ(decide_single_instance(os, false), InstanceDecision::Run);
    EXPECT_EQ(os.elapsed(), 300u);
}

TEST_F(SingleInstanceTest, ActivationRestoresOnlyAMinimisedWindow) {
    auto window = add_other_launcher(/*minimised=*/true);
    EXPECT_TRUE(activate_running_launcher(os));
    auto id = std::to_string(window);
    EXPECT_EQ(sim.window_calls(), (std::vector<std::string>{"show " + id + " Restore", "foreground " + id}));
    EXPECT_FALSE(sim.window(window)->minimised);

    SimOs fresh;
    fresh.add_process(OTHER_LAUNCHER, "ZORAVIN Launcher.exe");
    auto shown = fresh.add_window(titled(LAUNCHER_WINDOW_TITLE, OTHER_LAUNCHER));
    EXPECT_TRUE(activate_running_launcher(fresh));
    EXPECT_EQ(fresh.window_calls(), (std::vector<std::string>{"foreground " + std::to_string(shown)}));
}

TEST_F(SingleInstanceTest, OwnOrUnknownProcessWindowIsNotActivated) {
    add_window_of(sim.current_process_id(), "zoravin-launcher", LAUNCHER_WINDOW_TITLE);
    EXPECT_FALSE(activate_running_launcher(os));
    SimOs other;
    other.add_window(titled(LAUNCHER_WINDOW_TITLE, 0));
    EXPECT_FALSE(activate_running_launcher(other));
    EXPECT_TRUE(sim.window_calls().empty());
}

TEST(LauncherExecutable, NameRule) {
    SimOs sim;
    sim.set_current_process(4242, "C:\\Games\\Zoravin\\MyLauncher.EXE");
    const std::pair<const char*, bool> cases[] = {
        {"zoravin-launcher.exe", true},
        {"ZORAVIN Launcher.exe", true},
        {"Old ZoRaViN-LaUnChEr (2).exe", true},
        {"mylauncher.exe", true},  // our own executable's name, any case
        {"TheIsleClient-Win64-Shipping.exe", false},
        {"theisle.exe", false},
        {"TheIsle-Win64-Shipping.exe", false},
        {"zoravin.exe", false},
        {"explorer.exe", false},
        {"", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(is_launcher_executable(sim, name), expected) << name;
}

// --- waiting for the old launcher -------------------------------------------------------------------

TEST_F(SingleInstanceTest, OldLauncherWaitIsBounded) {
    wait_for_old_launcher(os);
    EXPECT_EQ(os.elapsed(), 0u);  // no window: no wait at all

    add_other_launcher();
    wait_for_old_launcher(os);
    EXPECT_EQ(os.elapsed(), 20u * 60);  // stays: 20 checks, then start-up goes on
}

TEST_F(SingleInstanceTest, OldLauncherWaitEndsWhenTheWindowGoes) {
    auto window = add_other_launcher();
    os.at(170, [&] { sim.remove_window(window); });
    wait_for_old_launcher(os);
    EXPECT_EQ(os.elapsed(), 180u);
}

// --- orphan overlays -------------------------------------------------------------------------------

struct OrphanCase {
    const char* name;
    const char* exe;
    bool closes_on_request;
    bool terminated;
    int close_requests;
    std::uint64_t waited_ms;
};

class OrphanTable : public SingleInstanceTest, public ::testing::WithParamInterface<OrphanCase> {};

TEST_P(OrphanTable, HidesClosesAndEndsOnlyStaleLaunchers) {
    const auto& c = GetParam();
    sim.set_current_process(4242, "/opt/zoravin/Zoravin.exe");
    sim.add_process(600, c.exe);
    auto overlay = sim.add_window(titled(OVERLAY_WINDOW_TITLE, 600, c.closes_on_request));
    close_orphan_overlay(os);

    EXPECT_EQ(sim.process(600)->terminated, c.terminated);
    if (c.terminated) {
        EXPECT_EQ(sim.process(600)->exit_code, 0);
    }
    auto calls = sim.window_calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "close " + std::to_string(overlay)), c.close_requests);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "show " + std::to_string(overlay) + " Hide"), c.close_requests);
    EXPECT_EQ(os.elapsed(), c.waited_ms);
}

INSTANTIATE_TEST_SUITE_P(Orphans, OrphanTable,
                         ::testing::Values(
                             // The game's own window never gets ended, however often it ignores the close.
                             OrphanCase{"GameClient", "TheIsleClient-Win64-Shipping.exe", false, false, 4, 4 * 225},
                             OrphanCase{"GameShipping", "theisle-win64-shipping.exe", false, false, 4, 4 * 225},
                             OrphanCase{"GameLauncher", "TheIsle.exe", false, false, 4, 4 * 225},
                             OrphanCase{"StaleLauncher", "zoravin-launcher", false, true, 1, 225 + 40},
                             OrphanCase{"StaleLauncherSpaced", "ZORAVIN Launcher.exe", false, true, 1, 225 + 40},
                             OrphanCase{"StaleCopyOfOurExecutable", "zoravin.EXE", false, true, 1, 225 + 40},
                             OrphanCase{"UnrelatedProgram", "notepad.exe", false, false, 4, 4 * 225},
                             OrphanCase{"ClosesWhenAsked", "zoravin-launcher", true, false, 1, 45}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleInstanceTest, OverlayOfThisProcessIsLeftAlone) {
    sim.add_window(titled(OVERLAY_WINDOW_TITLE, sim.current_process_id(), false));
    close_orphan_overlay(os);
    EXPECT_TRUE(sim.window_calls().empty());
}

TEST_F(SingleInstanceTest, OverlayOfARunningLauncherIsLeftAlone) {
    add_other_launcher();
    sim.add_window(titled(OVERLAY_WINDOW_TITLE, OTHER_LAUNCHER, false));
    close_orphan_overlay(os);
    EXPECT_TRUE(sim.window_calls().empty());
    EXPECT_FALSE(sim.process(OTHER_LAUNCHER)->terminated);
}

TEST_F(SingleInstanceTest, TitleOnlyLauncherWindowDoesNotProtectAStaleOverlay) {
    add_window_of(900, "explorer.exe", LAUNCHER_WINDOW_TITLE);
    sim.add_process(600, "zoravin-launcher");
    sim.add_window(titled(OVERLAY_WINDOW_TITLE, 600, false));
    close_orphan_overlay(os);
    EXPECT_TRUE(sim.process(600)->terminated);
    EXPECT_FALSE(sim.process(900)->terminated);
}

// --- the slot ---------------------------------------------------------------------------------------

TEST_F(SingleInstanceTest, ReleaseClosesTheHandleOnce) {
    ASSERT_EQ(decide_single_instance(os, false), InstanceDecision::Run);
    ASSERT_TRUE(sim.mutex_is_held(SINGLE_INSTANCE_MUTEX_NAME));
    release_single_instance_mutex(os);
    EXPECT_FALSE(sim.mutex_is_held(SINGLE_INSTANCE_MUTEX_NAME));
    EXPECT_EQ(SINGLE_INSTANCE_MUTEX, 0u);
    release_single_instance_mutex(os);  // harmless
    EXPECT_EQ(sim.mutex_handles_open(), 0);
}

}  // namespace
}  // namespace zoravin
