#include "steam/game_launch.h"

#include <gtest/gtest.h>

#include "os/sim/sim_os.h"

using namespace zoravin;
using os::SimOs;

namespace {

const std::string EXE = "C:\\Program Files (x86)\\Steam\\steam.exe";

void windows(SimOs& sim) { sim.set_path_separator('\\'); }
void install_steam(SimOs& sim) {
    sim.set_file(EXE, "MZ");
    sim.set_registry(os::RegistryHive::CurrentUser, "Software\\Valve\\Steam", "SteamPath",
                     "C:/Program Files (x86)/Steam");
}

}  // namespace

TEST(LaunchTheIsle, LinkHandlerStartsTheGameWithoutLookingForSteam) {
    SimOs sim;
    windows(sim);
    install_steam(sim);
    EXPECT_TRUE(launch_the_isle(sim).ok());
    EXPECT_EQ(sim.opened_uris(), std::vector<std::string>{"steam://rungameid/376210"});
    EXPECT_TRUE(sim.spawned().empty());
}

TEST(LaunchTheIsle, WithoutLinkHandlerStartsSteamWithAppLaunch) {
    SimOs sim;
    windows(sim);
    install_steam(sim);
    sim.fail_open_uri("no handler for steam://");
    EXPECT_TRUE(launch_the_isle(sim).ok());
    ASSERT_EQ(sim.spawned().size(), 1u);
    EXPECT_EQ(sim.spawned()[0].program, EXE);
    EXPECT_EQ(sim.spawned()[0].args, (std::vector<std::string>{"-applaunch", "376210"}));
}

TEST(LaunchTheIsle, FailureTexts) {
    {
        SimOs sim;
        windows(sim);
        sim.fail_open_uri("no handler for steam://");
        const auto result = launch_the_isle(sim);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "ไม่พบโปรแกรม Steam บนเครื่องนี้ กรุณาติดตั้งและเปิด Steam ก่อนเข้าเกม");
        EXPECT_TRUE(sim.spawned().empty());
    }
    {
        SimOs sim;
        windows(sim);
        install_steam(sim);
        sim.fail_open_uri("no handler for steam://");
        sim.fail_spawn("Access is denied.");
        const auto result = launch_the_isle(sim);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "เปิด Steam ไม่สำเร็จ: Access is denied.");
    }
}

TEST(OpenSteamTheIsleProperties, OpensTheLibraryPageWithoutFallback) {
    SimOs sim;
    windows(sim);
    install_steam(sim);
    EXPECT_TRUE(open_steam_the_isle_properties(sim).ok());
    EXPECT_EQ(sim.opened_uris(), std::vector<std::string>{"steam://nav/games/details/376210"});

    sim.fail_open_uri("no handler");
    const auto result = open_steam_the_isle_properties(sim);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "เปิดหน้าคลังเกม Steam ไม่สำเร็จ: no handler");
    EXPECT_TRUE(sim.spawned().empty());
}
