// Reading the keyboard through the OS seam for the key threads: one query of the OS per poll
// cycle, and which held modifiers keep a hotkey from firing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "input/key_names.h"
#include "os/os.h"

namespace zoravin::input {

// The key states of one poll cycle. `begin` reads every key the cycle expects to need in one
// query; `down` answers from it, and a key the cycle did not expect is read when first asked
// for and then kept for the rest of the cycle.
class KeyCycle {
public:
    explicit KeyCycle(os::Os& os) : os_(os) {}
    // Starts a cycle: forgets the last one's states and reads these keys (0: none).
    void begin(std::initializer_list<KeyCode> keys);
    bool down(KeyCode code);
    // Whether any of these keys is down; those not read yet in this cycle are read together.
    bool any_down(std::span<const KeyCode> codes);

private:
    // Reads those of `codes` the cycle does not hold yet, in one query.
    void read(std::span<const KeyCode> codes);
    bool held(KeyCode code, bool& down) const;

    static constexpr std::size_t CAPACITY = 16;
    os::Os& os_;
    std::array<KeyCode, CAPACITY> codes_{};
    std::array<bool, CAPACITY> down_{};
    std::size_t count_ = 0;
};

// True when Alt, Ctrl or a Windows key is down, which suppresses the hotkey `code`; modifier
// keys themselves are never suppressed. Shift never suppresses.
bool blocking_modifier_held(KeyCycle& keys, KeyCode code);

}  // namespace zoravin::input
