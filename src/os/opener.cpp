#include "os/opener.h"

#include "os/files.h"

namespace zoravin::os {

void Opener::notify_file_changed(const std::string& path) {
    if (is_valid_path(path)) do_notify_file_changed(path);
}

}  // namespace zoravin::os
