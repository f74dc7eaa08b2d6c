#include "overlay/runtime.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

#include "overlay/overlay_window.h"
#include "overlay/threads.h"

namespace zoravin::overlay {

namespace {

using shell::Json;

// --- reading the sync input --------------------------------------------------------------------

enum class Kind { Bool, NullableBool, Text };

struct Field {
    std::string_view key;
    Kind kind;
    bool required;
};

constexpr std::array<Field, 10> SYNC_FIELDS{{
    {"enabled", Kind::NullableBool, false},
    {"isInitialBoot", Kind::Bool, false},
    {"editMode", Kind::Bool, true},
    {"alwaysShow", Kind::Bool, true},
    {"quickAppHotkey", Kind::Text, false},
    {"toggleHotkey", Kind::Text, true},
    {"editHotkey", Kind::Text, true},
    {"bigmapHotkey", Kind::Text, false},
    {"bigmapHoldMode", Kind::Bool, false},
    {"bigmapWidgetEnabled", Kind::Bool, false},
}};

constexpr std::string_view SYNC_RECORD = "struct OverlayRuntimeSyncInput";

// Stores one present value into its field; false when its JSON type is wrong.
bool store_field(OverlayRuntimeSyncInput& input, std::size_t index, const Json& value) {
    const Field& field = SYNC_FIELDS[index];
    if (field.kind == Kind::NullableBool && value.is_null()) {
        input.enabled.reset();
        return true;
    }
    if (field.kind == Kind::Text ? !value.is_string() : !value.is_boolean()) return false;
    switch (index) {
        case 0: input.enabled = value.get<bool>(); break;
        case 1: input.is_initial_boot = value.get<bool>(); break;
        case 2: input.edit_mode = value.get<bool>(); break;
        case 3: input.always_show = value.get<bool>(); break;
        case 4: input.quick_app_hotkey = value.get<std::string>(); break;
        case 5: input.toggle_hotkey = value.get<std::string>(); break;
        case 6: input.edit_hotkey = value.get<std::string>(); break;
        case 7: input.bigmap_hotkey = value.get<std::string>(); break;
        case 8: input.bigmap_hold_mode = value.get<bool>(); break;
        case 9: input.bigmap_widget_enabled = value.get<bool>(); break;
    }
    return true;
}

std::string expected_type(Kind kind) {
    switch (kind) {
        case Kind::Bool: return "a boolean";
        case Kind::NullableBool: return "a boolean or null";
        case Kind::Text: return "a string";
    }
    return {};
}

// --- thread start ------------------------------------------------------------------------------

void spawn_or_die(os::Os& os, std::function<void()> body) {
    if (auto spawned = shell::spawn_app_thread(os, std::move(body)); !spawned)
        shell::exit_fatally(os, FATAL_THREAD_SPAWN, shell::FATAL_THREAD_TEXT, spawned.error(), 101);
}

// Hides the overlay window at once through its native handle, then through the shell, and
// destroys it. Main thread only.
void remove_overlay_window(os::Os& os, shell::App& app) {
    auto window = app.get_window(OVERLAY_WINDOW_LABEL);
    if (!window) return;
    if (auto native = window->native_handle()) (void)os.show_window(native, os::ShowCommand::Hide);
    (void)window->hide();
    (void)window->destroy();
}

}  // namespace

Result<OverlayRuntimeSyncInput> read_sync_input(const Json& value) {
    if (!value.is_object() && !value.is_array())
        return make_error("invalid type: " + std::string(value.type_name()) + ", expected " + std::string(SYNC_RECORD));
    if (value.is_array() && value.size() > SYNC_FIELDS.size())
        return make_error("invalid length " + std::to_string(value.size()) + ", expected " + std::string(SYNC_RECORD) +
                          " with " + std::to_string(SYNC_FIELDS.size()) + " elements");
    OverlayRuntimeSyncInput input;
    for (std::size_t i = 0; i < SYNC_FIELDS.size(); ++i) {
        const Field& field = SYNC_FIELDS[i];
        const Json* present = nullptr;
        if (value.is_array()) {
            if (i < value.size()) present = &value[i];
        } else if (auto it = value.find(field.key); it != value.end()) {
            present = &*it;
        }
        if (!present) {
            if (field.required) return make_error("missing field `" + std::string(field.key) + "`");
            continue;
        }
        if (!store_field(input, i, *present))
            return make_error("invalid type: " + std::string(present->type_name()) + ", expected " +
                              expected_type(field.kind) + " for field `" + std::string(field.key) + "`");
    }
    return input;
}

OverlayRuntimeState OverlayRuntime::build_overlay_runtime_state(os::Os& os) const {
    const bool shutdown = OVERLAY_SHUTDOWN.load();
    const bool enabled = OVERLAY_ENABLED.load() && !shutdown;
    const bool edit = OVERLAY_EDIT_MODE.load();
    const bool always_show = OVERLAY_ALWAYS_SHOW.load();
    const bool foreground = is_game_in_foreground(os);
    OverlayRuntimeState state;
    state.enabled = enabled;
    state.edit_mode = enabled && edit;
    state.always_show = always_show;
    state.visible_now = enabled && (edit || always_show || foreground);
    state.game_foreground = foreground;
    state.quick_app_hotkey = virtual_key_to_hotkey(QUICK_APP_KEY.load());
    state.quick_app_top_active = QUICK_APP_TOP_ACTIVE.load() && !shutdown;
    state.toggle_hotkey = virtual_key_to_hotkey(OVERLAY_TOGGLE_KEY.load());
    state.edit_hotkey = virtual_key_to_hotkey(EDIT_MODE_KEY.load());
    state.bigmap_hotkey = virtual_key_to_hotkey(BIGMAP_KEY.load());
    state.bigmap_hold_mode = BIGMAP_HOLD_MODE.load();
    state.bigmap_active =
        enabled && !edit && (always_show || foreground) && BIGMAP_WIDGET_ENABLED.load() && BIGMAP_ACTIVE.load();
    return state;
}

Json to_json(const OverlayRuntimeState& s) {
    return Json{{"enabled", s.enabled},
                {"editMode", s.edit_mode},
                {"alwaysShow", s.always_show},
                {"visibleNow", s.visible_now},
                {"gameForeground", s.game_foreground},
                {"quickAppHotkey", s.quick_app_hotkey},
                {"quickAppTopActive", s.quick_app_top_active},
                {"toggleHotkey", s.toggle_hotkey},
                {"editHotkey", s.edit_hotkey},
                {"bigmapHotkey", s.bigmap_hotkey},
                {"bigmapHoldMode", s.bigmap_hold_mode},
                {"bigmapActive", s.bigmap_active}};
}

void emit_overlay_runtime_state(shell::App& app, const OverlayRuntimeState& state) {
    app.emit_all(RUNTIME_STATE_EVENT, to_json(state));
}

OverlayRuntimeState OverlayRuntime::publish_overlay_runtime_state(os::Os& os, shell::App& app) {
    OverlayRuntimeState state = build_overlay_runtime_state(os);
    emit_overlay_runtime_state(app, state);
    if (OVERLAY_SHUTDOWN.load()) return state;
    // A queued apply reads the switches when it runs, so one is enough for any burst.
    if (OVERLAY_APPLY_PENDING.exchange(true)) return state;
    app.post_to_main([this, &os, &app] { apply_overlay_on_main_thread(os, app); });
    return state;
}

void OverlayRuntime::apply_overlay_on_main_thread(os::Os& os, shell::App& app) {
    // Cleared first: a publish made while this pass runs queues the next one.
    OVERLAY_APPLY_PENDING.store(false);
    ApplyHandler handler;
    {
        std::lock_guard lock(handlers_mutex_);
        handler = apply_handler_;
    }
    if (handler) {
        (void)handler(os, app);
        return;
    }
    default_applies_.fetch_add(1);
    (void)build_overlay_runtime_state(os);
}

void OverlayRuntime::set_overlay_apply_handler(ApplyHandler handler) {
    std::lock_guard lock(handlers_mutex_);
    apply_handler_ = std::move(handler);
}

void OverlayRuntime::set_quick_app_toggle_handler(QuickAppToggleHandler handler) {
    std::lock_guard lock(handlers_mutex_);
    quick_app_handler_ = std::move(handler);
}

std::uint64_t OverlayRuntime::default_apply_runs() const { return default_applies_.load(); }

void OverlayRuntime::run_quick_app_toggle(os::Os& os, shell::App& app) {
    QuickAppToggleHandler handler;
    {
        std::lock_guard lock(handlers_mutex_);
        handler = quick_app_handler_;
    }
    if (handler) handler(os, app);
}

void OverlayRuntime::start_overlay_threads(os::Os& os, shell::App& app) {
    if (OVERLAY_THREADS_STARTED.exchange(true)) return;
    spawn_or_die(os, [this, &os, &app] { poll_overlay_hotkeys(*this, os, app); });
    spawn_or_die(os, [this, &os, &app] { watch_overlay_visibility(*this, os, app); });
}

void OverlayRuntime::shutdown_overlay(os::Os& os, shell::App& app) {
    OVERLAY_SHUTDOWN.store(true);
    OVERLAY_ENABLED.store(false);
    OVERLAY_EDIT_MODE.store(false);
    BIGMAP_ACTIVE.store(false);
    QUICK_APP_TOP_ACTIVE.store(false);
    // Window work belongs to the main thread; from elsewhere (the updater) it is queued and
    // waited for with a bound, so a stalled main thread cannot hang the caller.
    if (app.on_main_thread()) remove_overlay_window(os, app);
    else (void)remove_overlay_window_from_any_thread(os, app, REMOVE_WAIT_BOUND);
}

OverlayRuntimeState OverlayRuntime::set_overlay_edit_mode(os::Os& os, shell::App& app, bool edit_mode) {
    start_overlay_threads(os, app);
    if (edit_mode) {
        // Editing needs the overlay on, and the big map would cover the widgets.
        OVERLAY_ENABLED.store(true);
        BIGMAP_ACTIVE.store(false);
    }
    OVERLAY_EDIT_MODE.store(edit_mode);
    return publish_overlay_runtime_state(os, app);
}

Result<OverlayRuntimeState> OverlayRuntime::sync_overlay_runtime(os::Os& os, shell::App& app,
                                                                 const OverlayRuntimeSyncInput& input) {
    start_overlay_threads(os, app);
    // Every key is read before any is stored, so a bad one changes nothing.
    std::array<KeyCode, 4> keys{};
    const std::array<const std::string*, 4> texts{&input.quick_app_hotkey, &input.toggle_hotkey, &input.edit_hotkey,
                                                  &input.bigmap_hotkey};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto code = parse_hotkey(*texts[i]);
        if (!code) return make_error(code.error());
        keys[i] = *code;
    }
    QUICK_APP_KEY.store(keys[0]);
    OVERLAY_TOGGLE_KEY.store(keys[1]);
    EDIT_MODE_KEY.store(keys[2]);
    BIGMAP_KEY.store(keys[3]);
    BIGMAP_HOLD_MODE.store(input.bigmap_hold_mode);
    BIGMAP_WIDGET_ENABLED.store(input.bigmap_widget_enabled);
    OVERLAY_ALWAYS_SHOW.store(input.always_show);

    if (keys[3] == 0 || !input.bigmap_widget_enabled || (input.bigmap_hold_mode && !os.key_down(keys[3])))
        BIGMAP_ACTIVE.store(false);

    // Once the player pressed the toggle or edit key, a page's start-up sync must not undo it.
    const bool keep_on_off = !input.enabled || (input.is_initial_boot && OVERLAY_KEY_PRESS_COUNT.load() != 0);
    if (!keep_on_off) {
        const bool enabled = *input.enabled;
        OVERLAY_ENABLED.store(enabled);
        OVERLAY_EDIT_MODE.store(enabled && input.edit_mode);
        if (!enabled) BIGMAP_ACTIVE.store(false);
    }
    return publish_overlay_runtime_state(os, app);
}

OverlayRuntimeState OverlayRuntime::trigger_quick_app_toggle(os::Os& os, shell::App& app) {
    start_overlay_threads(os, app);
    app.post_to_main([this, &os, &app] {
        if (!OVERLAY_SHUTDOWN.load()) run_quick_app_toggle(os, app);
    });
    return build_overlay_runtime_state(os);
}

void OverlayRuntime::set_overlay_key_capture_active(bool active) { KEY_CAPTURE_ACTIVE.store(active); }

OverlayRuntimeState OverlayRuntime::get_overlay_runtime_state(os::Os& os, shell::App& app) {
    start_overlay_threads(os, app);
    return build_overlay_runtime_state(os);
}

}  // namespace zoravin::overlay
