#include "input/key_state.h"

#include <algorithm>

namespace zoravin::input {

namespace {

constexpr KeyCode VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_LWIN = 0x5B, VK_RWIN = 0x5C;
constexpr KeyCode VK_LSHIFT = 0xA0, VK_RMENU = 0xA5;
constexpr std::array<KeyCode, 4> BLOCKING_MODIFIERS{VK_MENU, VK_CONTROL, VK_LWIN, VK_RWIN};

bool is_modifier(KeyCode code) {
    return (code >= VK_SHIFT && code <= VK_MENU) || code == VK_LWIN || code == VK_RWIN ||
           (code >= VK_LSHIFT && code <= VK_RMENU);
}

}  // namespace

void KeyCycle::begin(std::initializer_list<KeyCode> keys) {
    count_ = 0;
    read(std::span<const KeyCode>(keys.begin(), keys.size()));
}

bool KeyCycle::held(KeyCode code, bool& down) const {
    for (std::size_t i = 0; i < count_; ++i)
        if (codes_[i] == code) {
            down = down_[i];
            return true;
        }
    return false;
}

void KeyCycle::read(std::span<const KeyCode> codes) {
    std::array<KeyCode, CAPACITY> wanted{};
    std::size_t n = 0;
    for (const KeyCode code : codes) {
        bool known = false;
        if (code == 0 || held(code, known) || std::find(wanted.begin(), wanted.begin() + n, code) != wanted.begin() + n)
            continue;
        if (count_ + n == CAPACITY) break;  // more keys than a cycle ever reads: asked for alone later
        wanted[n++] = code;
    }
    if (n == 0) return;
    const std::uint32_t down = os_.keys_down(std::span<const KeyCode>(wanted.data(), n));
    for (std::size_t i = 0; i < n; ++i, ++count_) {
        codes_[count_] = wanted[i];
        down_[count_] = (down >> i) & 1;
    }
}

bool KeyCycle::down(KeyCode code) {
    if (code == 0) return false;
    bool down = false;
    if (held(code, down)) return down;
    if (count_ == CAPACITY) return os_.key_down(code);
    read(std::span<const KeyCode>(&code, 1));
    return held(code, down) && down;
}

bool KeyCycle::any_down(std::span<const KeyCode> codes) {
    read(codes);
    return std::any_of(codes.begin(), codes.end(), [this](KeyCode code) { return down(code); });
}

bool blocking_modifier_held(KeyCycle& keys, KeyCode code) {
    return !is_modifier(code) && keys.any_down(BLOCKING_MODIFIERS);
}

}  // namespace zoravin::input
