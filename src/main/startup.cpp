#include "main/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "main/lifecycle.h"
#include "main/router.h"
#include "main/single_instance.h"
#include "updater/updater.h"

namespace zoravin {

namespace {

constexpr std::string_view MAIN_WINDOW_LABEL = "main";
constexpr double WINDOW_WIDTH = 1440, WINDOW_HEIGHT = 840;
constexpr double MIN_FIT_WIDTH = 940, MIN_FIT_HEIGHT = 600;
constexpr double WORK_AREA_MARGIN = 24;

// A windowed program's standard error is seen by nobody: the player also gets the reason.
[[noreturn]] void fatal(os::Os& os, std::string_view message, std::string_view detail, int code,
                        std::string_view player_text) {
    std::string line(message);
    if (!detail.empty()) line += ": " + std::string(detail);
    shell::exit_fatally(os, line, player_text, detail, code);
}

// Hands the files an earlier update left behind to the clean-up thread; start-up never waits
// for it, and a thread that cannot start leaves them for the next start.
void hand_over_update_leftovers(os::Os& os, std::span<const std::string> args) {
    auto executable = os.current_executable_path();
    auto job = updater::collect_update_leftovers(os, args, executable ? std::optional(*executable) : std::nullopt);
    if (job.paths.empty()) return;
    (void)os.spawn_detached_thread([&os, job = std::move(job)] { updater::delete_leftover_files(os, job); });
}

}  // namespace

shell::Builder app_builder(AppHooks hooks, InvokeFallback fallback) {
    // The shell hands the application to the setup hook, which runs before any window event or
    // page call can arrive.
    auto app = std::make_shared<shell::App*>(nullptr);
    return std::move(shell::Builder()
                         .opener()
                         .setup([app, setup = std::move(hooks.setup)](shell::App& given) {
                             *app = &given;
                             setup(given);
                         })
                         .permission_hook(std::move(hooks.permission))
                         .teardown(std::move(hooks.teardown))
                         .on_window_event([app, listener = std::move(hooks.window_event)](shell::Window& window,
                                                                                          shell::WindowEvent event) {
                             if (*app) listener(**app, window, event);
                         })
                         .invoke_handler([app, invoke = std::move(hooks.invoke), fallback = std::move(fallback)](
                                             std::unique_ptr<shell::Invocation>& invocation) {
                             if (!*app) return false;
                             return invoke(**app, invocation) || (fallback && fallback(**app, invocation));
                         }));
}

std::optional<std::pair<double, double>> fitted_window_size(const shell::Monitor& monitor) {
    double scale = monitor.scale >= 1 ? monitor.scale : 1;  // also catches NaN
    double available_width = monitor.work_area.width / scale - WORK_AREA_MARGIN;
    double available_height = monitor.work_area.height / scale - WORK_AREA_MARGIN;
    if (available_width >= WINDOW_WIDTH && available_height >= WINDOW_HEIGHT) return std::nullopt;
    double width = std::max(std::min(available_width, WINDOW_WIDTH), MIN_FIT_WIDTH);
    double height = std::max(std::min(available_height, WINDOW_HEIGHT), MIN_FIT_HEIGHT);
    return std::pair{width, height};
}

void setup_app(os::Os& os, shell::App& app, AppState& state) {
    // The window code must be in place before the first publish queues an apply.
    state.overlay_window.install_overlay_window_handlers();
    state.overlay.start_overlay_threads(os, app);
    setup_app(app);
}

void setup_app(shell::App& app) {
    auto window = app.get_window(MAIN_WINDOW_LABEL);
    if (!window) return;
    (void)window->set_default_icon();  // cosmetic: a failure must not stop the launcher
    auto monitor = window->current_monitor();
    if (!monitor) return;
    if (auto size = fitted_window_size(*monitor)) {
        (void)window->set_size_logical(size->first, size->second);
        (void)window->center();
    }
}

shell::PermissionDecision page_permission(shell::PermissionKind kind) {
    switch (kind) {
        case shell::PermissionKind::Microphone:
        case shell::PermissionKind::ClipboardRead: return shell::PermissionDecision::Grant;
        default: return shell::PermissionDecision::Default;
    }
}

int launcher_main(os::Os& os, std::span<const std::string> args, ShellRunner& shell) {
    bool cleanup_requested = std::find(args.begin(), args.end(), CLEANUP_FLAG) != args.end();
    if (auto executable = os.current_executable_path()) (void)updater::repair_missing_executable(os, *executable);

    if (cleanup_requested) wait_for_old_launcher(os);
    close_orphan_overlay(os);
    if (decide_single_instance(os, cleanup_requested) == InstanceDecision::HandOver) return 0;
    hand_over_update_leftovers(os, args);

    // The detached threads may still read it after this returns (the teardown's wait is
    // bounded), so it is never freed; the process ends soon after.
    AppState& state = *new AppState;
    AppHooks hooks;
    hooks.setup = [&os, &state](shell::App& app) { setup_app(os, app, state); };
    hooks.permission = page_permission;
    hooks.window_event = [&os, &state](shell::App& app, shell::Window& window, shell::WindowEvent event) {
        on_main_window_event(os, app, state.overlay, window, event);
    };
    hooks.invoke = [&os, &state](shell::App& app, std::unique_ptr<shell::Invocation>& invocation) {
        return dispatch_command(app, os, state, invocation);
    };
    hooks.teardown = [&os, &state](shell::App& app) {
        state.overlay.shutdown_overlay(os, app);
        shell::stop_app_threads();
        (void)shell::wait_for_app_threads(os, APP_THREADS_WAIT_MS);
    };

    Status context = make_error("context was not built");
    auto thread = os.run_thread_and_join(
        [&] {
            try {
                context = shell.build_context();
            } catch (const std::exception& fault) {
                context = make_error(fault.what());
            } catch (...) {
                context = make_error("unknown fault");
            }
        },
        CONTEXT_THREAD_STACK_BYTES);
    if (!thread) fatal(os, FATAL_CONTEXT_THREAD, thread.error(), EXIT_FATAL, shell::FATAL_THREAD_TEXT);
    if (!context)
        fatal(os, "building the application context failed", context.error(), EXIT_CONTEXT_FAULT,
              shell::FATAL_START_TEXT);

    auto code = shell.run(std::move(hooks));
    // The event loop may end while an update is changing the executable's path.
    updater::wait_for_swap_to_finish(os);
    if (!code) fatal(os, FATAL_RUN, code.error(), EXIT_FATAL, shell::FATAL_START_TEXT);
    return *code;
}

}  // namespace zoravin
