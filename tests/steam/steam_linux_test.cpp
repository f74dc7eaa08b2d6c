// Detection end to end through the real Linux OS: a Steam folder as Linux Steam lays it out,
// under a temporary $HOME, with the game in a second library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "steam/steam_detection.h"

namespace fs = std::filesystem;
using namespace zoravin;

namespace {

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// One $HOME for the whole run: the process environment is set once, before the first OS call.
class LinuxSteam : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/zoravin-steam-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        setenv("HOME", home_.c_str(), 1);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    void SetUp() override {
        steam_ = home_ / ".local/share/Steam";
        library_ = home_ / "Games/Steam Library";
        write(steam_ / "steam.sh", "#!/bin/sh\n");
        write(
            steam_ / "steamapps/libraryfolders.vdf",
            "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam_.string() +
                "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"424813592\"\n\t\t}\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                library_.string() + "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"376210\"\t\t\"39123612345\"\n\t\t}\n\t}\n}\n");
        write(
            library_ / "steamapps/appmanifest_376210.acf",
            "\"AppState\"\n{\n\t\"appid\"\t\t\"376210\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"The Isle\"\n"
            "\t\"buildid\"\t\t\"14612345\"\n\t\"UserConfig\"\n\t{\n\t\t\"BetaKey\"\t\t\"public\"\n\t}\n}\n");
        exe_ = library_ / "steamapps/common/The Isle/TheIsle/Binaries/Win64/TheIsleClient-Win64-Shipping.exe";
        write(exe_, "MZ");
    }

    static inline fs::path home_;
    fs::path steam_, library_, exe_;
};

}  // namespace

TEST_F(LinuxSteam, FindsSteamAndItsStartScript) {
    const SteamInstall steam = find_steam_dir(os::real_os());
    ASSERT_TRUE(steam.folder.has_value());
    EXPECT_TRUE(fs::equivalent(*steam.folder, steam_));
    ASSERT_TRUE(steam.executable.has_value());
    EXPECT_TRUE(fs::equivalent(*steam.executable, steam_ / "steam.sh"));
}

TEST_F(LinuxSteam, StatusFromTheSecondLibrary) {
    const IsleStatus status = check_the_isle_status(os::real_os());
    EXPECT_TRUE(status.steam_installed);
    EXPECT_TRUE(status.game_installed);
    EXPECT_TRUE(status.is_evrima);  // public branch with the Evrima client present
    EXPECT_EQ(status.branch, "evrima");
    EXPECT_EQ(status.build_id, "14612345");
    EXPECT_FALSE(status.update_pending);

    fs::remove(exe_);
    const IsleStatus legacy = check_the_isle_status(os::real_os());
    EXPECT_EQ(legacy.branch, "legacy");
    EXPECT_FALSE(legacy.is_evrima);
}
