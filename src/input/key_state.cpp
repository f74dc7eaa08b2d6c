#include "input/key_state.h"

namespace zoravin::input {

namespace {

constexpr KeyCode VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_LWIN = 0x5B, VK_RWIN = 0x5C;
constexpr KeyCode VK_LSHIFT = 0xA0, VK_RMENU = 0xA5;

bool is_modifier(KeyCode code) {
    return (code >= VK_SHIFT && code <= VK_MENU) || code == VK_LWIN || code == VK_RWIN ||
           (code >= VK_LSHIFT && code <= VK_RMENU);
}

}  // namespace

bool blocking_modifier_held(os::Os& os, KeyCode code) {
    if (is_modifier(code)) return false;
    for (KeyCode modifier : {VK_MENU, VK_CONTROL, VK_LWIN, VK_RWIN})
        if (os.key_down(modifier)) return true;
    return false;
}

}  // namespace zoravin::input
