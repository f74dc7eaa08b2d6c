// Reading the keyboard through the OS seam for the key threads: which held modifiers keep a
// hotkey from firing.
#pragma once

#include "input/key_names.h"
#include "os/os.h"

namespace zoravin::input {

// True when Alt, Ctrl or a Windows key is down, which suppresses the hotkey `code`; modifier
// keys themselves are never suppressed. Shift never suppresses.
bool blocking_modifier_held(os::Os& os, KeyCode code);

}  // namespace zoravin::input
