// Finding Steam and The Isle: the Steam folder and executable, the libraries, the game's app
// manifest (branch, build, pending update) and whether the game runs. Nothing is cached; every
// call reads the registry, the files and the process list again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/os.h"
#include "steam/vdf.h"

namespace zoravin {

inline constexpr std::string_view THE_ISLE_APP_ID = "376210";
inline constexpr std::string_view DEFAULT_GAME_FOLDER_NAME = "The Isle";
inline constexpr std::array<std::string_view, 4> GAME_EXECUTABLE_SUBPATH = {"TheIsle", "Binaries", "Win64",
                                                                            "TheIsleClient-Win64-Shipping.exe"};
// Lower case; is_game_process_name is the one test of a process name.
inline constexpr std::array<std::string_view, 3> GAME_PROCESS_NAMES = {"theisleclient-win64-shipping.exe",
                                                                       "theisle-win64-shipping.exe", "theisle.exe"};

struct SteamInstall {
    std::optional<std::string> folder;
    std::optional<std::string> executable;
};

struct IsleStatus {
    bool steam_installed = false;
    bool game_installed = false;
    bool is_evrima = false;
    std::string branch = "unknown";
    std::optional<std::string> build_id;
    bool update_pending = false;
    bool game_running = false;
    bool operator==(const IsleStatus&) const = default;
};

struct Branch {
    std::string name;
    bool is_evrima = false;
};

SteamInstall find_steam_dir(os::Os& os);
bool is_game_process_running(os::Os& os);
bool is_game_process_name(std::string_view exe_name);
// The Steam folder first, then the folders of both library files, without duplicates.
std::vector<std::string> read_library_folders(os::Os& os, const std::string& steam_folder);
Branch derive_branch(std::string_view beta_key, bool evrima_executable_exists);
bool is_update_pending(const vdf::AppManifestInfo& manifest);

// The `check_the_isle_status` command: never fails.
IsleStatus check_the_isle_status(os::Os& os);
nlohmann::ordered_json to_json(const IsleStatus& status);

}  // namespace zoravin
