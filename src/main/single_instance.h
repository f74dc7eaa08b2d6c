// Keeping one launcher per logon session: the process-wide mutex slot, finding a running
// launcher's window, and removing an overlay window that an earlier run left behind.
#pragma once

#include <atomic>
#include <string_view>

#include "os/os.h"

namespace zoravin {

inline constexpr std::string_view LAUNCHER_WINDOW_TITLE = "ZORAVIN Launcher";
inline constexpr std::string_view OVERLAY_WINDOW_TITLE = "ZORAVIN In-Game Overlay";
inline constexpr std::string_view SINGLE_INSTANCE_MUTEX_NAME = "Local\\ZoravinLauncher_SingleInstance_v1";

// The handle of the single-instance mutex, or 0. Only ever touched by atomic exchange, so
// whoever empties it first is the one who closes the handle.
extern std::atomic<os::MutexHandle> SINGLE_INSTANCE_MUTEX;

// Empties SINGLE_INSTANCE_MUTEX and closes the handle that came out, if any.
void release_single_instance_mutex(os::Os& os);

// Whether a process with this executable file name (any case) counts as a copy of the
// launcher: never one of the game's executables; otherwise the same name as our own executable,
// or a name containing "zoravin-launcher" or "zoravin launcher".
bool is_launcher_executable(os::Os& os, std::string_view exe_name);

// The first window titled LAUNCHER_WINDOW_TITLE whose process is a launcher (0 when none): a
// folder or document window that merely carries the title neither counts nor hides it.
os::WindowId find_launcher_window(os::Os& os);

// Restores and raises the launcher window of another process; true when there is one.
bool activate_running_launcher(os::Os& os);

// Hides and closes an overlay window left by an earlier run, ending its process when it is a
// stale launcher (never the game). At most 4 passes.
void close_orphan_overlay(os::Os& os);

// After a self-update: waits (up to 20 checks, 60 ms apart) for the old launcher's window to go.
void wait_for_old_launcher(os::Os& os);

enum class InstanceDecision {
    Run,       // go on, with the mutex stored or without one
    HandOver,  // another launcher was raised; this process ends with code 0
};

// Takes the single-instance mutex or hands over to the running launcher.
InstanceDecision decide_single_instance(os::Os& os, bool cleanup_requested);

}  // namespace zoravin
