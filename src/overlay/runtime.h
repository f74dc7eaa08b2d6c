// The overlay runtime: its switches, their snapshot, the publish step that tells every page and
// queues one window apply, the once-only thread start, shutdown and the five runtime commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "input/key_names.h"
#include "os/os.h"
#include "os/result.h"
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

// The state as the page reads it, its 12 keys in their fixed order.
shell::Json to_json(const OverlayRuntimeState& state);
void emit_overlay_runtime_state(shell::App& app, const OverlayRuntimeState& state);

// The window code plugs in here: the apply pass that makes the overlay window match the
// switches, and the quick-app toggle. Until it does, an apply only counts that it ran and the
// toggle does nothing.
using ApplyHandler = std::function<OverlayRuntimeState(os::Os&, shell::App&)>;
using QuickAppToggleHandler = std::function<void(os::Os&, shell::App&)>;

// The overlay's switches and the operations on them. Start-up owns the one instance and hands it
// to the threads, the commands and the window code; tests build a fresh one per case. The hotkey
// and watcher threads, the page's commands and the main thread read and write the switches
// without a lock: each is one independent atomic, and every change ends in a publish that
// corrects the page. Not copyable or movable: the threads hold it by reference.
class OverlayRuntime {
public:
    OverlayRuntime() = default;
    OverlayRuntime(const OverlayRuntime&) = delete;
    OverlayRuntime& operator=(const OverlayRuntime&) = delete;

    // Key codes are Windows virtual-key codes; 0 means not bound.
    std::atomic<std::uint8_t> QUICK_APP_KEY{0x72};       // F3: raises or lowers "main"
    std::atomic<std::uint8_t> OVERLAY_TOGGLE_KEY{0x73};  // F4: overlay on and off
    std::atomic<std::uint8_t> EDIT_MODE_KEY{0x76};       // F7: edit mode
    std::atomic<std::uint8_t> BIGMAP_KEY{0x4D};          // M: big map
    std::atomic<bool> BIGMAP_HOLD_MODE{true};            // the big map shows while its key is held
    std::atomic<bool> OVERLAY_ALWAYS_SHOW{true};         // show even when the game has no focus
    std::atomic<bool> BIGMAP_WIDGET_ENABLED{true};
    std::atomic<bool> OVERLAY_ENABLED{false};
    std::atomic<bool> OVERLAY_EDIT_MODE{false};
    std::atomic<bool> BIGMAP_ACTIVE{false};
    std::atomic<bool> QUICK_APP_TOP_ACTIVE{false};   // "main" raised over the game
    std::atomic<bool> OVERLAY_SHUTDOWN{false};       // one-way: never cleared once set
    std::atomic<bool> OVERLAY_APPLY_PENDING{false};  // an apply is queued on the main thread
    std::atomic<bool> OVERLAY_THREADS_STARTED{false};
    std::atomic<bool> KEY_CAPTURE_ACTIVE{false};  // the page captures a key: hotkeys pause
    // Accepted toggle-key and edit-key presses since start; an initial-boot sync must not undo them.
    std::atomic<std::uint64_t> OVERLAY_KEY_PRESS_COUNT{0};

    OverlayRuntimeState build_overlay_runtime_state(os::Os& os) const;
    // Snapshot, emit, and queue one apply on the main thread unless one is queued or the runtime
    // stops; answers the snapshot.
    OverlayRuntimeState publish_overlay_runtime_state(os::Os& os, shell::App& app);
    // Main thread only.
    void apply_overlay_on_main_thread(os::Os& os, shell::App& app);

    // An empty function restores the default.
    void set_overlay_apply_handler(ApplyHandler handler);
    void set_quick_app_toggle_handler(QuickAppToggleHandler handler);
    std::uint64_t default_apply_runs() const;  // how many applies the default handler saw
    // Runs the quick-app toggle (main thread only).
    void run_quick_app_toggle(os::Os& os, shell::App& app);

    // Starts the hotkey and watcher threads the first time; later calls return at once. A thread
    // that cannot start ends the process. The runtime must outlive the threads.
    void start_overlay_threads(os::Os& os, shell::App& app);
    // Stops the runtime for good and removes the overlay window; publishes nothing.
    void shutdown_overlay(os::Os& os, shell::App& app);

    // --- commands ----------------------------------------------------------------------------
    OverlayRuntimeState set_overlay_edit_mode(os::Os& os, shell::App& app, bool edit_mode);
    Result<OverlayRuntimeState> sync_overlay_runtime(os::Os& os, shell::App& app, const OverlayRuntimeSyncInput& input);
    OverlayRuntimeState trigger_quick_app_toggle(os::Os& os, shell::App& app);
    void set_overlay_key_capture_active(bool active);
    OverlayRuntimeState get_overlay_runtime_state(os::Os& os, shell::App& app);

private:
    mutable std::mutex handlers_mutex_;
    ApplyHandler apply_handler_;  // empty: the default, which only counts
    QuickAppToggleHandler quick_app_handler_;
    std::atomic<std::uint64_t> default_applies_{0};
};

}  // namespace zoravin::overlay
