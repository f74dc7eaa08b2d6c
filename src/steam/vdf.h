// Reading Steam's KeyValues text files (libraryfolders.vdf, appmanifest_*.acf). These files
// come from outside the program: any text, however malformed, gives a partial answer or none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/strings.h"

namespace zoravin::vdf {

// The quoted tokens of one line, with Steam's escapes (\" \\ \n \t) resolved. Braces, bare
// words and comments give no tokens; an unterminated token ends at the end of the line.
std::vector<std::string> lex_vdf_tokens(std::string_view line);

std::string_view trim(std::string_view text);
using strings::is_valid_utf8;

// Library folders named by a libraryfolders.vdf, in file order. Only the "path" of each
// numbered library block ("0" { "path" "..." }) and the numbered values directly under the
// root ("1" "D:\\Lib", the older layout) count; app sizes and other values never do.
std::vector<std::string> parse_library_folders(std::string_view text);

// The values of an appmanifest_*.acf that detection needs; empty texts when absent.
struct AppManifestInfo {
    std::string buildid;
    std::string targetbuildid;
    std::uint32_t stateflags = 0;
    std::string installdir;
    std::string user_beta_key;     // UserConfig "BetaKey"
    std::string mounted_beta_key;  // MountedConfig "BetaKey"
};

AppManifestInfo parse_app_manifest(std::string_view text);

}  // namespace zoravin::vdf
