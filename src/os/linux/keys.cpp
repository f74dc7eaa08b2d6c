// Keys and buttons on X11: Windows virtual-key codes mapped to key symbols and pointer
// buttons, their state followed through XInput2, synthetic key-ups through XTest.
#include "os/linux/linux_os.h"

#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

// After the X11 headers: it takes back their `Status` macro.
#include "os/linux/x11.h"

#include <array>
#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

namespace zoravin::os {

namespace {

// ---------------------------------------------------------------------------------------------
// Windows virtual-key codes to X key symbols and pointer buttons.

std::vector<KeySym> keysyms_for_vk(int vk) {
    if (vk >= 'A' && vk <= 'Z') return {static_cast<KeySym>(XK_a + (vk - 'A'))};
    if (vk >= '0' && vk <= '9') return {static_cast<KeySym>(XK_0 + (vk - '0'))};
    if (vk >= 0x70 && vk <= 0x87) return {static_cast<KeySym>(XK_F1 + (vk - 0x70))};
    if (vk >= 0x60 && vk <= 0x69) return {static_cast<KeySym>(XK_KP_0 + (vk - 0x60))};
    switch (vk) {
        case 0x08: return {XK_BackSpace};
        case 0x09: return {XK_Tab};
        case 0x0D: return {XK_Return, XK_KP_Enter};
        case 0x10: return {XK_Shift_L, XK_Shift_R};
        case 0x11: return {XK_Control_L, XK_Control_R};
        case 0x12: return {XK_Alt_L, XK_Alt_R, XK_ISO_Level3_Shift};
        case 0x13: return {XK_Pause};
        case 0x14: return {XK_Caps_Lock};
        case 0x1B: return {XK_Escape};
        case 0x20: return {XK_space};
        case 0x21: return {XK_Prior};
        case 0x22: return {XK_Next};
        case 0x23: return {XK_End};
        case 0x24: return {XK_Home};
        case 0x25: return {XK_Left};
        case 0x26: return {XK_Up};
        case 0x27: return {XK_Right};
        case 0x28: return {XK_Down};
        case 0x2C: return {XK_Print};
        case 0x2D: return {XK_Insert};
        case 0x2E: return {XK_Delete};
        case 0x5B: return {XK_Super_L};
        case 0x5C: return {XK_Super_R};
        case 0x5D: return {XK_Menu};
        case 0x6A: return {XK_KP_Multiply};
        case 0x6B: return {XK_KP_Add};
        case 0x6C: return {XK_KP_Separator};
        case 0x6D: return {XK_KP_Subtract};
        case 0x6E: return {XK_KP_Decimal};
        case 0x6F: return {XK_KP_Divide};
        case 0x90: return {XK_Num_Lock};
        case 0x91: return {XK_Scroll_Lock};
        case 0xA0: return {XK_Shift_L};
        case 0xA1: return {XK_Shift_R};
        case 0xA2: return {XK_Control_L};
        case 0xA3: return {XK_Control_R};
        case 0xA4: return {XK_Alt_L};
        case 0xA5: return {XK_Alt_R, XK_ISO_Level3_Shift};
        case 0xBA: return {XK_semicolon};
        case 0xBB: return {XK_equal};
        case 0xBC: return {XK_comma};
        case 0xBD: return {XK_minus};
        case 0xBE: return {XK_period};
        case 0xBF: return {XK_slash};
        case 0xC0: return {XK_grave};
        case 0xDB: return {XK_bracketleft};
        case 0xDC: return {XK_backslash};
        case 0xDD: return {XK_bracketright};
        case 0xDE: return {XK_apostrophe};
        case 0xE2: return {XK_less};
        default: return {};
    }
}

// X pointer button of a mouse virtual key (0: not a mouse key).
int button_for_vk(int vk) {
    switch (vk) {
        case 0x01: return 1;  // left
        case 0x02: return 3;  // right
        case 0x04: return 2;  // middle
        case 0x05: return 8;  // first side button
        case 0x06: return 9;  // second side button
        default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Key and button state, followed through XInput2 raw events on a connection of its own. The key
// threads ask for several keys every few milliseconds; asking the server each time cost a round
// trip per key, while this reads memory. A small thread takes the events in as they arrive, and
// every query first takes in those the server has already sent (one look at the socket when
// there are none), so a change is seen by the first query after it. Raw events arrive even
// while another client (a window manager, a game) grabs the keyboard or the pointer.

class InputState {
public:
    // Bit i: whether virtual_keys[i] is down; nullopt when the server has no XInput2 (ask it
    // directly then).
    std::optional<std::uint32_t> keys_down(std::span<const std::uint8_t> virtual_keys) {
        std::lock_guard lock(mutex_);
        if (!tried_) {
            tried_ = true;
            start();
        }
        if (!ready_) return d_ ? std::nullopt : std::optional<std::uint32_t>(0);
        catch_up();
        std::uint32_t down = 0;
        for (std::size_t i = 0; i < virtual_keys.size() && i < 32; ++i)
            if (is_down(virtual_keys[i])) down |= 1u << i;
        return down;
    }

private:
    // Runs once under the lock. Events are selected before the state is read, so a change
    // racing with the read arrives as an event after it and is applied in order.
    void start() {
        d_ = open_our_display();
        if (!d_) return;
        int event = 0, error = 0, major = 2, minor = 2;
        // 2.1 and later deliver raw events even while another client grabs.
        if (!XQueryExtension(d_, "XInputExtension", &opcode_, &event, &error) ||
            XIQueryVersion(d_, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1))
            return;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(d_, DefaultRootWindow(d_), &mask, 1);
        load_mappings();
        char keymap[32] = {};
        XQueryKeymap(d_, keymap);
        for (std::size_t code = 0; code < keys_.size(); ++code) keys_[code] = (keymap[code / 8] >> (code % 8)) & 1;
        Window root = None, child = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int state = 0;
        XQueryPointer(d_, DefaultRootWindow(d_), &root, &child, &rx, &ry, &wx, &wy, &state);
        buttons_[1] = state & Button1Mask;
        buttons_[2] = state & Button2Mask;
        buttons_[3] = state & Button3Mask;
        // Events that came in with the replies above wait in the library's queues, where no
        // look at the socket sees them.
        drain();
        if (!start_thread([this] { run(); }, 0, true)) return;
        ready_ = true;
    }

    bool is_down(int vk) const {
        if (const int button = button_for_vk(vk); button != 0) return buttons_[button];
        if (vk < 0 || vk >= static_cast<int>(codes_.size())) return false;
        for (const KeyCode code : codes_[vk])
            if (code != 0 && keys_[code]) return true;
        return false;
    }

    // Key codes of every virtual key and the pointer's button mapping, read again whenever the
    // server announces a new mapping.
    void load_mappings() {
        for (std::size_t vk = 0; vk < codes_.size(); ++vk) {
            codes_[vk] = {};
            const auto syms = keysyms_for_vk(static_cast<int>(vk));
            for (std::size_t i = 0; i < syms.size() && i < codes_[vk].size(); ++i)
                codes_[vk][i] = XKeysymToKeycode(d_, syms[i]);
        }
        button_map_ = {};
        unsigned char map[256] = {};
        const int n = XGetPointerMapping(d_, map, static_cast<int>(sizeof map));
        for (int i = 0; i < n && i + 1 < static_cast<int>(button_map_.size()); ++i) button_map_[i + 1] = map[i];
        for (int i = std::max(n, 0); i + 1 < static_cast<int>(button_map_.size()); ++i)
            button_map_[i + 1] = static_cast<unsigned char>(i + 1);
    }

    // Takes in the events already received. Every drain empties the library's queues, so
    // between drains anything new is in the socket: one poll without waiting tells, where a
    // drain would read the socket twice. Under the lock.
    void catch_up() {
        pollfd p{ConnectionNumber(d_), POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) drain();
    }

    // Takes in every event already received, without waiting for more. Under the lock.
    void drain() {
        while (XPending(d_) > 0) {
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type != GenericEvent) {
                // A keyboard or pointer mapping changed (core or XKB notice).
                if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
                load_mappings();
                continue;
            }
            if (e.xcookie.extension != opcode_ || !XGetEventData(d_, &e.xcookie)) continue;
            const auto* raw = static_cast<const XIRawEvent*>(e.xcookie.data);
            const int type = e.xcookie.evtype;
            if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
                if (raw->detail >= 0 && raw->detail < static_cast<int>(keys_.size()))
                    keys_[raw->detail] = type == XI_RawKeyPress;
            } else if (type == XI_RawButtonPress || type == XI_RawButtonRelease) {
                const bool pressed = type == XI_RawButtonPress;
                // Raw events carry the physical button: the main three are read through the
                // pointer mapping like the core state; the side buttons have no core state.
                if (raw->detail >= 1 && raw->detail <= 3) {
                    const int logical = button_map_[raw->detail];
                    if (logical >= 1 && logical <= 3) buttons_[logical] = pressed;
                } else if (raw->detail == 8 || raw->detail == 9) {
                    buttons_[raw->detail] = pressed;
                }
            }
            XFreeEventData(d_, &e.xcookie);
        }
    }

    void run() {
        pollfd p{ConnectionNumber(d_), POLLIN, 0};
        for (;;) {
            if (poll(&p, 1, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return;  // the server is gone
            std::lock_guard lock(mutex_);
            drain();
        }
    }

    std::mutex mutex_;
    bool tried_ = false;
    bool ready_ = false;
    Display* d_ = nullptr;
    int opcode_ = 0;
    std::array<bool, 256> keys_{};                     // by key code
    std::array<bool, 10> buttons_{};                   // 1 to 3 logical, 8 and 9 physical
    std::array<std::array<KeyCode, 3>, 256> codes_{};  // key codes of each virtual key
    std::array<unsigned char, 256> button_map_{};      // physical button -> logical button
};

// Never destroyed: its thread may still read it while the process ends.
InputState& input_state = *new InputState;

}  // namespace

std::uint32_t LinuxOs::keys_down(std::span<const std::uint8_t> virtual_keys) {
    if (const auto down = input_state.keys_down(virtual_keys)) return *down;
    return Keys::keys_down(virtual_keys);  // no XInput2: key by key from the server
}

bool LinuxOs::key_down(int virtual_key) {
    if (virtual_key < 0 || virtual_key > 0xFF) return false;
    const std::uint8_t key = static_cast<std::uint8_t>(virtual_key);
    if (const auto down = input_state.keys_down({&key, 1})) return (*down & 1) != 0;
    // No XInput2: ask the server.
    const int button = button_for_vk(virtual_key);
    if (button == 8 || button == 9) return false;
    return shared_display().with_display<bool>(false, [&](Display* d) {
        if (button != 0) {
            Window root = None, child = None;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
            const unsigned int bit = button == 1 ? Button1Mask : button == 2 ? Button2Mask : Button3Mask;
            return (mask & bit) != 0;
        }
        const auto syms = keysyms_for_vk(virtual_key);
        if (syms.empty()) return false;
        char keys[32] = {};
        XQueryKeymap(d, keys);
        for (KeySym sym : syms) {
            const KeyCode code = XKeysymToKeycode(d, sym);
            if (code != 0 && (keys[code / 8] & (1 << (code % 8)))) return true;
        }
        return false;
    });
}

void LinuxOs::send_key_up(int virtual_key) {
    shared_display().with_display<bool>(false, [&](Display* d) {
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) return false;
        for (KeySym sym : keysyms_for_vk(virtual_key)) {
            if (const KeyCode code = XKeysymToKeycode(d, sym); code != 0) {
                XTestFakeKeyEvent(d, code, False, CurrentTime);
                XSync(d, False);  // done before the next key query, which reads our own copy
                return true;
            }
        }
        return false;
    });
}

}  // namespace zoravin::os
