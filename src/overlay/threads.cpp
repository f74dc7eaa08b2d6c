#include "overlay/threads.h"

#include <algorithm>
#include <optional>

#include "overlay/runtime.h"
#include "steam/steam_detection.h"

namespace zoravin::overlay {

namespace {

// Whether the process with this id runs one of the game's executables; nothing when the list
// of processes cannot be read.
std::optional<bool> is_game_process(os::Os& os, os::ProcessId pid) {
    auto processes = os.process_list();
    if (!processes) return std::nullopt;
    auto entry =
        std::find_if(processes->begin(), processes->end(), [pid](const os::ProcessEntry& e) { return e.pid == pid; });
    return entry != processes->end() && is_game_process_name(entry->exe_name);
}

}  // namespace

bool is_game_in_foreground(os::Os& os) {
    const os::WindowId window = os.foreground_window();
    if (window == 0) return false;
    const os::ProcessId pid = os.window_process(window);
    if (pid == 0) return false;
    return is_game_process(os, pid).value_or(false);
}

bool ForegroundProbe::is_game_in_foreground(os::Os& os) {
    const os::WindowId window = os.foreground_window();
    const os::ProcessId pid = window == 0 ? 0 : os.window_process(window);
    if (pid == 0) return false;
    if (known_ && window == window_ && pid == pid_) return answer_;
    const auto game = is_game_process(os, pid);
    // An unreadable list is asked again next time.
    known_ = game.has_value();
    window_ = window;
    pid_ = pid;
    answer_ = game.value_or(false);
    return answer_;
}

// --- hotkey thread -------------------------------------------------------------------------------

HotkeyPoller::HotkeyPoller(OverlayRuntime& runtime, os::Os& os, shell::App& app)
    : runtime_(runtime), os_(os), app_(app), keys_(os) {}

HotkeyPoller::Edge HotkeyPoller::observe(EdgeKey& key, KeyCode code, bool modifiers_suppress) {
    if (code == 0) {
        key.code = 0;
        return Edge::None;
    }
    const bool down = keys_.down(code);
    if (code != key.code) {
        // A key bound, rebound or first seen while held must be released before it fires.
        key = {code, down};
        return Edge::None;
    }
    if (down && modifiers_suppress && blocking_modifier_held(keys_, code)) {
        // Recorded as down, so letting go of the modifier first does not fire either.
        key.down = true;
        return Edge::None;
    }
    const bool was_down = key.down;
    key.down = down;
    if (down && !was_down) return Edge::Press;
    if (!down && was_down) return Edge::Release;
    return Edge::None;
}

bool HotkeyPoller::debounced(std::optional<std::uint64_t>& last, std::uint64_t gap) {
    const std::uint64_t now = os_.now_ms();
    if (last && now - *last < gap) return false;
    last = now;
    return true;
}

void HotkeyPoller::forget_bigmap() {
    bigmap_hold_ = {};
    bigmap_toggle_ = {};
    hold_open_ = false;
}

void HotkeyPoller::notify_bigmap() {
    // The overlay page opens and closes the map on the event; without a window, the apply
    // that a publish queues creates it.
    if (app_.get_window(OVERLAY_WINDOW_LABEL))
        emit_overlay_runtime_state(app_, runtime_.build_overlay_runtime_state(os_));
    else runtime_.publish_overlay_runtime_state(os_, app_);
}

void HotkeyPoller::handle_bigmap_and_escape(KeyCode code) {
    const bool enabled = runtime_.OVERLAY_ENABLED.load();
    const bool edit = runtime_.OVERLAY_EDIT_MODE.load();
    const bool widget = runtime_.BIGMAP_WIDGET_ENABLED.load();
    const bool hold_mode = runtime_.BIGMAP_HOLD_MODE.load();

    if (!edit && code != 0 && enabled && widget) {
        if (hold_mode) {
            if (hold_open_ && code != bigmap_hold_.code) {
                hold_open_ = false;
                runtime_.BIGMAP_ACTIVE.store(false);
                notify_bigmap();
            }
            const Edge edge = observe(bigmap_hold_, code, true);
            if (edge == Edge::Press) {
                hold_open_ = true;
                runtime_.BIGMAP_ACTIVE.store(true);
                notify_bigmap();
            } else if (edge == Edge::Release && hold_open_) {
                hold_open_ = false;
                runtime_.BIGMAP_ACTIVE.store(false);
                notify_bigmap();
            }
            return;
        }
        if (observe(bigmap_toggle_, code, true) == Edge::Press && debounced(bigmap_last_, HOTKEY_DEBOUNCE_MS)) {
            runtime_.BIGMAP_ACTIVE.store(!runtime_.BIGMAP_ACTIVE.load());
            notify_bigmap();
        }
        if (runtime_.BIGMAP_ACTIVE.load()) {
            if (observe(escape_, ESCAPE_KEY, false) == Edge::Press) {
                runtime_.BIGMAP_ACTIVE.store(false);
                emit_overlay_runtime_state(app_, runtime_.build_overlay_runtime_state(os_));
            }
        } else {
            escape_ = {};
        }
        return;
    }

    // Read first: the swap is a write, and this runs every cycle while the map is closed.
    if (runtime_.BIGMAP_ACTIVE.load() && runtime_.BIGMAP_ACTIVE.exchange(false))
        emit_overlay_runtime_state(app_, runtime_.build_overlay_runtime_state(os_));
    if (edit) {
        // Escape leaves edit mode; it is not one of the counted hotkey presses.
        if (observe(escape_, ESCAPE_KEY, false) == Edge::Press) {
            runtime_.OVERLAY_EDIT_MODE.store(false);
            runtime_.publish_overlay_runtime_state(os_, app_);
        }
    } else {
        escape_ = {};
    }
}

std::uint64_t HotkeyPoller::step() {
    if (runtime_.KEY_CAPTURE_ACTIVE.load()) {
        // The page is reading a new key: nothing fires, and a key still held afterwards must
        // be released first. The debounce times stay.
        quick_app_ = toggle_ = edit_ = escape_ = {};
        forget_bigmap();
        return HOTKEY_CAPTURE_POLL_MS;
    }
    const KeyCode quick_app = runtime_.QUICK_APP_KEY.load();
    const KeyCode toggle = runtime_.OVERLAY_TOGGLE_KEY.load();
    const KeyCode edit = runtime_.EDIT_MODE_KEY.load();
    const KeyCode bigmap = runtime_.BIGMAP_KEY.load();
    // Escape matters in edit mode and while a toggled big map is open; should a key of this
    // cycle change that, Escape is read when first needed.
    const bool escape_read =
        runtime_.OVERLAY_EDIT_MODE.load() || (runtime_.BIGMAP_ACTIVE.load() && !runtime_.BIGMAP_HOLD_MODE.load());
    keys_.begin({quick_app, toggle, edit, bigmap, escape_read ? ESCAPE_KEY : KeyCode{0}});

    if (observe(quick_app_, quick_app, true) == Edge::Press && debounced(quick_app_last_, QUICK_APP_DEBOUNCE_MS)) {
        OverlayRuntime& runtime = runtime_;
        os::Os& os = os_;
        shell::App& app = app_;
        app_.post_to_main([&runtime, &os, &app] {
            if (!runtime.OVERLAY_SHUTDOWN.load()) runtime.run_quick_app_toggle(os, app);
        });
    }

    if (observe(toggle_, toggle, true) == Edge::Press && debounced(toggle_last_, HOTKEY_DEBOUNCE_MS)) {
        runtime_.OVERLAY_KEY_PRESS_COUNT.fetch_add(1);
        const bool on = !runtime_.OVERLAY_ENABLED.load();
        runtime_.OVERLAY_ENABLED.store(on);
        if (!on) {
            runtime_.OVERLAY_EDIT_MODE.store(false);
            runtime_.BIGMAP_ACTIVE.store(false);
            forget_bigmap();
        }
        runtime_.publish_overlay_runtime_state(os_, app_);
    }

    if (observe(edit_, edit, true) == Edge::Press && debounced(edit_last_, HOTKEY_DEBOUNCE_MS)) {
        runtime_.OVERLAY_KEY_PRESS_COUNT.fetch_add(1);
        if (runtime_.OVERLAY_ENABLED.load()) {
            runtime_.OVERLAY_EDIT_MODE.store(!runtime_.OVERLAY_EDIT_MODE.load());
        } else {
            // The edit key turns an overlay that is off straight into edit mode.
            runtime_.OVERLAY_ENABLED.store(true);
            runtime_.OVERLAY_EDIT_MODE.store(true);
        }
        runtime_.BIGMAP_ACTIVE.store(false);
        runtime_.publish_overlay_runtime_state(os_, app_);
        forget_bigmap();
    }

    handle_bigmap_and_escape(bigmap);
    return HOTKEY_POLL_MS;
}

void poll_overlay_hotkeys(OverlayRuntime& runtime, os::Os& os, shell::App& app) {
    HotkeyPoller poller(runtime, os, app);
    while (!runtime.OVERLAY_SHUTDOWN.load()) os.sleep_ms(poller.step());
}

// --- watcher thread ------------------------------------------------------------------------------

VisibilityWatcher::VisibilityWatcher(OverlayRuntime& runtime, os::Os& os, shell::App& app)
    : runtime_(runtime), os_(os), app_(app) {}

bool VisibilityWatcher::tick() {
    ++tick_;
    const bool enabled = runtime_.OVERLAY_ENABLED.load();
    const bool edit = runtime_.OVERLAY_EDIT_MODE.load();
    const bool always_show = runtime_.OVERLAY_ALWAYS_SHOW.load();
    const bool quick_app = runtime_.QUICK_APP_TOP_ACTIVE.load();

    bool show = false, foreground = false;
    if (enabled && !edit && !always_show) {
        foreground = foreground_.is_game_in_foreground(os_);
        show = foreground;
    } else {
        // The process walk is not needed for the decision: refresh the page's view now and then.
        show = enabled;
        foreground = tick_ % 6 == 0 ? foreground_.is_game_in_foreground(os_) : last_foreground_;
    }

    const bool publish = show != last_show_ || foreground != last_foreground_ || quick_app != last_quick_app_ ||
                         (quick_app && tick_ % 2 == 0) || (show && tick_ % 10 == 0);
    if (!publish) return false;
    runtime_.publish_overlay_runtime_state(os_, app_);
    last_show_ = show;
    last_foreground_ = foreground;
    last_quick_app_ = quick_app;
    return true;
}

void watch_overlay_visibility(OverlayRuntime& runtime, os::Os& os, shell::App& app) {
    VisibilityWatcher watcher(runtime, os, app);
    os.sleep_ms(WATCHER_TICK_MS);
    while (!runtime.OVERLAY_SHUTDOWN.load()) {
        watcher.tick();
        os.sleep_ms(WATCHER_TICK_MS);
    }
}

}  // namespace zoravin::overlay
