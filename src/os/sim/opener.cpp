// The opener on the simulated OS: opened URIs and changed files are recorded.
#include "os/sim/sim_os.h"

namespace zoravin::os {

Status SimOs::open_uri(const std::string& uri) {
    std::lock_guard guard(mutex_);
    if (!open_uri_error_.empty()) return make_error(open_uri_error_);
    opened_uris_.push_back(uri);
    return {};
}

void SimOs::do_notify_file_changed(const std::string& path) {
    std::lock_guard guard(mutex_);
    notified_.push_back(path);
}

}  // namespace zoravin::os
