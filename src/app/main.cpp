// Stand-in entry point until the start-up sequence lands: builds the application context on its
// own 8 MiB thread, then runs the shell with one command, `get_launcher_version`.
#include <cstdio>
#include <optional>
#include <string_view>

#include "app/test_commands.h"
#include "app_context/app_context.h"
#include "build_settings.h"
#include "os/os.h"
#include "shell/context.h"
#include "shell/shell.h"

using namespace zoravin;

int main(int argc, char** argv) {
    bool automation = false;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation") automation = true;

    std::optional<Result<shell::AppContext>> context;
    if (!os::real_os().run_thread_and_join([&] { context.emplace(app_context::build_context()); }, 8u << 20)) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        return 1;
    }
    if (!context || !context->ok()) {
        std::fprintf(stderr, "building the application context failed: %s\n", context ? context->error().c_str() : "");
        return 101;
    }

    shell::App* app = nullptr;
    auto ran = shell::Builder()
                   .opener()
                   .automation(automation)
                   .setup([&](shell::App& a) { app = &a; })
                   .permission_hook([](shell::PermissionKind kind) {
                       return kind == shell::PermissionKind::Microphone || kind == shell::PermissionKind::ClipboardRead
                                  ? shell::PermissionDecision::Grant
                                  : shell::PermissionDecision::Default;
                   })
                   .invoke_handler([&](std::unique_ptr<shell::Invocation>& invocation) {
                       if (invocation->command() == "get_launcher_version") {
                           invocation->resolve(settings::kLauncherVersion);
                           return true;
                       }
                       return automation && app && app::handle_test_command(*app, invocation);
                   })
                   .run(context->value());
    if (!ran) {
        std::fprintf(stderr, "failed to run ZORAVIN Launcher: %s\n", ran.error().c_str());
        return 1;
    }
    return *ran;
}
