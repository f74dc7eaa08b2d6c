// The main-thread side of the overlay runtime: the window "ingame-overlay" made to match the
// runtime switches (created on first need, fitted to the main window's monitor, click-through
// while playing and interactive while editing, hidden rather than destroyed), and the quick-app
// toggle that raises the launcher over the game and gives the focus back afterwards.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>

#include "os/os.h"
#include "overlay/runtime.h"
#include "shell/shell.h"

namespace zoravin::overlay {

inline constexpr const char* OVERLAY_WINDOW_TITLE = "ZORAVIN In-Game Overlay";
inline constexpr const char* OVERLAY_WINDOW_URL = "index.html?mode=ingame-overlay";
inline constexpr const char* MAIN_WINDOW_LABEL = "main";
inline constexpr std::uint32_t MIN_OVERLAY_WIDTH = 640;
inline constexpr std::uint32_t MIN_OVERLAY_HEIGHT = 480;
// A key-up no key produces: lets this process take the foreground from the game.
inline constexpr int FOREGROUND_UNLOCK_KEY = 0x0E;
inline constexpr std::int32_t NO_POSITION = std::numeric_limits<std::int32_t>::min();

// The window as it is built the first time it is needed.
shell::WindowConfig overlay_window_config();

// The window code's own state and its main-thread work, over the runtime's switches. Start-up
// owns the one instance beside the runtime; tests build a fresh one per case.
class OverlayWindow {
public:
    explicit OverlayWindow(OverlayRuntime& runtime) : runtime_(runtime) {}
    OverlayWindow(const OverlayWindow&) = delete;
    OverlayWindow& operator=(const OverlayWindow&) = delete;

    // The window that had the focus before the quick-app toggle raised "main".
    std::atomic<os::WindowId> QUICK_APP_PREVIOUS_FOREGROUND{0};
    // Last place given to the overlay window, physical pixels; reset with every new window.
    std::atomic<std::int32_t> OVERLAY_LAST_X{NO_POSITION};
    std::atomic<std::int32_t> OVERLAY_LAST_Y{NO_POSITION};
    std::atomic<std::uint32_t> OVERLAY_LAST_WIDTH{0};
    std::atomic<std::uint32_t> OVERLAY_LAST_HEIGHT{0};

    // Plugs the apply pass and the quick-app toggle into the runtime; this object must then
    // outlive the runtime's use of them.
    void install_overlay_window_handlers();

    // All of these run on the main thread.
    OverlayRuntimeState apply_overlay_window(os::Os& os, shell::App& app);
    void toggle_quick_app(os::Os& os, shell::App& app);
    void fit_overlay_to_monitor(shell::App& app, shell::Window& overlay, bool force);
    void keep_main_window_topmost(os::Os& os, shell::App& app);

private:
    std::shared_ptr<shell::Window> create_overlay_window(os::Os& os, shell::App& app, bool edit);

    OverlayRuntime& runtime_;
    // Whether "main" has been seen restored since the quick-app toggle last raised it. A window
    // manager restores a window some time after the request; until then a minimised "main" is
    // the raise on its way, not the player's own minimise. Main thread only.
    bool raised_main_seen_shown_ = false;
};

// Main thread only.
void set_overlay_click_through(os::Os& os, shell::Window& overlay, bool click_through, bool force_topmost);
// Hides the overlay window at once and destroys it; nothing when there is none. Main thread only.
void destroy_overlay_window(os::Os& os, shell::App& app);

// From any thread: on the main thread the window goes at once; elsewhere the removal is posted
// and waited for at most `bound`, so a stalled main thread cannot hang the caller. Answers
// whether the removal has run.
bool remove_overlay_window_from_any_thread(os::Os& os, shell::App& app, std::chrono::milliseconds bound);
inline constexpr std::chrono::milliseconds REMOVE_WAIT_BOUND{2000};

}  // namespace zoravin::overlay
