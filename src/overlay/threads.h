// The overlay's two background threads. Each body is a loop around one step that reads time
// and keys through the OS seam, so tests drive the steps tick by tick on the simulated OS.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "input/key_names.h"
#include "input/key_state.h"
#include "os/os.h"
#include "shell/shell.h"

namespace zoravin::overlay {

// The hotkeys are keys as the input folder names, codes and reads them.
using input::blocking_modifier_held;
using input::ESCAPE_KEY;
using input::KeyCode;
using input::KeyCycle;
using input::parse_hotkey;
using input::virtual_key_to_hotkey;

class OverlayRuntime;

inline constexpr std::uint64_t HOTKEY_POLL_MS = 8;
inline constexpr std::uint64_t HOTKEY_CAPTURE_POLL_MS = 16;
inline constexpr std::uint64_t QUICK_APP_DEBOUNCE_MS = 160;
inline constexpr std::uint64_t HOTKEY_DEBOUNCE_MS = 140;
inline constexpr std::uint64_t WATCHER_TICK_MS = 400;

// Whether the focused window belongs to one of the game's processes.
bool is_game_in_foreground(os::Os& os);

// The same test for a caller that asks again and again: the walk of the process list runs only
// when the focused window or its process changed since the last answer (a window belongs to one
// process for its whole life).
class ForegroundProbe {
public:
    bool is_game_in_foreground(os::Os& os);

private:
    bool known_ = false;  // an answer is held for window_ and pid_
    os::WindowId window_ = 0;
    os::ProcessId pid_ = 0;
    bool answer_ = false;
};

// The hotkey thread's state and one poll cycle. A cycle reads its keys in one query of the OS,
// allocates nothing and publishes nothing unless a key acts.
class HotkeyPoller {
public:
    HotkeyPoller(OverlayRuntime& runtime, os::Os& os, shell::App& app);
    // One cycle; answers how long to sleep before the next.
    std::uint64_t step();

private:
    struct EdgeKey {
        KeyCode code = 0;
        bool down = false;
    };
    enum class Edge { None, Press, Release };

    Edge observe(EdgeKey& key, KeyCode code, bool modifiers_suppress);
    bool debounced(std::optional<std::uint64_t>& last, std::uint64_t gap);
    void forget_bigmap();
    void notify_bigmap();
    void handle_bigmap_and_escape(KeyCode bigmap_code);

    OverlayRuntime& runtime_;
    os::Os& os_;
    shell::App& app_;
    KeyCycle keys_;
    EdgeKey quick_app_, toggle_, edit_, bigmap_hold_, bigmap_toggle_, escape_;
    bool hold_open_ = false;
    // Last accepted press per action; none yet lets the first press through.
    std::optional<std::uint64_t> quick_app_last_, toggle_last_, edit_last_, bigmap_last_;
};

// The watcher thread's state and one 400 ms tick.
class VisibilityWatcher {
public:
    VisibilityWatcher(OverlayRuntime& runtime, os::Os& os, shell::App& app);
    // One tick; answers whether it published.
    bool tick();

private:
    OverlayRuntime& runtime_;
    os::Os& os_;
    shell::App& app_;
    ForegroundProbe foreground_;
    std::uint64_t tick_ = 0;
    bool last_show_ = false, last_foreground_ = false, last_quick_app_ = false;
};

// The thread bodies; each returns once OVERLAY_SHUTDOWN is set.
void poll_overlay_hotkeys(OverlayRuntime& runtime, os::Os& os, shell::App& app);
void watch_overlay_visibility(OverlayRuntime& runtime, os::Os& os, shell::App& app);

}  // namespace zoravin::overlay
