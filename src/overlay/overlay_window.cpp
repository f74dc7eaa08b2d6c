#include "overlay/overlay_window.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "input/key_names.h"
#include "overlay/threads.h"

namespace zoravin::overlay {

namespace {

// SetWindowPos flag sets: 0x13 (no size, no move, no activation), 0x33 (and frame changed),
// 0x43 (no size, no move, show window).
constexpr os::ZOrderChange TOPMOST_QUIET{.topmost = true};
constexpr os::ZOrderChange TOPMOST_FRAME{.topmost = true, .frame_changed = true};
constexpr os::ZOrderChange NOT_TOPMOST_QUIET{.topmost = false};
constexpr os::ZOrderChange TOPMOST_SHOW{.topmost = true, .activate = true, .show = true};

constexpr shell::Color FULLY_TRANSPARENT{0, 0, 0, 0};

os::WindowStyle style_for(bool click_through) {
    os::WindowStyle style;
    style.layered = true;
    style.tool_window = true;
    if (click_through) {
        style.no_activate = true;
        style.mouse_transparent = true;
    }
    return style;
}

std::optional<shell::Monitor> monitor_for_overlay(shell::App& app, shell::Window& overlay) {
    if (auto main = app.get_window(MAIN_WINDOW_LABEL))
        if (auto monitor = main->current_monitor()) return monitor;
    if (auto monitor = overlay.current_monitor()) return monitor;
    return overlay.primary_monitor();
}

bool main_is_minimised(os::Os& os, shell::Window& main) {
    if (auto native = main.native_handle()) return os.is_minimised(native);
    return main.is_minimised().value_or(false);
}

struct PassOutcome {
    bool edit = false;
    bool visible = false;
    bool bigmap = false;
};

OverlayRuntimeState report(const OverlayRuntime& runtime, shell::App& app, bool enabled, bool always_show,
                           bool foreground, const PassOutcome& outcome) {
    OverlayRuntimeState state;
    state.enabled = enabled;
    state.edit_mode = outcome.edit;
    state.always_show = always_show;
    state.visible_now = outcome.visible;
    state.game_foreground = foreground;
    state.quick_app_hotkey = virtual_key_to_hotkey(runtime.QUICK_APP_KEY.load());
    state.quick_app_top_active = runtime.QUICK_APP_TOP_ACTIVE.load() && !runtime.OVERLAY_SHUTDOWN.load();
    state.toggle_hotkey = virtual_key_to_hotkey(runtime.OVERLAY_TOGGLE_KEY.load());
    state.edit_hotkey = virtual_key_to_hotkey(runtime.EDIT_MODE_KEY.load());
    state.bigmap_hotkey = virtual_key_to_hotkey(runtime.BIGMAP_KEY.load());
    state.bigmap_hold_mode = runtime.BIGMAP_HOLD_MODE.load();
    state.bigmap_active = outcome.bigmap;
    emit_overlay_runtime_state(app, state);
    return state;
}

}  // namespace

std::shared_ptr<shell::Window> OverlayWindow::create_overlay_window(os::Os& os, shell::App& app, bool edit) {
    OVERLAY_LAST_X = NO_POSITION;
    OVERLAY_LAST_Y = NO_POSITION;
    OVERLAY_LAST_WIDTH = 0;
    OVERLAY_LAST_HEIGHT = 0;
    auto created = app.create_window(overlay_window_config());
    // The next apply (the watcher publishes while the overlay should show) tries again.
    if (!created || !*created) return nullptr;
    auto overlay = *created;
    if (overlay->set_background_color(FULLY_TRANSPARENT))
        (void)overlay->set_webview_background_color(FULLY_TRANSPARENT);
    fit_overlay_to_monitor(app, *overlay, true);
    (void)overlay->set_ignore_cursor_events(!edit);
    set_overlay_click_through(os, *overlay, !edit, true);
    keep_main_window_topmost(os, app);
    return overlay;
}

shell::WindowConfig overlay_window_config() {
    shell::WindowConfig config;
    config.label = OVERLAY_WINDOW_LABEL;
    config.title = OVERLAY_WINDOW_TITLE;
    config.url = OVERLAY_WINDOW_URL;
    config.width = 1280;
    config.height = 720;
    config.resizable = false;
    config.maximizable = false;
    config.visible = false;
    config.transparent = true;
    config.decorations = false;
    config.always_on_top = true;
    config.focused = false;
    config.background = FULLY_TRANSPARENT;
    return config;
}

void OverlayWindow::fit_overlay_to_monitor(shell::App& app, shell::Window& overlay, bool force) {
    auto monitor = monitor_for_overlay(app, overlay);
    if (!monitor) return;
    const auto& bounds = monitor->bounds;
    const std::int32_t x = bounds.x, y = bounds.y;
    const std::uint32_t width = std::max(bounds.width, MIN_OVERLAY_WIDTH);
    // One pixel short of the monitor: a window that covers it exactly counts as full screen.
    const std::uint32_t height = std::max(bounds.height > 0 ? bounds.height - 1 : 0u, MIN_OVERLAY_HEIGHT);
    if (!force && x == OVERLAY_LAST_X && y == OVERLAY_LAST_Y && width == OVERLAY_LAST_WIDTH &&
        height == OVERLAY_LAST_HEIGHT)
        return;
    OVERLAY_LAST_X = x;
    OVERLAY_LAST_Y = y;
    OVERLAY_LAST_WIDTH = width;
    OVERLAY_LAST_HEIGHT = height;
    (void)overlay.set_position_physical(x, y);
    (void)overlay.set_size_physical(width, height);
}

void set_overlay_click_through(os::Os& os, shell::Window& overlay, bool click_through, bool force_topmost) {
    const os::WindowId native = overlay.native_handle();
    if (!native) return;
    const os::WindowStyle wanted = style_for(click_through);
    auto current = os.window_style(native);
    if (!current || *current != wanted) {
        (void)os.set_window_style(native, wanted);
        (void)os.set_z_order(native, TOPMOST_FRAME);
    } else if (force_topmost) {
        (void)os.set_z_order(native, TOPMOST_QUIET);
    }
    if (!click_through) {
        // Windows' foreground lock refuses the change while the game holds the input, unless
        // this process has just sent input itself.
        os.send_key_up(FOREGROUND_UNLOCK_KEY);
        (void)os.set_foreground(native);
    }
}

void OverlayWindow::keep_main_window_topmost(os::Os& os, shell::App& app) {
    // Editing on the overlay wins over the raised launcher.
    if (!runtime_.QUICK_APP_TOP_ACTIVE.load() || runtime_.OVERLAY_EDIT_MODE.load()) return;
    auto main = app.get_window(MAIN_WINDOW_LABEL);
    if (!main) return;
    const os::WindowId native = main->native_handle();
    if (!native || os.is_minimised(native)) return;
    (void)os.set_z_order(native, TOPMOST_QUIET);
}

void destroy_overlay_window(os::Os& os, shell::App& app) {
    auto overlay = app.get_window(OVERLAY_WINDOW_LABEL);
    if (!overlay) return;
    if (auto native = overlay->native_handle()) (void)os.show_window(native, os::ShowCommand::Hide);
    (void)overlay->hide();
    (void)overlay->destroy();
}

bool remove_overlay_window_from_any_thread(os::Os& os, shell::App& app, std::chrono::milliseconds bound) {
    if (app.on_main_thread()) {
        destroy_overlay_window(os, app);
        return true;
    }
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    // Shared with the posted work, which may still run after a timed-out wait.
    auto done = std::make_shared<Done>();
    app.post_to_main([&os, &app, done] {
        destroy_overlay_window(os, app);
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->changed.notify_all();
    });
    std::unique_lock lock(done->mutex);
    return done->changed.wait_for(lock, bound, [&] { return done->done; });
}

OverlayRuntimeState OverlayWindow::apply_overlay_window(os::Os& os, shell::App& app) {
    if (runtime_.OVERLAY_SHUTDOWN.load()) {
        destroy_overlay_window(os, app);
        return runtime_.build_overlay_runtime_state(os);
    }
    auto main = app.get_window(MAIN_WINDOW_LABEL);
    if (!main) {
        // The application is going away: stop the runtime for good.
        runtime_.OVERLAY_SHUTDOWN = true;
        runtime_.OVERLAY_ENABLED = false;
        runtime_.OVERLAY_EDIT_MODE = false;
        runtime_.BIGMAP_ACTIVE = false;
        runtime_.QUICK_APP_TOP_ACTIVE = false;
        destroy_overlay_window(os, app);
        return runtime_.build_overlay_runtime_state(os);
    }

    if (runtime_.QUICK_APP_TOP_ACTIVE.load()) {
        if (!main_is_minimised(os, *main)) {
            raised_main_seen_shown_ = true;
        } else if (raised_main_seen_shown_) {
            // The player minimised the raised launcher by hand.
            runtime_.QUICK_APP_TOP_ACTIVE = false;
            (void)main->set_always_on_top(false);
            if (auto native = main->native_handle()) (void)os.set_z_order(native, NOT_TOPMOST_QUIET);
        }
    }

    const bool enabled = runtime_.OVERLAY_ENABLED.load();
    const bool always_show = runtime_.OVERLAY_ALWAYS_SHOW.load();
    const bool foreground = is_game_in_foreground(os);
    const bool edit = enabled && runtime_.OVERLAY_EDIT_MODE.load();
    const bool show = enabled && (edit || always_show || foreground);

    PassOutcome outcome;
    auto overlay = app.get_window(OVERLAY_WINDOW_LABEL);
    if (show && !runtime_.OVERLAY_SHUTDOWN.load()) {
        if (!overlay) overlay = create_overlay_window(os, app, edit);
        if (overlay) {
            const bool visible = overlay->is_visible().value_or(false);
            // A hidden window is always re-placed; a visible one only when its monitor changed.
            fit_overlay_to_monitor(app, *overlay, !visible);
            (void)overlay->set_ignore_cursor_events(!edit);
            if (!visible) (void)overlay->show();
            set_overlay_click_through(os, *overlay, !edit, true);
            keep_main_window_topmost(os, app);
            if (edit) (void)overlay->set_focus();
            outcome = {edit, true, !edit && runtime_.BIGMAP_WIDGET_ENABLED.load() && runtime_.BIGMAP_ACTIVE.load()};
        } else {
            outcome.edit = edit;
        }
    } else if (show) {
        outcome.edit = edit;
    } else if (overlay) {
        (void)overlay->set_ignore_cursor_events(true);
        set_overlay_click_through(os, *overlay, true, false);
        if (auto native = overlay->native_handle()) (void)os.show_window(native, os::ShowCommand::Hide);
        (void)overlay->hide();
    }
    return report(runtime_, app, enabled, always_show, foreground, outcome);
}

void OverlayWindow::toggle_quick_app(os::Os& os, shell::App& app) {
    if (runtime_.OVERLAY_SHUTDOWN.load()) return;
    auto main = app.get_window(MAIN_WINDOW_LABEL);
    if (!main) return;
    const os::WindowId main_native = main->native_handle();
    if (!main_native) return;

    auto overlay = app.get_window(OVERLAY_WINDOW_LABEL);
    const os::WindowId overlay_native = overlay ? overlay->native_handle() : 0;
    const bool minimised = os.is_minimised(main_native);
    const bool visible = os.is_visible(main_native);
    const os::WindowId foreground = os.foreground_window();

    const bool raise = minimised || !visible || (foreground != main_native && !runtime_.QUICK_APP_TOP_ACTIVE.load());
    if (raise) {
        if (foreground && foreground != overlay_native && foreground != main_native)
            QUICK_APP_PREVIOUS_FOREGROUND = foreground;
        runtime_.QUICK_APP_TOP_ACTIVE = true;
        raised_main_seen_shown_ = false;
        if (minimised) (void)os.show_window(main_native, os::ShowCommand::Restore);
        else if (!visible) (void)os.show_window(main_native, os::ShowCommand::Show);
        (void)main->unminimise();
        (void)main->show();
        (void)main->set_always_on_top(true);
        (void)os.set_z_order(main_native, TOPMOST_SHOW);
        os.send_key_up(FOREGROUND_UNLOCK_KEY);
        (void)os.bring_to_top(main_native);
        (void)os.set_foreground(main_native);
        (void)main->set_focus();
    } else {
        runtime_.QUICK_APP_TOP_ACTIVE = false;
        (void)main->set_always_on_top(false);
        (void)os.set_z_order(main_native, NOT_TOPMOST_QUIET);
        (void)os.show_window(main_native, os::ShowCommand::Minimise);
        (void)main->minimise();
        // Give the focus back only to a window that is still there and can take it.
        const os::WindowId previous = QUICK_APP_PREVIOUS_FOREGROUND.exchange(0);
        if (previous && previous != overlay_native && previous != main_native && os.is_window(previous) &&
            !os.is_minimised(previous)) {
            os.send_key_up(FOREGROUND_UNLOCK_KEY);
            (void)os.set_foreground(previous);
        }
    }
    (void)apply_overlay_window(os, app);
}

void OverlayWindow::install_overlay_window_handlers() {
    runtime_.set_overlay_apply_handler([this](os::Os& os, shell::App& app) { return apply_overlay_window(os, app); });
    runtime_.set_quick_app_toggle_handler([this](os::Os& os, shell::App& app) { toggle_quick_app(os, app); });
}

}  // namespace zoravin::overlay
