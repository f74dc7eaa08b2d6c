// The simulated OS: its set-up and inspection for tests. Each facility has its own file here.
#include "os/sim/sim_os.h"

#include <algorithm>

#include "os/strings.h"

namespace zoravin::os {

SimOs::SimOs() = default;

// --- set-up and inspection ---------------------------------------------------------------------

WindowId SimOs::add_window(Window window) {
    std::lock_guard guard(mutex_);
    const WindowId id = next_window_++;
    windows_[id] = std::move(window);
    return id;
}

void SimOs::remove_window(WindowId id) {
    std::lock_guard guard(mutex_);
    windows_.erase(id);
    if (foreground_ == id) foreground_ = 0;
}

std::optional<SimOs::Window> SimOs::window(WindowId id) {
    std::lock_guard guard(mutex_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return std::nullopt;
    return it->second;
}

void SimOs::set_foreground_window(WindowId id) {
    std::lock_guard guard(mutex_);
    foreground_ = id;
}

void SimOs::add_process(ProcessId pid, std::string exe_name) {
    std::lock_guard guard(mutex_);
    processes_[pid] = Process{std::move(exe_name)};
}

std::optional<SimOs::Process> SimOs::process(ProcessId pid) {
    std::lock_guard guard(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end()) return std::nullopt;
    return it->second;
}

void SimOs::set_current_process(ProcessId pid, std::string exe_path) {
    std::lock_guard guard(mutex_);
    current_pid_ = pid;
    current_exe_ = std::move(exe_path);
}

void SimOs::set_key(int virtual_key, bool down) {
    std::lock_guard guard(mutex_);
    if (down) keys_down_.insert(virtual_key);
    else keys_down_.erase(virtual_key);
}

std::vector<int> SimOs::key_ups_sent() {
    std::lock_guard guard(mutex_);
    return key_ups_;
}

void SimOs::set_clipboard_bytes(std::optional<std::vector<std::uint8_t>> bytes) {
    std::lock_guard guard(mutex_);
    clipboard_ = std::move(bytes);
}

void SimOs::set_clipboard_text(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    set_clipboard_bytes(std::move(bytes));
}

void SimOs::set_clipboard_other_format_only() {
    std::lock_guard guard(mutex_);
    clipboard_.reset();
}

void SimOs::hold_clipboard_busy_for(std::uint64_t ms) {
    std::lock_guard guard(mutex_);
    clipboard_busy_until_ = clock_ms_ + ms;
}

void SimOs::fail_clipboard_write(ClipboardWrite failure) {
    std::lock_guard guard(mutex_);
    if (failure == ClipboardWrite::Ok) clipboard_write_failure_.reset();
    else clipboard_write_failure_ = failure;
}

std::optional<std::vector<std::uint8_t>> SimOs::clipboard_bytes() {
    std::lock_guard guard(mutex_);
    return clipboard_;
}

int SimOs::clipboard_open_count() {
    std::lock_guard guard(mutex_);
    return clipboard_opens_;
}

bool SimOs::clipboard_is_open() {
    std::lock_guard guard(mutex_);
    return clipboard_open_;
}

void SimOs::set_registry(RegistryHive hive, std::string key, std::string value, std::string data) {
    std::lock_guard guard(mutex_);
    registry_[registry_slot(hive, key, value)] = std::move(data);
}

void SimOs::set_env(std::string name, std::optional<std::string> value) {
    std::lock_guard guard(mutex_);
    env_[std::move(name)] = std::move(value);
}

void SimOs::set_file(std::string path, std::string data) {
    std::lock_guard guard(mutex_);
    for (std::string dir = parent_of(path); !dir.empty(); dir = parent_of(dir)) directories_.insert(dir);
    files_[std::move(path)] = std::move(data);
}

std::optional<std::string> SimOs::file(const std::string& path) {
    std::lock_guard guard(mutex_);
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> SimOs::files() {
    std::lock_guard guard(mutex_);
    std::vector<std::string> out;
    for (const auto& [path, data] : files_) out.push_back(path);
    return out;
}

void SimOs::fail_path(std::string path, std::string error) {
    std::lock_guard guard(mutex_);
    failing_paths_[std::move(path)] = std::move(error);
}

std::vector<SimOs::Spawned> SimOs::spawned() {
    std::lock_guard guard(mutex_);
    return spawned_;
}

void SimOs::fail_spawn(std::string error) {
    std::lock_guard guard(mutex_);
    spawn_error_ = std::move(error);
}

std::vector<std::string> SimOs::opened_uris() {
    std::lock_guard guard(mutex_);
    return opened_uris_;
}

void SimOs::fail_open_uri(std::string error) {
    std::lock_guard guard(mutex_);
    open_uri_error_ = std::move(error);
}

std::vector<std::string> SimOs::notified_files() {
    std::lock_guard guard(mutex_);
    return notified_;
}

void SimOs::set_random_bytes(std::vector<std::uint8_t> bytes) {
    std::lock_guard guard(mutex_);
    random_.assign(bytes.begin(), bytes.end());
}

void SimOs::set_http(std::string url, HttpScript script) {
    std::lock_guard guard(mutex_);
    http_[std::move(url)] = std::move(script);
}

void SimOs::advance_ms(std::uint64_t ms) {
    std::lock_guard guard(mutex_);
    clock_ms_ += ms;
}

void SimOs::fail_mutex_creation(bool fail) {
    std::lock_guard guard(mutex_);
    fail_mutex_ = fail;
}

bool SimOs::mutex_is_held(std::string_view name) {
    std::lock_guard guard(mutex_);
    return mutex_holders_.count(std::string(name)) > 0;
}

int SimOs::mutex_handles_open() {
    std::lock_guard guard(mutex_);
    return static_cast<int>(mutex_handles_.size());
}

std::size_t SimOs::pending_threads() {
    std::lock_guard guard(mutex_);
    return threads_.size();
}

void SimOs::run_pending_threads() {
    for (;;) {
        std::function<void()> body;
        {
            std::lock_guard guard(mutex_);
            if (threads_.empty()) return;
            body = std::move(threads_.front());
            threads_.pop_front();
        }
        try {
            body();
        } catch (const SimExit&) {
            // recorded by exit_process
        }
    }
}

std::optional<int> SimOs::exit_code() {
    std::lock_guard guard(mutex_);
    return exit_code_;
}

void SimOs::fail_thread_creation(bool fail) {
    std::lock_guard guard(mutex_);
    fail_threads_ = fail;
}

std::vector<std::string> SimOs::window_calls() {
    std::lock_guard guard(mutex_);
    return window_calls_;
}

}  // namespace zoravin::os
