// The registry on Linux, which has none: only Steam's keys are answered, from the folder Steam
// uses here.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "os/linux/linux_os.h"
#include "os/strings.h"

namespace zoravin::os {

namespace {

std::optional<std::string> home() {
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return std::string(pw->pw_dir);
    return std::nullopt;
}

std::optional<std::string> steam_folder() {
    const auto h = home();
    if (!h) return std::nullopt;
    for (const char* leaf :
         {"/.steam/steam", "/.local/share/Steam", "/.var/app/com.valvesoftware.Steam/.local/share/Steam"}) {
        const std::string folder = *h + leaf;
        if (is_directory(folder) && is_directory(folder + "/steamapps")) return folder;
    }
    return std::nullopt;
}

}  // namespace

// Linux has no registry: only Steam's keys are answered, from the folder Steam uses here.
std::optional<std::string> LinuxOs::registry_read_string(RegistryHive hive, std::string_view key,
                                                         std::string_view value) {
    const std::string k = strings::ascii_lower(key), v = strings::ascii_lower(value);
    const bool user_key = hive == RegistryHive::CurrentUser && k == "software\\valve\\steam" && v == "steampath";
    const bool machine_key = hive == RegistryHive::LocalMachine &&
                             (k == "software\\wow6432node\\valve\\steam" || k == "software\\valve\\steam") &&
                             v == "installpath";
    if (!user_key && !machine_key) return std::nullopt;
    return steam_folder();
}

}  // namespace zoravin::os
