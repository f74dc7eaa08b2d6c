// The OS seam's keyboard and mouse: the state of a key or button, and a synthetic key-up.
#pragma once

namespace zoravin::os {

class Keys {
public:
    virtual ~Keys() = default;
    // Whether the key or button with this Windows virtual-key code is down now.
    virtual bool key_down(int virtual_key) = 0;
    // A synthetic key-up of this virtual-key code (keybd_event with KEYEVENTF_KEYUP).
    virtual void send_key_up(int virtual_key) = 0;
};

}  // namespace zoravin::os
