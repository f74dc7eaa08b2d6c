// A simulated window for tests that place windows on the SimOs.
#pragma once

#include <string>
#include <utility>

#include "os/sim/sim_os.h"

namespace zoravin::fakes {

inline os::SimOs::Window sim_window(std::string title, os::ProcessId pid = 0, bool visible = true) {
    os::SimOs::Window window;
    window.title = std::move(title);
    window.pid = pid;
    window.visible = visible;
    return window;
}

}  // namespace zoravin::fakes
