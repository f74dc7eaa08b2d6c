// The overlay runtime: snapshots of the switches in runtime_state.h, the publish step that
// tells every page and queues one window apply, the once-only thread start, shutdown and the
// five runtime commands.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "os/os.h"
#include "os/result.h"
#include "input/key_names.h"
#include "shell/shell.h"

namespace zoravin::overlay {

inline constexpr const char* RUNTIME_STATE_EVENT = "overlay-runtime-state";
inline constexpr const char* OVERLAY_WINDOW_LABEL = "ingame-overlay";
inline constexpr const char* FATAL_THREAD_SPAWN = "failed to spawn thread";

// The overlay's runtime flags as the page sees them.
struct OverlayRuntimeState {
    bool enabled = false;
    bool edit_mode = false;
    bool always_show = true;
    bool visible_now = false;
    bool game_foreground = false;
    std::string quick_app_hotkey;
    bool quick_app_top_active = false;
    std::string toggle_hotkey;
    std::string edit_hotkey;
    std::string bigmap_hotkey;
    bool bigmap_hold_mode = true;
    bool bigmap_active = false;
    bool operator==(const OverlayRuntimeState&) const = default;
};

// An overlay configuration handed over by the page.
struct OverlayRuntimeSyncInput {
    std::optional<bool> enabled;  // nothing: leave on/off and edit mode as they are
    bool is_initial_boot = false;
    bool edit_mode = false;
    bool always_show = true;
    std::string quick_app_hotkey = "F3";
    std::string toggle_hotkey;
    std::string edit_hotkey;
    std::string bigmap_hotkey = "KeyM";
    bool bigmap_hold_mode = true;
    bool bigmap_widget_enabled = true;
};

// Reads the input from a JSON object (unknown keys ignored) or an array of the values in field
// order; the error is the reason for the shell's argument rejection.
Result<OverlayRuntimeSyncInput> read_sync_input(const shell::Json& value);

OverlayRuntimeState build_overlay_runtime_state(os::Os& os);
// The state as the page reads it, its 12 keys in their fixed order.
shell::Json to_json(const OverlayRuntimeState& state);
void emit_overlay_runtime_state(shell::App& app, const OverlayRuntimeState& state);
// Snapshot, emit, and queue one apply on the main thread unless one is queued or the runtime
// stops; answers the snapshot.
OverlayRuntimeState publish_overlay_runtime_state(os::Os& os, shell::App& app);
// Main thread only.
void apply_overlay_on_main_thread(os::Os& os, shell::App& app);

// The window code plugs in here: the apply pass that makes the overlay window match the
// switches, and the quick-app toggle. Until it does, an apply only counts that it ran and the
// toggle does nothing. An empty function restores the default.
using ApplyHandler = std::function<OverlayRuntimeState(os::Os&, shell::App&)>;
using QuickAppToggleHandler = std::function<void(os::Os&, shell::App&)>;
void set_overlay_apply_handler(ApplyHandler handler);
void set_quick_app_toggle_handler(QuickAppToggleHandler handler);
std::uint64_t default_apply_runs();  // how many applies the default handler saw
// Runs the quick-app toggle (main thread only).
void run_quick_app_toggle(os::Os& os, shell::App& app);

// Starts the hotkey and watcher threads the first time; later calls return at once. A thread
// that cannot start ends the process.
void start_overlay_threads(os::Os& os, shell::App& app);
// Stops the runtime for good and removes the overlay window; publishes nothing.
void shutdown_overlay(os::Os& os, shell::App& app);

// --- commands ----------------------------------------------------------------------------------
OverlayRuntimeState set_overlay_edit_mode(os::Os& os, shell::App& app, bool edit_mode);
Result<OverlayRuntimeState> sync_overlay_runtime(os::Os& os, shell::App& app, const OverlayRuntimeSyncInput& input);
OverlayRuntimeState trigger_quick_app_toggle(os::Os& os, shell::App& app);
void set_overlay_key_capture_active(bool active);
OverlayRuntimeState get_overlay_runtime_state(os::Os& os, shell::App& app);

// Puts every switch back to its process-start value and the handlers to their defaults. The
// switches are process-wide; tests call this between cases.
void reset_overlay_runtime();

}  // namespace zoravin::overlay
