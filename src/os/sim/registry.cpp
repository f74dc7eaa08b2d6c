// The registry on the simulated OS: values the tests set.
#include "os/sim/sim_os.h"

#include "os/strings.h"

namespace zoravin::os {

std::string SimOs::registry_slot(RegistryHive hive, std::string_view key, std::string_view value) {
    return std::string(hive == RegistryHive::CurrentUser ? "HKCU|" : "HKLM|") + strings::ascii_lower(key) + "|" +
           strings::ascii_lower(value);
}

std::optional<std::string> SimOs::registry_read_string(RegistryHive hive, std::string_view key,
                                                       std::string_view value) {
    std::lock_guard guard(mutex_);
    auto it = registry_.find(registry_slot(hive, key, value));
    if (it == registry_.end()) return std::nullopt;
    return it->second;
}

}  // namespace zoravin::os
