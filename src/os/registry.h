// The OS seam's registry: reading a text value (Linux answers only Steam's keys).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zoravin::os {

enum class RegistryHive { CurrentUser, LocalMachine };

class Registry {
public:
    virtual ~Registry() = default;
    virtual std::optional<std::string> registry_read_string(RegistryHive hive, std::string_view key,
                                                            std::string_view value) = 0;
};

}  // namespace zoravin::os
