// Keys on the simulated OS: the states the tests set, and the key-ups sent.
#include "os/sim/sim_os.h"

namespace zoravin::os {

bool SimOs::key_down(int virtual_key) {
    std::lock_guard guard(mutex_);
    return keys_down_.count(virtual_key) > 0;
}

void SimOs::send_key_up(int virtual_key) {
    std::lock_guard guard(mutex_);
    key_ups_.push_back(virtual_key);
    keys_down_.erase(virtual_key);
}

}  // namespace zoravin::os
