#include "os/processes.h"

#include "os/files.h"

namespace zoravin::os {

Status Processes::spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    if (!is_valid_path(program)) return invalid_path_error(program);
    for (const auto& arg : args)
        if (!is_valid_path(arg)) return invalid_path_error(arg);
    return do_spawn_detached(program, args);
}

}  // namespace zoravin::os
