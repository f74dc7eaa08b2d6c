// The OS seam's keyboard and mouse: the state of a key or button, and a synthetic key-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zoravin::os {

class Keys {
public:
    virtual ~Keys() = default;
    // Whether the key or button with this Windows virtual-key code is down now.
    virtual bool key_down(int virtual_key) = 0;
    // Whether each of these keys is down, read together: bit i of the answer is `virtual_keys[i]`
    // (the first 32 keys). A key thread asks once per poll cycle; a platform that can answer
    // every key from one look at its input state does so, the others ask key by key.
    virtual std::uint32_t keys_down(std::span<const std::uint8_t> virtual_keys) {
        std::uint32_t down = 0;
        for (std::size_t i = 0; i < virtual_keys.size() && i < 32; ++i)
            if (key_down(virtual_keys[i])) down |= 1u << i;
        return down;
    }
    // A synthetic key-up of this virtual-key code (keybd_event with KEYEVENTF_KEYUP).
    virtual void send_key_up(int virtual_key) = 0;
};

}  // namespace zoravin::os
