// Overlay layouts on disk: one file per profile under the application-data folder, stored and
// returned as the page's text without parsing, and the broadcast of a saved layout to every page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "os/os.h"
#include "os/result.h"
#include "shell/shell.h"

namespace zoravin::overlay {

inline constexpr std::size_t MAX_OVERLAY_PREFS_BYTES = 65536;
inline constexpr std::size_t MAX_PROFILE_KEY_CHARS = 32;
inline constexpr std::string_view OVERLAY_CONFIG_SYNC_EVENT = "overlay-config-sync";

inline constexpr std::string_view PREFS_NO_DATA_DIR = "ไม่พบโฟลเดอร์เก็บข้อมูลผู้ใช้: ";
inline constexpr std::string_view PREFS_FOLDER_FAILED = "สร้างโฟลเดอร์ตั้งค่าไม่สำเร็จ: ";
inline constexpr std::string_view PREFS_TOO_LARGE = "ขนาดข้อมูลตั้งค่าโอเวอร์เลย์ใหญ่เกินกำหนด";
inline constexpr std::string_view PREFS_TEMP_WRITE_FAILED = "บันทึกไฟล์ตั้งค่าชั่วคราวไม่สำเร็จ: ";
inline constexpr std::string_view PREFS_WRITE_FAILED = "บันทึกไฟล์ตั้งค่าไม่สำเร็จ: ";
inline constexpr std::string_view PREFS_READ_FAILED = "อ่านไฟล์ตั้งค่าไม่สำเร็จ: ";

// Keeps ASCII letters, digits, '-' and '_' (at most 32 of them); "default" when none survive.
std::string sanitize_profile_key(std::string_view profile_key);

// "<data dir>/overlay_configs/overlay_<key>.json"; creates the folder on every call.
Result<std::string> overlay_prefs_path(shell::App& app, os::Os& os, std::string_view profile_key);

// Writes the text to a temporary file of its own and moves it over the profile's file, so a
// reader only ever sees a whole old or a whole new file; a failed move leaves the old file.
Status save_overlay_prefs_disk(shell::App& app, os::Os& os, std::string_view profile_key, std::string_view config_json);

// The stored text, or nothing when the profile has no file.
Result<std::optional<std::string>> load_overlay_prefs_disk(shell::App& app, os::Os& os, std::string_view profile_key);

// Sends the text, as one JSON string, to every page as "overlay-config-sync".
void broadcast_overlay_config(shell::App& app, std::string_view config_json);

}  // namespace zoravin::overlay
