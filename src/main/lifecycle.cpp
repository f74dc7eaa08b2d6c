#include "main/lifecycle.h"

#include <cstdlib>

#include "main/single_instance.h"
#include "updater/updater.h"

namespace zoravin {

namespace {

constexpr std::string_view MAIN_WINDOW_LABEL = "main";

}  // namespace

void on_main_window_event(os::Os& os, shell::App& app, overlay::OverlayRuntime& overlay, shell::Window& window,
                          shell::WindowEvent event) {
    if (window.label() != MAIN_WINDOW_LABEL) return;
    switch (event) {
        case shell::WindowEvent::CloseRequested:
            overlay.shutdown_overlay(os, app);
            release_single_instance_mutex(os);
            spawn_exit_watchdog(os, EXIT_DELAY_AFTER_CLOSE_MS);
            return;
        case shell::WindowEvent::Destroyed:
            overlay.shutdown_overlay(os, app);
            release_single_instance_mutex(os);
            app.request_exit(0);
            spawn_exit_watchdog(os, EXIT_DELAY_AFTER_DESTROY_MS);
            return;
    }
}

void spawn_exit_watchdog(os::Os& os, std::uint64_t delay_ms) {
    auto started = os.spawn_detached_thread([&os, delay_ms] { exit_after_delay(os, delay_ms); });
    // The process is on its way out anyway: end it now rather than risk hanging.
    if (!started) os.exit_process(0);
}

void exit_after_delay(os::Os& os, std::uint64_t delay_ms) {
    os.sleep_ms(delay_ms);
    // An update may be changing the executable's path right now: let it finish first.
    updater::wait_for_swap_to_finish(os);
    os.exit_process(0);
    std::abort();  // exit_process does not come back
}

void exit_after_relaunch(os::Os& os) { exit_after_delay(os, EXIT_DELAY_AFTER_RELAUNCH_MS); }

}  // namespace zoravin
