// Hotkey names as the page's keyboard events give them ("KeyM", "F3", "ShiftLeft", "Mouse4")
// and the Windows virtual-key codes the key threads poll, in both directions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/result.h"

namespace zoravin::input {

// A virtual-key code in one byte; 0 means not bound.
using KeyCode = std::uint8_t;

inline constexpr KeyCode ESCAPE_KEY = 0x1B;

inline constexpr std::string_view UNSUPPORTED_HOTKEY_PREFIX = "ไม่รองรับปุ่มลัด ";

// Exact, case-sensitive lookup of a key name; nothing for any other text.
std::optional<KeyCode> hotkey_to_virtual_key(std::string_view name);

// The name the page knows a code by: "" for 0, the family or table name, else "VK_<decimal>".
std::string virtual_key_to_hotkey(KeyCode code);

// The lenient reader of a configured hotkey: trims, takes "none" and "" as 0, "VK_<n>", the
// names above and a single letter or digit; anything else fails with the Thai message.
Result<KeyCode> parse_hotkey(std::string_view text);

// Removes white space (ASCII and the Unicode spaces) at both ends of a UTF-8 text.
std::string_view trim_white_space(std::string_view text);

// "none" in any mix of ASCII capitals and small letters.
bool is_none(std::string_view text);

}  // namespace zoravin::input
