#include "steam/steam_detection.h"

#include <algorithm>
#include <unordered_set>

#include "os/strings.h"

namespace zoravin {

namespace {

using os::RegistryHive;

// Steam's files are small; anything bigger is not a file Steam wrote and is left unread.
constexpr std::uint64_t MAX_STEAM_FILE_BYTES = 4 * 1024 * 1024;
// Each library costs a manifest read on the event-loop thread; Steam itself offers far fewer.
constexpr std::size_t MAX_LIBRARIES = 256;

bool windows_paths(const os::Os& os) { return os.path_separator() == '\\'; }

// Steam stores forward slashes in the registry; Windows paths want backslashes.
std::string native_path(const os::Os& os, std::string_view path) {
    std::string out(path);
    if (windows_paths(os)) std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

bool exists(os::Os& os, const std::string& path) { return os.file_exists(path) || os.directory_exists(path); }

// A registry value that names an existing path, or none.
std::optional<std::string> registry_path(os::Os& os, RegistryHive hive, std::string_view key, std::string_view value) {
    const auto text = os.registry_read_string(hive, key, value);
    if (!text) return std::nullopt;
    const auto trimmed = vdf::trim(*text);
    if (trimmed.empty()) return std::nullopt;
    std::string path = native_path(os, trimmed);
    if (!exists(os, path)) return std::nullopt;
    return path;
}

std::string_view steam_executable_name(const os::Os& os) {
    // On Linux the Steam folder's own start script takes the same arguments as steam.exe.
    return windows_paths(os) ? "steam.exe" : "steam.sh";
}

std::optional<std::string> executable_in(os::Os& os, const std::string& folder) {
    std::string candidate = os::join_path(os, folder, steam_executable_name(os));
    if (!os.file_exists(candidate)) return std::nullopt;
    return candidate;
}

std::optional<std::string> parent_folder(const os::Os& os, const std::string& path) {
    const auto pos = path.find_last_of(os.path_separator());
    if (pos == std::string::npos) return std::nullopt;
    if (pos == 0) return path.substr(0, 1);  // the POSIX root
    return path.substr(0, pos);
}

std::optional<std::string> read_utf8_file(os::Os& os, const std::string& path) {
    auto text = os.read_file(path, MAX_STEAM_FILE_BYTES);
    if (!text.ok() || !vdf::is_valid_utf8(*text)) return std::nullopt;
    return std::move(text).value();
}

std::string join_all(const os::Os& os, std::string path, std::initializer_list<std::string_view> leaves) {
    for (const auto leaf : leaves) path = os::join_path(os, path, leaf);
    return path;
}

}  // namespace

SteamInstall find_steam_dir(os::Os& os) {
    constexpr std::string_view USER_KEY = "Software\\Valve\\Steam";
    const auto exe = registry_path(os, RegistryHive::CurrentUser, USER_KEY, "SteamExe");
    if (auto folder = registry_path(os, RegistryHive::CurrentUser, USER_KEY, "SteamPath")) {
        auto executable = exe ? exe : executable_in(os, *folder);
        return {std::move(folder), std::move(executable)};
    }
    if (exe) return {parent_folder(os, *exe), exe};

    for (const auto key : {"SOFTWARE\\WOW6432Node\\Valve\\Steam", "SOFTWARE\\Valve\\Steam"}) {
        if (auto folder = registry_path(os, RegistryHive::LocalMachine, key, "InstallPath")) {
            auto executable = executable_in(os, *folder);
            return {std::move(folder), std::move(executable)};
        }
    }
    // The default install folders exist only on Windows; on Linux the registry stand-in has
    // already looked at Steam's own folders.
    if (windows_paths(os)) {
        for (const std::string folder : {"C:\\Program Files (x86)\\Steam", "C:\\Program Files\\Steam"}) {
            if (exists(os, folder)) return {folder, executable_in(os, folder)};
        }
    }
    return {};
}

bool is_game_process_name(std::string_view exe_name) {
    const std::string lower = strings::ascii_lower(exe_name);
    return std::find(GAME_PROCESS_NAMES.begin(), GAME_PROCESS_NAMES.end(), lower) != GAME_PROCESS_NAMES.end();
}

bool is_game_process_running(os::Os& os) {
    const auto processes = os.process_list();
    if (!processes.ok()) return false;
    return std::any_of(processes->begin(), processes->end(),
                       [](const os::ProcessEntry& p) { return is_game_process_name(p.exe_name); });
}

std::vector<std::string> read_library_folders(os::Os& os, const std::string& steam_folder) {
    std::vector<std::string> folders{steam_folder};
    std::unordered_set<std::string> seen{strings::ascii_lower(steam_folder)};
    for (const auto sub : {"steamapps", "config"}) {
        const auto text = read_utf8_file(os, join_all(os, steam_folder, {sub, "libraryfolders.vdf"}));
        if (!text) continue;
        for (auto& folder : vdf::parse_library_folders(*text)) {
            if (folders.size() >= MAX_LIBRARIES) return folders;
            if (seen.insert(strings::ascii_lower(folder)).second) folders.push_back(std::move(folder));
        }
    }
    return folders;
}

Branch derive_branch(std::string_view beta_key, bool evrima_executable_exists) {
    const std::string b = strings::ascii_lower(vdf::trim(beta_key));
    if (b == "evrima" || b.starts_with("evrima_") || b.starts_with("evrima-")) return {"evrima", true};
    if (b.find("horde") != std::string::npos) return {"hordetesting", false};
    if (b.empty() || b == "none" || b == "public" || b == "default" || b == "legacy") {
        return evrima_executable_exists ? Branch{"evrima", true} : Branch{"legacy", false};
    }
    return {b, false};
}

bool is_update_pending(const vdf::AppManifestInfo& m) {
    constexpr std::uint32_t UPDATE_REQUIRED = 2, FULLY_INSTALLED = 4, UPDATE_STARTED = 1024;
    if (!m.targetbuildid.empty() && m.targetbuildid != "0" && !m.buildid.empty() && m.targetbuildid != m.buildid) {
        return true;
    }
    if (m.stateflags & (UPDATE_REQUIRED | UPDATE_STARTED)) return true;
    return m.stateflags != 0 && (m.stateflags & FULLY_INSTALLED) == 0;
}

IsleStatus check_the_isle_status(os::Os& os) {
    IsleStatus status;
    status.game_running = is_game_process_running(os);

    const SteamInstall steam = find_steam_dir(os);
    if (!steam.folder) {
        status.steam_installed = steam.executable.has_value();
        return status;
    }
    status.steam_installed = true;

    const std::string manifest_name = "appmanifest_" + std::string(THE_ISLE_APP_ID) + ".acf";
    for (const auto& library : read_library_folders(os, *steam.folder)) {
        const auto text = read_utf8_file(os, join_all(os, library, {"steamapps", manifest_name}));
        if (!text) continue;

        const vdf::AppManifestInfo manifest = vdf::parse_app_manifest(*text);
        const std::string& beta = manifest.user_beta_key.empty() ? manifest.mounted_beta_key : manifest.user_beta_key;
        std::string game_folder = join_all(
            os, library,
            {"steamapps", "common", manifest.installdir.empty() ? DEFAULT_GAME_FOLDER_NAME : manifest.installdir});
        std::string executable = game_folder;
        for (const auto leaf : GAME_EXECUTABLE_SUBPATH) executable = os::join_path(os, executable, leaf);

        const Branch branch = derive_branch(beta, os.file_exists(executable));
        status.game_installed = true;
        status.is_evrima = branch.is_evrima;
        status.branch = branch.name;
        if (!manifest.buildid.empty()) status.build_id = manifest.buildid;
        status.update_pending = is_update_pending(manifest);
        break;
    }
    return status;
}

nlohmann::ordered_json to_json(const IsleStatus& s) {
    return {
        {"steamInstalled", s.steam_installed},
        {"gameInstalled", s.game_installed},
        {"isEvrima", s.is_evrima},
        {"branch", s.branch},
        {"buildId", s.build_id ? nlohmann::ordered_json(*s.build_id) : nlohmann::ordered_json(nullptr)},
        {"updatePending", s.update_pending},
        {"gameRunning", s.game_running},
    };
}

}  // namespace zoravin
