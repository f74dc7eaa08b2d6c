// Processes on the simulated OS: a process table, named mutexes, recorded spawns and exits, an
// environment and scripted random bytes.
#include "os/sim/sim_os.h"

namespace zoravin::os {

Result<MutexOpen> SimOs::create_named_mutex(std::string_view name) {
    std::lock_guard guard(mutex_);
    if (fail_mutex_) return make_error("mutex creation failed");
    const MutexHandle handle = next_mutex_++;
    const std::string key(name);
    const bool existed = mutex_holders_.count(key) > 0;
    if (!existed) mutex_holders_[key] = handle;
    mutex_handles_[handle] = key;
    return MutexOpen{handle, existed};
}

void SimOs::close_mutex(MutexHandle handle) {
    std::lock_guard guard(mutex_);
    auto it = mutex_handles_.find(handle);
    if (it == mutex_handles_.end()) return;
    const std::string name = it->second;
    mutex_handles_.erase(it);
    // The named object lives while any handle to it is open.
    bool still_open = false;
    for (const auto& [h, n] : mutex_handles_) still_open = still_open || n == name;
    if (!still_open) mutex_holders_.erase(name);
}

ProcessId SimOs::current_process_id() {
    std::lock_guard guard(mutex_);
    return current_pid_;
}

Result<std::string> SimOs::current_executable_path() {
    std::lock_guard guard(mutex_);
    if (current_exe_.empty()) return make_error("executable path unknown");
    return current_exe_;
}

Result<std::vector<ProcessEntry>> SimOs::process_list() {
    std::lock_guard guard(mutex_);
    std::vector<ProcessEntry> out;
    for (const auto& [pid, p] : processes_)
        if (!p.terminated) out.push_back({pid, p.exe_name});
    return out;
}

Status SimOs::terminate_process(ProcessId pid, int exit_code) {
    std::lock_guard guard(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end() || it->second.terminated) return make_error("no such process");
    it->second.terminated = true;
    it->second.exit_code = exit_code;
    for (auto w = windows_.begin(); w != windows_.end();) {
        if (w->second.pid == pid) w = windows_.erase(w);
        else ++w;
    }
    return {};
}

Status SimOs::do_spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    std::lock_guard guard(mutex_);
    if (!spawn_error_.empty()) return make_error(spawn_error_);
    spawned_.push_back({program, args});
    return {};
}

void SimOs::exit_process(int code) {
    {
        std::lock_guard guard(mutex_);
        if (!exit_code_) exit_code_ = code;
    }
    throw SimExit{code};
}

void SimOs::show_error_box(std::string_view, std::string_view text) {
    std::lock_guard guard(mutex_);
    error_boxes_.emplace_back(text);
}

std::vector<std::string> SimOs::error_boxes() {
    std::lock_guard guard(mutex_);
    return error_boxes_;
}

std::optional<std::string> SimOs::env(std::string_view name) {
    std::lock_guard guard(mutex_);
    auto it = env_.find(std::string(name));
    if (it == env_.end()) return std::nullopt;
    return it->second;
}

Status SimOs::random_bytes(std::span<std::uint8_t> out) {
    std::lock_guard guard(mutex_);
    for (auto& b : out) {
        if (random_.empty()) {
            b = 0;
        } else {
            b = random_.front();
            random_.pop_front();
        }
    }
    return {};
}

}  // namespace zoravin::os
