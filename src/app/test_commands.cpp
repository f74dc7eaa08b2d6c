#include "app/test_commands.h"

namespace zoravin::app {

bool handle_test_command(shell::App& app, std::unique_ptr<shell::Invocation>& invocation) {
    const std::string& name = invocation->command();
    if (name != "test_open_window" && name != "test_emit") return false;
    const auto args = shell::Json::parse(invocation->raw_args(), nullptr, false);
    if (!args.is_object()) {
        invocation->reject(shell::invalid_argument_message(name, "args", "expected an object"));
        return true;
    }
    if (name == "test_emit") {
        if (!args.contains("event") || !args["event"].is_string()) {
            invocation->reject(shell::invalid_argument_message(name, "event", "expected a string"));
            return true;
        }
        app.emit_all(args["event"].get<std::string>(), args.value("payload", shell::Json()));
        invocation->resolve(nullptr);
        return true;
    }
    shell::WindowConfig config;
    config.label = args.value("label", "");
    config.title = config.label;
    config.url = args.value("url", "index.html");
    config.visible = args.value("visible", true);
    config.focused = false;
    auto created = app.create_window(config);
    if (created) invocation->resolve(nullptr);
    else invocation->reject(created.error());
    return true;
}

}  // namespace zoravin::app
