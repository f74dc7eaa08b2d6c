// The main-thread side of the overlay runtime: the window "ingame-overlay" made to match the
// runtime switches (created on first need, fitted to the main window's monitor, click-through
// while playing and interactive while editing, hidden rather than destroyed), and the quick-app
// toggle that raises the launcher over the game and gives the focus back afterwards.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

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

// The window that had the focus before the quick-app toggle raised "main".
inline std::atomic<os::WindowId> QUICK_APP_PREVIOUS_FOREGROUND{0};
// Last place given to the overlay window, physical pixels; reset with every new window.
inline std::atomic<std::int32_t> OVERLAY_LAST_X{NO_POSITION};
inline std::atomic<std::int32_t> OVERLAY_LAST_Y{NO_POSITION};
inline std::atomic<std::uint32_t> OVERLAY_LAST_WIDTH{0};
inline std::atomic<std::uint32_t> OVERLAY_LAST_HEIGHT{0};

// The window as it is built the first time it is needed.
shell::WindowConfig overlay_window_config();

// All of these run on the main thread.
OverlayRuntimeState apply_overlay_window(os::Os& os, shell::App& app);
void toggle_quick_app(os::Os& os, shell::App& app);
void fit_overlay_to_monitor(shell::App& app, shell::Window& overlay, bool force);
void set_overlay_click_through(os::Os& os, shell::Window& overlay, bool click_through, bool force_topmost);
void keep_main_window_topmost(os::Os& os, shell::App& app);
// Hides the overlay window at once and destroys it; nothing when there is none.
void destroy_overlay_window(os::Os& os, shell::App& app);

// From any thread: on the main thread the window goes at once; elsewhere the removal is posted
// and waited for at most `bound`, so a stalled main thread cannot hang the caller. Answers
// whether the removal has run.
bool remove_overlay_window_from_any_thread(os::Os& os, shell::App& app, std::chrono::milliseconds bound);
inline constexpr std::chrono::milliseconds REMOVE_WAIT_BOUND{2000};

// Plugs the apply pass and the quick-app toggle into the runtime.
void install_overlay_window_handlers();
// Back to process-start values (tests).
void reset_overlay_window_state();

}  // namespace zoravin::overlay
