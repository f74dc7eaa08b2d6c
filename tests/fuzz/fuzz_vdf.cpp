// Steam's library file and the game's app manifest are outside input: any bytes must give a
// clean answer. The input is a library file, a NUL byte, then a manifest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "os/sim/sim_os.h"
#include "steam/steam_detection.h"
#include "steam/vdf.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zoravin;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    const std::string_view library_file = input.substr(0, split);
    const std::string_view manifest = split == std::string_view::npos ? input : input.substr(split + 1);

    for (const auto& token : vdf::lex_vdf_tokens(library_file)) check(token.size() <= library_file.size());
    for (const auto& folder : vdf::parse_library_folders(library_file)) {
        check(!folder.empty() && vdf::trim(folder) == folder);
    }
    const vdf::AppManifestInfo info = vdf::parse_app_manifest(manifest);
    (void)is_update_pending(info);
    const Branch branch = derive_branch(info.user_beta_key, info.stateflags & 1);
    check(!branch.name.empty() || !branch.is_evrima);

    os::SimOs sim;
    sim.set_registry(os::RegistryHive::CurrentUser, "Software\\Valve\\Steam", "SteamPath", "/steam");
    sim.set_file("/steam/steamapps/libraryfolders.vdf", std::string(library_file));
    sim.set_file("/steam/steamapps/appmanifest_376210.acf", std::string(manifest));
    const IsleStatus status = check_the_isle_status(sim);
    check(status.steam_installed);
    check(status.game_installed == vdf::is_valid_utf8(manifest));
    (void)to_json(status).dump();
    return 0;
}
