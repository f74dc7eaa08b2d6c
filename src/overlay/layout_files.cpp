#include "overlay/layout_files.h"

#include <atomic>
#include <cstdint>

#include "os/strings.h"

namespace zoravin::overlay {

namespace {

// Files come from this program, but anyone can drop a large one in the folder.
constexpr std::uint64_t MAX_LOAD_BYTES = 16 * 1024 * 1024;

bool is_kept_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A name no other save uses at the same time: this process's id tells processes apart, the
// counter tells this process's saves apart.
std::string temporary_path(os::Os& os, const std::string& path) {
    static std::atomic<std::uint64_t> counter{0};
    return path + "." + std::to_string(os.current_process_id()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
}

std::string error_text(std::string_view prefix, const std::string& cause) { return std::string(prefix) + cause; }

}  // namespace

std::string sanitize_profile_key(std::string_view profile_key) {
    std::string key;
    for (char c : profile_key) {
        if (!is_kept_key_char(c)) continue;
        key.push_back(c);
        if (key.size() == MAX_PROFILE_KEY_CHARS) break;
    }
    return key.empty() ? "default" : key;
}

Result<std::string> overlay_prefs_path(shell::App& app, os::Os& os, std::string_view profile_key) {
    const std::string data_dir = app.app_data_dir();
    if (data_dir.empty()) return make_error(error_text(PREFS_NO_DATA_DIR, "no application-data folder"));
    const std::string folder = os::join_path(os, data_dir, "overlay_configs");
    if (auto created = os.create_directories(folder); !created)
        return make_error(error_text(PREFS_FOLDER_FAILED, created.error()));
    return os::join_path(os, folder, "overlay_" + sanitize_profile_key(profile_key) + ".json");
}

Status save_overlay_prefs_disk(shell::App& app, os::Os& os, std::string_view profile_key,
                               std::string_view config_json) {
    // Checked first, so an oversized text creates nothing on disk.
    if (config_json.size() > MAX_OVERLAY_PREFS_BYTES) return make_error(std::string(PREFS_TOO_LARGE));
    auto path = overlay_prefs_path(app, os, profile_key);
    if (!path) return make_error(path.error());

    const std::string temporary = temporary_path(os, *path);
    if (auto written = os.write_file(temporary, config_json); !written) {
        (void)os.remove_file(temporary);
        return make_error(error_text(PREFS_TEMP_WRITE_FAILED, written.error()));
    }
    // A failed move (a locked target, say) leaves the previous file whole; writing it in place
    // instead could leave it cut short.
    auto replaced = os.replace_file(temporary, *path);
    if (replaced) return {};
    (void)os.remove_file(temporary);
    return make_error(error_text(PREFS_WRITE_FAILED, replaced.error()));
}

Result<std::optional<std::string>> load_overlay_prefs_disk(shell::App& app, os::Os& os, std::string_view profile_key) {
    auto path = overlay_prefs_path(app, os, profile_key);
    if (!path) return make_error(path.error());
    if (!os.file_size(*path)) return std::optional<std::string>{};
    auto text = os.read_file(*path, MAX_LOAD_BYTES);
    if (!text) return make_error(error_text(PREFS_READ_FAILED, text.error()));
    if (!strings::is_valid_utf8(*text)) return make_error(error_text(PREFS_READ_FAILED, "the file is not valid UTF-8"));
    return std::optional<std::string>{std::move(*text)};
}

void broadcast_overlay_config(shell::App& app, std::string_view config_json) {
    app.emit_all(OVERLAY_CONFIG_SYNC_EVENT, shell::Json(std::string(config_json)));
}

}  // namespace zoravin::overlay
