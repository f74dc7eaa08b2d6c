// UTF-8 <-> UTF-16 at the edge of the Windows APIs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zoravin::os::win32 {

// nullopt when the text is not valid UTF-8.
std::optional<std::wstring> to_wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string from_wide(std::wstring_view utf16);

}  // namespace zoravin::os::win32
