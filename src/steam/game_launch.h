// Starting The Isle through Steam and opening its page in the Steam library.
#pragma once

#include <string_view>

#include "os/os.h"
#include "os/result.h"

namespace zoravin {

inline constexpr std::string_view THE_ISLE_LAUNCH_URI = "steam://rungameid/376210";
inline constexpr std::string_view THE_ISLE_LIBRARY_URI = "steam://nav/games/details/376210";

// The `launch_the_isle` command: the steam link, or Steam's executable with "-applaunch"
// when no handler takes the link. The error is the Thai text the page shows.
Status launch_the_isle(os::Os& os);
// The `open_steam_the_isle_properties` command; no fallback.
Status open_steam_the_isle_properties(os::Os& os);

}  // namespace zoravin
