// The program's start-up: single instance, leftovers of an update, assembling the shell
// application with this program's hooks, and the setup hook that fits the main window.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "main/app_state.h"
#include "os/os.h"
#include "os/result.h"
#include "shell/shell.h"

namespace zoravin {

inline constexpr std::string_view CLEANUP_FLAG = "--cleanup-old";
inline constexpr std::size_t CONTEXT_THREAD_STACK_BYTES = 8 * 1024 * 1024;
inline constexpr int EXIT_CONTEXT_FAULT = 101;
inline constexpr int EXIT_FATAL = 1;
inline constexpr const char* FATAL_CONTEXT_THREAD = "unable to create thread with 8MiB stack";
inline constexpr const char* FATAL_RUN = "failed to run ZORAVIN Launcher";

// What start-up registers with the shell's application builder.
struct AppHooks {
    shell::SetupHook setup;
    shell::PermissionHook permission;
    std::function<void(shell::App&, shell::Window&, shell::WindowEvent)> window_event;
    std::function<bool(shell::App&, std::unique_ptr<shell::Invocation>&)> invoke;
    // After the event loop, before the application goes: stops the threads that use it.
    shell::SetupHook teardown;
};
// How long the teardown waits for the background threads (the watcher sleeps 400 ms a tick).
inline constexpr std::uint64_t APP_THREADS_WAIT_MS = 2'000;

// The shell's builder with the opener and these hooks attached, for either backend. `fallback`
// answers the commands the hooks do not know (the test commands of a test build).
using InvokeFallback = std::function<bool(shell::App&, std::unique_ptr<shell::Invocation>&)>;
shell::Builder app_builder(AppHooks hooks, InvokeFallback fallback = {});

// The shell as start-up sees it: the real one wraps shell::Builder and the application
// context; tests use a double.
class ShellRunner {
public:
    virtual ~ShellRunner() = default;
    // Builds the application context (on the thread start-up gives it); an error is a fault.
    virtual Status build_context() = 0;
    // Builds the application with the hooks and runs its event loop on the calling thread;
    // answers the exit code, or an error when the application cannot be built.
    virtual Result<int> run(AppHooks hooks) = 0;
};

// The program's entry point (arguments without the program name). Answers the exit code: 0
// when another launcher takes over, otherwise the event loop's. Fatal start-up failures end
// the process through Os::exit_process after writing their message to standard error.
int launcher_main(os::Os& os, std::span<const std::string> args, ShellRunner& shell);

// The setup hook: the overlay's window code and threads, the window icon and, on a small
// monitor, a window size that fits its work area, centred.
void setup_app(os::Os& os, shell::App& app, AppState& state);
// The same without the overlay threads: only the main window's icon and size.
void setup_app(shell::App& app);

// The page-permission hook: grants the microphone and clipboard reading, leaves every other
// kind to the web view; never denies.
shell::PermissionDecision page_permission(shell::PermissionKind kind);

// The logical size the main window needs on this monitor, or nothing when 1440 x 840 fits.
std::optional<std::pair<double, double>> fitted_window_size(const shell::Monitor& monitor);

}  // namespace zoravin
