#include "steam/steam_detection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "os/sim/sim_os.h"

using namespace zoravin;
using os::RegistryHive;
using os::SimOs;

namespace {

constexpr const char* USER_KEY = "Software\\Valve\\Steam";
constexpr const char* STEAM = "C:\\Program Files (x86)\\Steam";
constexpr const char* STEAM_EXE = "C:\\Program Files (x86)\\Steam\\steam.exe";

// A simulated Windows machine.
void windows(SimOs& s) { s.set_path_separator('\\'); }
void steam_at(SimOs& s, const std::string& folder) {
    s.set_registry(RegistryHive::CurrentUser, USER_KEY, "SteamPath", folder);
    s.set_file(folder + "\\steam.exe", "MZ");
}
void manifest(SimOs& s, const std::string& library, const std::string& text) {
    s.set_file(library + "\\steamapps\\appmanifest_376210.acf", text);
}
void game_executable(SimOs& s, const std::string& library, const std::string& installdir) {
    s.set_file(
        library + "\\steamapps\\common\\" + installdir + "\\TheIsle\\Binaries\\Win64\\TheIsleClient-Win64-Shipping.exe",
        "MZ");
}

std::string manifest_text(const std::string& body, const std::string& user_beta = "",
                          const std::string& mounted_beta = "") {
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"376210\"\n" + body + "\t\"UserConfig\"\n\t{\n\t\t\"BetaKey\"\t\t\"" +
           user_beta + "\"\n\t}\n\t\"MountedConfig\"\n\t{\n\t\t\"BetaKey\"\t\t\"" + mounted_beta + "\"\n\t}\n}\n";
}

IsleStatus status(bool steam, bool game, bool evrima, std::string branch, std::optional<std::string> build,
                  bool pending, bool running = false) {
    return {steam, game, evrima, std::move(branch), std::move(build), pending, running};
}

}  // namespace

TEST(FindSteamDir, RegistrySourcesInOrder) {
    const struct {
        const char* name;
        std::function<void(SimOs&)> setup;
        std::optional<std::string> folder, executable;
    } cases[] = {
        {"SteamPath with forward slashes, SteamExe present",
         [](SimOs& s) {
             s.set_file("c:\\program files (x86)\\steam\\steam.exe", "MZ");  // the sim's paths keep their case
             s.set_file("D:\\Other\\steam.exe", "MZ");
             s.set_registry(RegistryHive::CurrentUser, USER_KEY, "SteamPath", "c:/program files (x86)/steam");
             s.set_registry(RegistryHive::CurrentUser, USER_KEY, "SteamExe", "D:/Other/steam.exe");
         },
         "c:\\program files (x86)\\steam", "D:\\Other\\steam.exe"},
        {"SteamPath without SteamExe takes steam.exe in the folder", [](SimOs& s) { steam_at(s, "E:\\Steam"); },
         "E:\\Steam", "E:\\Steam\\steam.exe"},
        {"SteamPath without any executable",
         [](SimOs& s) {
             s.set_file("E:\\Steam\\config\\config.vdf", "");
             s.set_registry(RegistryHive::CurrentUser, USER_KEY, "SteamPath", "  E:\\Steam  ");
         },
         "E:\\Steam", std::nullopt},
        {"SteamExe alone gives its parent folder",
         [](SimOs& s) {
             s.set_file("F:\\S\\steam.exe", "MZ");
             s.set_registry(RegistryHive::CurrentUser, USER_KEY, "SteamExe", "F:/S/steam.exe");
         },
         "F:\\S", "F:\\S\\steam.exe"},
        {"blank or missing HKCU paths fall through to WOW6432Node",
         [](SimOs& s) {
             s.set_registry(RegistryHive::CurrentUser, USER_KEY, "SteamPath", "   ");
             s.set_registry(RegistryHive::CurrentUser, USER_KEY, "SteamExe", "Z:\\gone\\steam.exe");
             s.set_file("G:\\Steam\\steam.exe", "MZ");
             s.set_registry(RegistryHive::LocalMachine, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath",
                            "G:\\Steam");
         },
         "G:\\Steam", "G:\\Steam\\steam.exe"},
        {"plain HKLM key",
         [](SimOs& s) {
             s.set_file("H:\\Steam\\steamapps\\x", "");
             s.set_registry(RegistryHive::LocalMachine, "SOFTWARE\\Valve\\Steam", "InstallPath", "H:\\Steam");
         },
         "H:\\Steam", std::nullopt},
        {"only C:\\Program Files\\Steam exists",
         [](SimOs& s) { s.set_file("C:\\Program Files\\Steam\\steam.exe", "MZ"); }, "C:\\Program Files\\Steam",
         "C:\\Program Files\\Steam\\steam.exe"},
        {"x86 folder before the 64-bit one",
         [](SimOs& s) {
             s.set_file("C:\\Program Files\\Steam\\steam.exe", "MZ");
             s.set_file(STEAM_EXE, "MZ");
         },
         STEAM, STEAM_EXE},
        {"nothing", [](SimOs&) {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SimOs sim;
        windows(sim);
        c.setup(sim);
        const SteamInstall found = find_steam_dir(sim);
        EXPECT_EQ(found.folder, c.folder) << c.name;
        EXPECT_EQ(found.executable, c.executable) << c.name;
    }
}

TEST(FindSteamDir, PosixPathsKeepTheirSlashesAndUseTheStartScript) {
    SimOs sim;
    sim.set_file("/home/p/.local/share/Steam/steam.sh", "#!/bin/sh");
    sim.set_registry(RegistryHive::CurrentUser, USER_KEY, "SteamPath", "/home/p/.local/share/Steam");
    const SteamInstall found = find_steam_dir(sim);
    EXPECT_EQ(found.folder, "/home/p/.local/share/Steam");
    EXPECT_EQ(found.executable, "/home/p/.local/share/Steam/steam.sh");
}

TEST(LibraryFolders, SteamFolderFirstThenBothFilesWithoutCaseDuplicates) {
    SimOs sim;
    windows(sim);
    sim.set_file(
        std::string(STEAM) + "\\steamapps\\libraryfolders.vdf",
        "\"LibraryFolders\"\n{\n\t\"1\"\t\t\"D:\\\\SteamLibrary\"\n\t\"2\"\t\t\"c:\\\\program files (x86)\\\\steam\"\n}\n");
    sim.set_file(std::string(STEAM) + "\\config\\libraryfolders.vdf",
                 "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"d:\\\\steamlibrary\"\n\t}\n\t\"1\"\n\t{\n"
                 "\t\t\"path\"\t\t\"E:\\\\Games\"\n\t}\n}\n");
    EXPECT_EQ(read_library_folders(sim, STEAM), (std::vector<std::string>{STEAM, "D:\\SteamLibrary", "E:\\Games"}));
}

TEST(LibraryFolders, AHugeListIsCutShort) {
    SimOs sim;
    std::string text = "\"LibraryFolders\"\n{\n";
    for (int i = 1; i <= 50000; ++i) text += "\"" + std::to_string(i) + "\" \"/lib/" + std::to_string(i) + "\"\n";
    sim.set_file("/steam/steamapps/libraryfolders.vdf", text + "}\n");
    const auto folders = read_library_folders(sim, "/steam");
    ASSERT_EQ(folders.size(), 256u);
    EXPECT_EQ(folders[1], "/lib/1");
    EXPECT_EQ(folders.back(), "/lib/255");
}

TEST(DeriveBranch, BetaKeys) {
    const struct {
        const char* beta;
        bool exe;
        const char* branch;
        bool evrima;
    } cases[] = {
        {"Evrima", false, "evrima", true},
        {" EVRIMA ", false, "evrima", true},
        {"evrima-test", false, "evrima", true},
        {"evrima_qa", false, "evrima", true},
        {"evrimatest", true, "evrimatest", false},
        {"HordeTesting_2", true, "hordetesting", false},
        {"public", true, "evrima", true},
        {"public", false, "legacy", false},
        {"", true, "evrima", true},
        {"", false, "legacy", false},
        {"legacy", false, "legacy", false},
        {"legacy", true, "evrima", true},
        {"None", false, "legacy", false},
        {"default", true, "evrima", true},
        {"Beta_X", true, "beta_x", false},
    };
    for (const auto& c : cases) {
        const Branch b = derive_branch(c.beta, c.exe);
        EXPECT_EQ(b.name, c.branch) << c.beta << " exe=" << c.exe;
        EXPECT_EQ(b.is_evrima, c.evrima) << c.beta << " exe=" << c.exe;
    }
}

TEST(UpdatePending, BuildIdsAndStateFlags) {
    const struct {
        const char* buildid;
        const char* target;
        std::uint32_t flags;
        bool pending;
    } cases[] = {
        {"123", "124", 4, true}, {"123", "0", 4, false}, {"123", "123", 4, false}, {"123", "", 4, false},
        {"", "124", 4, false},   {"1", "1", 6, true},    {"1", "1", 1026, true},   {"1", "1", 1, true},
        {"1", "1", 0, false},    {"1", "1", 1028, true},
    };
    for (const auto& c : cases) {
        vdf::AppManifestInfo m;
        m.buildid = c.buildid;
        m.targetbuildid = c.target;
        m.stateflags = c.flags;
        EXPECT_EQ(is_update_pending(m), c.pending) << c.buildid << "/" << c.target << "/" << c.flags;
    }
}

TEST(GameRunning, MatchesTheThreeNamesInAnyCase) {
    const struct {
        const char* exe;
        bool running;
    } cases[] = {
        {"TheIsleClient-Win64-Shipping.exe", true},
        {"THEISLE.EXE", true},
        {"TheIsle-Win64-Shipping.exe", true},
        {"TheIsleClient.exe", false},
        {"theisle.exe.bak", false},
        {"steam.exe", false},
    };
    for (const auto& c : cases) {
        SimOs sim;
        sim.add_process(100, "explorer.exe");
        sim.add_process(200, c.exe);
        EXPECT_EQ(is_game_process_running(sim), c.running) << c.exe;
    }
}

TEST(CheckTheIsleStatus, Fixtures) {
    const std::string lib = "E:\\SteamLibrary";
    const std::string modern_libraries =
        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\n\t\t\"apps\"\n\t\t{\n"
        "\t\t\t\"376210\"\t\t\"123456789\"\n\t\t}\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"E:\\\\SteamLibrary\"\n\t}\n}\n";
    const struct {
        const char* name;
        std::function<void(SimOs&)> setup;
        IsleStatus expected;
    } cases[] = {
        {"no Steam at all", [](SimOs&) {}, status(false, false, false, "unknown", std::nullopt, false)},
        {"Steam without the game", [](SimOs& s) { steam_at(s, STEAM); },
         status(true, false, false, "unknown", std::nullopt, false)},
        {"Evrima in a second library, modern file",
         [&](SimOs& s) {
             steam_at(s, STEAM);
             s.set_file(std::string(STEAM) + "\\steamapps\\libraryfolders.vdf", modern_libraries);
             manifest(s, lib, manifest_text("\t\"StateFlags\"\t\t\"4\"\n\t\"buildid\"\t\t\"14612345\"\n", "Evrima"));
         },
         status(true, true, true, "evrima", "14612345", false)},
        {"app sizes in the apps block are not libraries",
         [&](SimOs& s) {
             steam_at(s, STEAM);
             s.set_file(std::string(STEAM) + "\\steamapps\\libraryfolders.vdf", modern_libraries);
             manifest(s, "123456789", manifest_text("\t\"buildid\"\t\t\"1\"\n", "evrima"));
         },
         status(true, false, false, "unknown", std::nullopt, false)},
        {"old layout in the config file, legacy without the executable",
         [&](SimOs& s) {
             steam_at(s, STEAM);
             s.set_file(std::string(STEAM) + "\\config\\libraryfolders.vdf",
                        "\"LibraryFolders\"\n{\n\t\"1\"\t\t\"D:\\\\SteamLibrary\"\n}\n");
             manifest(s, "D:\\SteamLibrary", manifest_text("\t\"buildid\"\t\t\"900\"\n", "", "legacy"));
         },
         status(true, true, false, "legacy", "900", false)},
        {"public branch with the Evrima executable under installdir",
         [&](SimOs& s) {
             steam_at(s, STEAM);
             manifest(s, STEAM,
                      manifest_text("\t\"installdir\"\t\t\"TheIsleGame\"\n\t\"buildid\"\t\t\"5\"\n", "public"));
             game_executable(s, STEAM, "TheIsleGame");
         },
         status(true, true, true, "evrima", "5", false)},
        {"beta branch, update pending by build ids, game running",
         [&](SimOs& s) {
             steam_at(s, STEAM);
             manifest(
                 s, STEAM,
                 manifest_text("\t\"StateFlags\"\t\t\"4\"\n\t\"buildid\"\t\t\"123\"\n\t\"TargetBuildID\"\t\t\"124\"\n",
                               "HordeTesting"));
             s.add_process(7, "TheIsle.exe");
         },
         status(true, true, false, "hordetesting", "123", true, true)},
        {"update pending by state flags, empty build id",
         [&](SimOs& s) {
             steam_at(s, STEAM);
             manifest(s, STEAM, manifest_text("\t\"StateFlags\"\t\t\"1026\"\n\t\"buildid\"\t\t\"\"\n", "evrima"));
         },
         status(true, true, true, "evrima", std::nullopt, true)},
        {"a non-UTF-8 manifest is unreadable; the next library's counts",
         [&](SimOs& s) {
             steam_at(s, STEAM);
             s.set_file(std::string(STEAM) + "\\steamapps\\libraryfolders.vdf", modern_libraries);
             manifest(s, STEAM, "\"AppState\"\n{\n\"buildid\" \"\xff\xfe\"\n}\n");
             manifest(s, lib, manifest_text("\t\"buildid\"\t\t\"2\"\n", "evrima"));
         },
         status(true, true, true, "evrima", "2", false)},
        {"an unreadable library file is skipped",
         [&](SimOs& s) {
             steam_at(s, STEAM);
             s.set_file(std::string(STEAM) + "\\steamapps\\libraryfolders.vdf", modern_libraries);
             s.fail_path(std::string(STEAM) + "\\steamapps\\libraryfolders.vdf", "access denied");
             manifest(s, lib, manifest_text("\t\"buildid\"\t\t\"2\"\n", "evrima"));
         },
         status(true, false, false, "unknown", std::nullopt, false)},
        {"an enormous manifest is unreadable",
         [&](SimOs& s) {
             steam_at(s, STEAM);
             manifest(s, STEAM, manifest_text("\t\"buildid\"\t\t\"2\"\n", "evrima") + std::string(8 << 20, ' '));
         },
         status(true, false, false, "unknown", std::nullopt, false)},
    };
    for (const auto& c : cases) {
        SimOs sim;
        windows(sim);
        c.setup(sim);
        EXPECT_EQ(check_the_isle_status(sim), c.expected) << c.name;
    }
}

TEST(CheckTheIsleStatus, JsonKeysAndNullBuildId) {
    const IsleStatus s = status(true, true, true, "evrima", std::nullopt, true, false);
    EXPECT_EQ(to_json(s), nlohmann::ordered_json::parse(R"({"steamInstalled":true,"gameInstalled":true,"isEvrima":true,
        "branch":"evrima","buildId":null,"updatePending":true,"gameRunning":false})"));
    EXPECT_EQ(to_json(status(false, false, false, "unknown", "77", false))["buildId"], "77");
}
