// Start-up clean-up on the simulated OS: what is listed, what is refused and the passes.
#include <gtest/gtest.h>

#include "main/startup.h"
#include "updater_support.h"

namespace zoravin::updater {
namespace {

using namespace testing;

class LeftoversTest : public ::testing::Test {
protected:
    LeftoversTest() {
        (void)sim.create_directories("/opt/zoravin");
        (void)sim.create_directories("/tmp");
        sim.set_file(EXE, "exe");
    }
    LeftoverCleanupJob collect(std::vector<std::string> args, std::optional<std::string> exe = EXE) {
        return collect_update_leftovers(os, args, exe);
    }
    os::SimOs sim;
    FaultyOs os{sim};
};

TEST_F(LeftoversTest, ListsOnlyLeftoversOfThisExecutableInItsFolder) {
    for (const char* name : {"zoravin-launcher.old", "ZORAVIN-LAUNCHER.4242.OLD", "zoravin-launcher.x.old",
                             "zoravin-launcher.new", "zoravin-launcher.oldish", "other.old", "zoravin-launcher2.old"})
        sim.set_file(std::string("/opt/zoravin/") + name, "x");
    sim.set_file("/tmp/zoravin-launcher.old", "x");

    auto job = collect({"--cleanup-old", "/tmp/zoravin-launcher.old", "--cleanup-old", "/opt/zoravin/other.old",
                        "--cleanup-old", "/opt/zoravin/../zoravin/zoravin-launcher.9.old", "--cleanup-old", EXE,
                        "--cleanup-old", "/opt/zoravin/zoravin-launcher.4242.old"});
    EXPECT_EQ(job.paths, (std::vector<std::string>{"/opt/zoravin/zoravin-launcher.4242.old", EXE + ".old",
                                                   "/opt/zoravin/ZORAVIN-LAUNCHER.4242.OLD",
                                                   "/opt/zoravin/zoravin-launcher.x.old"}));
    EXPECT_EQ(job.notify_path, EXE);
    EXPECT_FALSE(sim.file_exists(EXE + ".new"));
    EXPECT_TRUE(sim.file_exists("/tmp/zoravin-launcher.old"));
}

TEST_F(LeftoversTest, TheFlagAloneAsksForTheNotificationOnly) {
    EXPECT_EQ(collect({"--cleanup-old"}).notify_path, EXE);
    EXPECT_FALSE(collect({}).notify_path);
    EXPECT_EQ(collect({}).paths, (std::vector<std::string>{EXE + ".old"}));
    auto unknown = collect({"--cleanup-old", "/opt/zoravin/zoravin-launcher.old"}, std::nullopt);
    EXPECT_TRUE(unknown.paths.empty());
    EXPECT_FALSE(unknown.notify_path);
}

TEST_F(LeftoversTest, WindowsPathsCompareWithoutLetterCase) {
    sim.set_path_separator('\\');
    (void)sim.create_directories("C:\\Games\\Zoravin");
    const std::string exe = "C:\\Games\\Zoravin\\Launcher.exe";
    auto job = collect({"--cleanup-old", "c:\\games\\ZORAVIN\\launcher.exe.old"}, exe);
    EXPECT_EQ(job.paths, (std::vector<std::string>{"c:\\games\\ZORAVIN\\launcher.exe.old"}));
}

TEST_F(LeftoversTest, DeletesInBoundedPassesAndNotifiesAnyway) {
    sim.set_file("/opt/zoravin/a.old", "x");
    sim.set_file("/opt/zoravin/b.old", "x");
    int refusals = 3;
    os.fail_remove = [&](const std::string& p) { return p == "/opt/zoravin/b.old" && refusals-- > 0; };
    auto start = sim.now_ms();
    delete_leftover_files(os, {{"/opt/zoravin/a.old", "/opt/zoravin/b.old", "/opt/zoravin/gone.old"}, EXE});
    EXPECT_FALSE(sim.file_exists("/opt/zoravin/a.old"));
    EXPECT_FALSE(sim.file_exists("/opt/zoravin/b.old"));
    EXPECT_EQ(sim.now_ms() - start, 3 * 120u);
    EXPECT_EQ(sim.notified_files(), (std::vector<std::string>{EXE}));

    sim.set_file("/opt/zoravin/locked.old", "x");
    os.fail_remove = [](const std::string&) { return true; };
    start = sim.now_ms();
    delete_leftover_files(os, {{"/opt/zoravin/locked.old"}, std::nullopt});
    EXPECT_EQ(sim.now_ms() - start, 5 * 120u + 35 * 200u);
    EXPECT_TRUE(sim.file_exists("/opt/zoravin/locked.old"));
    EXPECT_EQ(sim.notified_files().size(), 1u);
}

// Start-up as the program runs it: the leftovers go to a thread it does not wait for.
class NoShell : public ShellRunner {
public:
    Status build_context() override { return {}; }
    Result<int> run(AppHooks) override { return 0; }
};

TEST_F(LeftoversTest, StartUpHandsLeftoversToTheCleanUpThread) {
    sim.set_current_process(4242, EXE);
    sim.set_file(EXE + ".old", "old");
    sim.set_file(EXE + ".new", "half");
    NoShell shell;
    std::vector<std::string> args{"--cleanup-old", EXE + ".old"};
    EXPECT_EQ(launcher_main(sim, args, shell), 0);
    EXPECT_FALSE(sim.file_exists(EXE + ".new"));
    EXPECT_TRUE(sim.file_exists(EXE + ".old"));
    ASSERT_EQ(sim.pending_threads(), 1u);
    sim.run_pending_threads();
    EXPECT_FALSE(sim.file_exists(EXE + ".old"));
    EXPECT_EQ(sim.notified_files(), (std::vector<std::string>{EXE}));
}

TEST_F(LeftoversTest, StartingTheOldFileAfterAKillMidSwapPutsTheNewLauncherInPlace) {
    (void)sim.remove_file(EXE);
    sim.set_current_process(4242, EXE + ".old");
    sim.set_file(EXE + ".old", "old");
    sim.set_file(EXE + ".new", "new");
    NoShell shell;
    EXPECT_EQ(launcher_main(sim, std::vector<std::string>{}, shell), 0);
    EXPECT_EQ(sim.file(EXE), "new");
}

}  // namespace
}  // namespace zoravin::updater
