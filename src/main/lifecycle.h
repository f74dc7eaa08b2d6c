// The main window's lifecycle: what happens when it is asked to close and when it is gone, and
// the delayed-exit threads that end the process whatever the event loop is doing.
#pragma once

#include <cstdint>

#include "os/os.h"
#include "overlay/runtime.h"
#include "shell/shell.h"

namespace zoravin {

inline constexpr std::uint64_t EXIT_DELAY_AFTER_CLOSE_MS = 350;
inline constexpr std::uint64_t EXIT_DELAY_AFTER_DESTROY_MS = 120;
inline constexpr std::uint64_t EXIT_DELAY_AFTER_RELAUNCH_MS = 160;

// The window-event listener for every window; acts only for the window labelled "main".
void on_main_window_event(os::Os& os, shell::App& app, overlay::OverlayRuntime& overlay, shell::Window& window,
                          shell::WindowEvent event);

// Starts a detached thread that ends the process with code 0 after the delay.
void spawn_exit_watchdog(os::Os& os, std::uint64_t delay_ms);

[[noreturn]] void exit_after_delay(os::Os& os, std::uint64_t delay_ms);

// The updater's relaunch thread: ends the process 160 ms after the new copy was started.
[[noreturn]] void exit_after_relaunch(os::Os& os);

}  // namespace zoravin
