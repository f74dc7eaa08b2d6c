#include "main/single_instance.h"

#include <algorithm>
#include <array>
#include <string>

#include "os/strings.h"

namespace zoravin {

std::atomic<os::MutexHandle> SINGLE_INSTANCE_MUTEX{0};

namespace {

constexpr std::array<std::string_view, 3> GAME_EXECUTABLES = {"theisle.exe", "theisle-win64-shipping.exe",
                                                              "theisleclient-win64-shipping.exe"};
constexpr std::array<std::string_view, 2> LAUNCHER_NAME_FRAGMENTS = {"zoravin-launcher", "zoravin launcher"};

constexpr int OLD_LAUNCHER_CHECKS = 20;
constexpr std::uint64_t OLD_LAUNCHER_CHECK_MS = 60;
constexpr int ORPHAN_PASSES = 4;
constexpr int ORPHAN_CLOSE_WAITS = 5;
constexpr std::uint64_t ORPHAN_CLOSE_WAIT_MS = 45;
constexpr std::uint64_t AFTER_TERMINATE_MS = 40;
constexpr std::uint64_t MUTEX_RETRY_MS = 300;

std::optional<std::string> process_exe_name(os::Os& os, os::ProcessId pid) {
    auto processes = os.process_list();
    if (!processes) return std::nullopt;
    for (const auto& entry : *processes)
        if (entry.pid == pid) return entry.exe_name;
    return std::nullopt;
}

// A handle that came out of create_named_mutex, or 0 when creating it failed.
struct MutexAttempt {
    os::MutexHandle handle = 0;
    bool already_existed = false;
};

MutexAttempt try_create_mutex(os::Os& os) {
    auto opened = os.create_named_mutex(SINGLE_INSTANCE_MUTEX_NAME);
    if (!opened) return {};
    return {opened->handle, opened->already_existed};
}

void store_mutex(os::Os& os, os::MutexHandle handle) {
    // Start-up fills the slot once; a handle already there would otherwise leak.
    if (auto previous = SINGLE_INSTANCE_MUTEX.exchange(handle); previous != 0) os.close_mutex(previous);
}

}  // namespace

void release_single_instance_mutex(os::Os& os) {
    if (auto handle = SINGLE_INSTANCE_MUTEX.exchange(0); handle != 0) os.close_mutex(handle);
}

bool is_launcher_executable(os::Os& os, std::string_view exe_name) {
    auto name = strings::ascii_lower(strings::file_name_of(exe_name));
    if (name.empty()) return false;
    if (std::find(GAME_EXECUTABLES.begin(), GAME_EXECUTABLES.end(), name) != GAME_EXECUTABLES.end()) return false;
    if (auto own = os.current_executable_path(); own && strings::ascii_lower(strings::file_name_of(*own)) == name)
        return true;
    return std::any_of(LAUNCHER_NAME_FRAGMENTS.begin(), LAUNCHER_NAME_FRAGMENTS.end(),
                       [&](std::string_view fragment) { return name.find(fragment) != std::string::npos; });
}

os::WindowId find_launcher_window(os::Os& os) {
    for (auto window : os.windows_titled(LAUNCHER_WINDOW_TITLE)) {
        auto pid = os.window_process(window);
        if (pid == 0) continue;
        if (auto exe = process_exe_name(os, pid); exe && is_launcher_executable(os, *exe)) return window;
    }
    return 0;
}

bool activate_running_launcher(os::Os& os) {
    auto window = find_launcher_window(os);
    if (window == 0 || os.window_process(window) == os.current_process_id()) return false;
    if (os.is_minimised(window)) (void)os.show_window(window, os::ShowCommand::Restore);
    (void)os.set_foreground(window);  // raised or not, that launcher is the one the user gets
    return true;
}

void close_orphan_overlay(os::Os& os) {
    for (int pass = 0; pass < ORPHAN_PASSES; ++pass) {
        // A running launcher owns its overlay.
        if (find_launcher_window(os) != 0) return;
        auto overlays = os.windows_titled(OVERLAY_WINDOW_TITLE);
        if (overlays.empty()) return;
        auto overlay = overlays.front();
        auto pid = os.window_process(overlay);
        if (pid == 0 || pid == os.current_process_id()) return;

        (void)os.show_window(overlay, os::ShowCommand::Hide);
        (void)os.post_close(overlay);
        bool gone = false;
        for (int wait = 0; wait < ORPHAN_CLOSE_WAITS && !gone; ++wait) {
            os.sleep_ms(ORPHAN_CLOSE_WAIT_MS);
            gone = !os.is_window(overlay);
        }
        if (gone) continue;

        // Still there: end it only when its process is a stale launcher, never the game.
        auto exe = process_exe_name(os, pid);
        if (!exe || !is_launcher_executable(os, *exe)) continue;
        (void)os.terminate_process(pid, 0);
        os.sleep_ms(AFTER_TERMINATE_MS);
    }
}

void wait_for_old_launcher(os::Os& os) {
    for (int check = 0; check < OLD_LAUNCHER_CHECKS; ++check) {
        if (os.windows_titled(LAUNCHER_WINDOW_TITLE).empty()) return;
        os.sleep_ms(OLD_LAUNCHER_CHECK_MS);
    }
}

InstanceDecision decide_single_instance(os::Os& os, bool cleanup_requested) {
    auto first = try_create_mutex(os);
    if (first.handle == 0) return InstanceDecision::Run;  // no protection, but the launcher still runs

    if (!first.already_existed) {
        // Nobody holds the mutex, yet a launcher window of another process may still be closing.
        if (!cleanup_requested && activate_running_launcher(os)) {
            os.close_mutex(first.handle);
            return InstanceDecision::HandOver;
        }
        store_mutex(os, first.handle);
        return InstanceDecision::Run;
    }

    os.close_mutex(first.handle);
    if (activate_running_launcher(os)) return InstanceDecision::HandOver;

    // The holder may be starting up (no window yet) or ending: look once more.
    os.sleep_ms(MUTEX_RETRY_MS);
    close_orphan_overlay(os);
    auto second = try_create_mutex(os);
    if (second.handle == 0) return InstanceDecision::Run;
    if (second.already_existed) {
        os.close_mutex(second.handle);
        return activate_running_launcher(os) ? InstanceDecision::HandOver : InstanceDecision::Run;
    }
    store_mutex(os, second.handle);
    return InstanceDecision::Run;
}

}  // namespace zoravin
