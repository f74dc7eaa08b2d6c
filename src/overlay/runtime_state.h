// The overlay runtime's process-wide switches. The hotkey and watcher threads, the page's
// commands and the window code on the main thread all read and write them without a lock:
// each is one independent atomic, and every change ends in a publish that corrects the page.
#pragma once

#include <atomic>
#include <cstdint>

namespace zoravin::overlay {

// Key codes are Windows virtual-key codes; 0 means not bound.
inline std::atomic<std::uint8_t> QUICK_APP_KEY{0x72};       // F3: raises or lowers "main"
inline std::atomic<std::uint8_t> OVERLAY_TOGGLE_KEY{0x73};  // F4: overlay on and off
inline std::atomic<std::uint8_t> EDIT_MODE_KEY{0x76};       // F7: edit mode
inline std::atomic<std::uint8_t> BIGMAP_KEY{0x4D};          // M: big map
inline std::atomic<bool> BIGMAP_HOLD_MODE{true};            // the big map shows while its key is held
inline std::atomic<bool> OVERLAY_ALWAYS_SHOW{true};         // show even when the game has no focus
inline std::atomic<bool> BIGMAP_WIDGET_ENABLED{true};
inline std::atomic<bool> OVERLAY_ENABLED{false};
inline std::atomic<bool> OVERLAY_EDIT_MODE{false};
inline std::atomic<bool> BIGMAP_ACTIVE{false};
inline std::atomic<bool> QUICK_APP_TOP_ACTIVE{false};       // "main" raised over the game
inline std::atomic<bool> OVERLAY_SHUTDOWN{false};           // one-way: never cleared once set
inline std::atomic<bool> OVERLAY_APPLY_PENDING{false};      // an apply is queued on the main thread
inline std::atomic<bool> OVERLAY_THREADS_STARTED{false};
inline std::atomic<bool> KEY_CAPTURE_ACTIVE{false};         // the page captures a key: hotkeys pause
// Accepted toggle-key and edit-key presses since start; an initial-boot sync must not undo them.
inline std::atomic<std::uint64_t> OVERLAY_KEY_PRESS_COUNT{0};

}  // namespace zoravin::overlay
