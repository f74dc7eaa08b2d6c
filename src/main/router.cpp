#include "main/router.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "build_settings.h"
#include "main/clipboard_commands.h"
#include "main/lifecycle.h"
#include "main/single_instance.h"
#include "overlay/layout_files.h"
#include "overlay/runtime.h"
#include "skin_code/skin_code.h"
#include "steam/game_launch.h"
#include "steam/steam_detection.h"
#include "updater/updater.h"
#include "voice/talk_key.h"

namespace zoravin {

namespace {

using shell::Json;

// Reads the arguments of one call; a missing or mistyped key answers the call with the shell's
// invalid-argument rejection, and the caller stops.
class Args {
public:
    Args(shell::Invocation& invocation, const Json& object) : invocation_(invocation), object_(object) {}

    std::optional<std::string> text(std::string_view key) {
        auto value = find(key);
        if (!value) return std::nullopt;
        if (!value->is_string()) return wrong_type(key, *value, "a string");
        return value->get<std::string>();
    }

    std::optional<bool> boolean(std::string_view key) {
        auto value = find(key);
        if (!value) return std::nullopt;
        if (!value->is_boolean()) return wrong_type(key, *value, "a boolean");
        return value->get<bool>();
    }

    std::optional<std::uint64_t> unsigned_number(std::string_view key) {
        auto value = find(key);
        if (!value) return std::nullopt;
        if (!value->is_number_unsigned()) return wrong_type(key, *value, "an unsigned integer");
        return value->get<std::uint64_t>();
    }

    // An object (a record argument such as the overlay sync input).
    std::optional<Json> object(std::string_view key) {
        auto value = find(key);
        if (!value) return std::nullopt;
        if (!value->is_object()) return wrong_type(key, *value, "an object");
        return *value;
    }

    // Any value; its owner reads and checks it.
    std::optional<Json> value(std::string_view key) {
        auto value = find(key);
        if (!value) return std::nullopt;
        return *value;
    }

    // A record argument that its owner reads itself from the raw text: only its shape is
    // checked here (a record may come as an object or as an array of its fields).
    bool record(std::string_view key) {
        auto value = find(key);
        if (!value) return false;
        if (!value->is_object() && !value->is_array()) {
            wrong_type(key, *value, "a struct");
            return false;
        }
        return true;
    }

private:
    const Json* find(std::string_view key) {
        auto it = object_.find(key);
        if (it == object_.end()) {
            invocation_.reject(shell::invalid_argument_message(invocation_.command(), key,
                                                               "missing required key " + std::string(key)));
            return nullptr;
        }
        return &*it;
    }

    std::nullopt_t wrong_type(std::string_view key, const Json& value, std::string_view expected) {
        invocation_.reject(shell::invalid_argument_message(
            invocation_.command(), key,
            "invalid type: " + std::string(value.type_name()) + ", expected " + std::string(expected)));
        return std::nullopt;
    }

    shell::Invocation& invocation_;
    const Json& object_;
};

struct Call {
    shell::App& app;
    os::Os& os;
    AppState& state;
    shell::Invocation& invocation;
    Args& args;
};

void answer(shell::Invocation& invocation, const Status& status) {
    if (status) invocation.resolve(nullptr);
    else invocation.reject(status.error());
}

os::WindowId main_window_handle(shell::App& app) {
    auto window = app.get_window("main");
    return window ? window->native_handle() : 0;
}

// --- version and clipboard ---------------------------------------------------------------------

void get_launcher_version(Call& call) { call.invocation.resolve(settings::LAUNCHER_VERSION); }

void read_clipboard(Call& call) {
    auto text = read_clipboard_text(call.os, main_window_handle(call.app));
    if (text) call.invocation.resolve(*text);
    else call.invocation.reject(text.error());
}

void write_clipboard(Call& call) {
    auto text = call.args.text("text");
    if (!text) return;
    answer(call.invocation, write_clipboard_text(call.os, main_window_handle(call.app), *text));
}

// --- game status and launch --------------------------------------------------------------------

void check_the_isle_status_command(Call& call) { call.invocation.resolve(to_json(check_the_isle_status(call.os))); }
void launch_the_isle_command(Call& call) { answer(call.invocation, launch_the_isle(call.os)); }
void open_steam_the_isle_properties_command(Call& call) {
    answer(call.invocation, open_steam_the_isle_properties(call.os));
}

// --- skin codes ----------------------------------------------------------------------------------

void encode_skin_code_command(Call& call) {
    // The codec reads the payload from the raw text itself, to refuse duplicate keys.
    if (!call.args.record("payload")) return;
    auto code = skin_code::encode_skin_code(call.os, call.invocation.raw_args());
    if (code) call.invocation.resolve(*code);
    else call.invocation.reject(code.error());
}

void decode_skin_code_command(Call& call) {
    auto code = call.args.text("code");
    if (!code) return;
    auto payload = skin_code::decode_skin_code(*code);
    if (payload) call.invocation.resolve(std::move(*payload));
    else call.invocation.reject(payload.error());
}

// --- updater -------------------------------------------------------------------------------------

void check_launcher_update_command(Call& call) {
    auto check =
        updater::check_launcher_update(call.app, call.os, updater::default_settings(call.os), call.state.update_offers);
    if (check) call.invocation.resolve(std::move(*check));
    else call.invocation.reject(check.error());
}

void install_launcher_update_command(Call& call) {
    auto url = call.args.text("downloadUrl");
    if (!url) return;
    auto sha256 = call.args.text("expectedSha256");
    if (!sha256) return;
    auto size = call.args.unsigned_number("expectedSize");
    if (!size) return;
    updater::RelaunchHooks hooks;
    hooks.shutdown_overlay = [&call] { call.state.overlay.shutdown_overlay(call.os, call.app); };
    hooks.release_single_instance = [&call] { release_single_instance_mutex(call.os); };
    hooks.exit_after_relaunch = [&call] { spawn_exit_watchdog(call.os, EXIT_DELAY_AFTER_RELAUNCH_MS); };
    answer(call.invocation, updater::install_launcher_update(call.app, call.os, updater::default_settings(call.os),
                                                             call.state.update_offers, {*url, *sha256, *size}, hooks));
}

// --- overlay -------------------------------------------------------------------------------------

void save_overlay_prefs_disk_command(Call& call) {
    auto profile_key = call.args.text("profileKey");
    if (!profile_key) return;
    auto config_json = call.args.text("configJson");
    if (!config_json) return;
    answer(call.invocation, overlay::save_overlay_prefs_disk(call.app, call.os, *profile_key, *config_json));
}

void load_overlay_prefs_disk_command(Call& call) {
    auto profile_key = call.args.text("profileKey");
    if (!profile_key) return;
    auto text = overlay::load_overlay_prefs_disk(call.app, call.os, *profile_key);
    if (!text) call.invocation.reject(text.error());
    else if (!*text) call.invocation.resolve(nullptr);
    else call.invocation.resolve(std::move(**text));
}

void broadcast_overlay_config_command(Call& call) {
    auto config_json = call.args.text("configJson");
    if (!config_json) return;
    overlay::broadcast_overlay_config(call.app, *config_json);
    call.invocation.resolve(nullptr);
}

void set_overlay_edit_mode_command(Call& call) {
    auto edit_mode = call.args.boolean("editMode");
    if (!edit_mode) return;
    call.invocation.resolve(overlay::to_json(call.state.overlay.set_overlay_edit_mode(call.os, call.app, *edit_mode)));
}

void sync_overlay_runtime_command(Call& call) {
    auto value = call.args.value("input");
    if (!value) return;
    auto input = overlay::read_sync_input(*value);
    if (!input) {
        call.invocation.reject(shell::invalid_argument_message(call.invocation.command(), "input", input.error()));
        return;
    }
    auto state = call.state.overlay.sync_overlay_runtime(call.os, call.app, *input);
    if (state) call.invocation.resolve(overlay::to_json(*state));
    else call.invocation.reject(state.error());
}

void trigger_quick_app_toggle_command(Call& call) {
    call.invocation.resolve(overlay::to_json(call.state.overlay.trigger_quick_app_toggle(call.os, call.app)));
}

void set_overlay_key_capture_active_command(Call& call) {
    auto active = call.args.boolean("active");
    if (!active) return;
    call.state.overlay.set_overlay_key_capture_active(*active);
    call.invocation.resolve(nullptr);
}

void get_overlay_runtime_state_command(Call& call) {
    call.invocation.resolve(overlay::to_json(call.state.overlay.get_overlay_runtime_state(call.os, call.app)));
}

// --- push-to-talk ----------------------------------------------------------------------------------

void bind_talk_key_command(Call& call) {
    auto accelerator = call.args.text("accelerator");
    if (!accelerator) return;
    auto bound = call.state.talk_key.bind_talk_key(call.os, call.app, *accelerator);
    if (bound) call.invocation.resolve(*bound);
    else call.invocation.reject(bound.error());
}

void open_mic_settings_command(Call& call) { answer(call.invocation, voice::open_mic_settings(call.os)); }

// --- the table -----------------------------------------------------------------------------------

enum class Runs { Sync, Async };

struct Command {
    std::string_view name;
    Runs runs;
    void (*body)(Call&);
};

// Sync commands are short and run on the event-loop thread; the others go to the task pool.
constexpr std::array<Command, 20> COMMANDS{{
    {"get_launcher_version", Runs::Sync, get_launcher_version},
    {"check_launcher_update", Runs::Async, check_launcher_update_command},
    {"install_launcher_update", Runs::Async, install_launcher_update_command},
    {"check_the_isle_status", Runs::Sync, check_the_isle_status_command},
    {"launch_the_isle", Runs::Sync, launch_the_isle_command},
    {"open_steam_the_isle_properties", Runs::Sync, open_steam_the_isle_properties_command},
    {"read_clipboard_text", Runs::Sync, read_clipboard},
    {"write_clipboard_text", Runs::Sync, write_clipboard},
    {"save_overlay_prefs_disk", Runs::Async, save_overlay_prefs_disk_command},
    {"load_overlay_prefs_disk", Runs::Async, load_overlay_prefs_disk_command},
    {"broadcast_overlay_config", Runs::Async, broadcast_overlay_config_command},
    {"set_overlay_edit_mode", Runs::Async, set_overlay_edit_mode_command},
    {"sync_overlay_runtime", Runs::Async, sync_overlay_runtime_command},
    {"trigger_quick_app_toggle", Runs::Async, trigger_quick_app_toggle_command},
    {"set_overlay_key_capture_active", Runs::Async, set_overlay_key_capture_active_command},
    {"get_overlay_runtime_state", Runs::Async, get_overlay_runtime_state_command},
    {"bind_talk_key", Runs::Async, bind_talk_key_command},
    {"open_mic_settings", Runs::Async, open_mic_settings_command},
    {"encode_skin_code", Runs::Sync, encode_skin_code_command},
    {"decode_skin_code", Runs::Sync, decode_skin_code_command},
}};

const Command* find_command(std::string_view name) {
    for (const auto& command : COMMANDS)
        if (command.name == name) return &command;
    return nullptr;
}

// Parses the argument object and runs the body; a text that is no JSON object is refused
// before the body can do anything.
void run_command(const Command& command, shell::App& app, os::Os& os, AppState& state, shell::Invocation& invocation) {
    const auto& raw = invocation.raw_args();
    if (!shell::json_nesting_within(raw)) {
        invocation.reject(shell::invalid_argument_message(command.name, "args", shell::TOO_DEEPLY_NESTED));
        return;
    }
    auto parsed = raw.empty() ? Json::object() : Json::parse(raw, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) {
        invocation.reject(shell::invalid_argument_message(
            command.name, "args", parsed.is_discarded() ? "not valid JSON" : "expected a JSON object"));
        return;
    }
    Args args(invocation, parsed);
    Call call{app, os, state, invocation, args};
    command.body(call);
}

}  // namespace

bool dispatch_command(shell::App& app, os::Os& os, AppState& state, std::unique_ptr<shell::Invocation>& invocation) {
    if (!invocation) return false;
    const Command* command = find_command(invocation->command());
    if (!command) return false;  // the shell answers with its not-found rejection

    if (command->runs == Runs::Sync) {
        run_command(*command, app, os, state, *invocation);
        invocation.reset();
        return true;
    }
    // The task owns the invocation; nobody waits for it.
    std::shared_ptr<shell::Invocation> owned(std::move(invocation));
    app.spawn_task([command, &app, &os, &state, owned] { run_command(*command, app, os, state, *owned); });
    return true;
}

}  // namespace zoravin
