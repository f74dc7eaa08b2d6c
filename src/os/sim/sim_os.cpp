#include "os/sim/sim_os.h"

#include <algorithm>

#include "os/strings.h"

namespace zoravin::os {

namespace {

std::string registry_slot(RegistryHive hive, std::string_view key, std::string_view value) {
    return std::string(hive == RegistryHive::CurrentUser ? "HKCU|" : "HKLM|") + strings::ascii_lower(key) + "|" +
           strings::ascii_lower(value);
}

const char* show_name(ShowCommand command) {
    switch (command) {
        case ShowCommand::Hide: return "Hide";
        case ShowCommand::Show: return "Show";
        case ShowCommand::Restore: return "Restore";
        case ShowCommand::Minimise: return "Minimise";
    }
    return "?";
}

}  // namespace

class SimFileWriter final : public FileWriter {
public:
    SimFileWriter(SimOs& os, std::string path) : os_(os), path_(std::move(path)) {}
    Status write(std::span<const std::uint8_t> bytes) override {
        std::lock_guard guard(os_.mutex_);
        if (auto failed = os_.path_error(path_); !failed) return failed;
        os_.files_[path_].append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    }
    Status flush_to_disk() override { return {}; }
    Status close() override { return {}; }

private:
    SimOs& os_;
    std::string path_;
};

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

// --- windows -----------------------------------------------------------------------------------

WindowId SimOs::find_window_by_title(std::string_view title) {
    std::lock_guard guard(mutex_);
    for (const auto& [id, w] : windows_)
        if (w.title == title) return id;
    return 0;
}

ProcessId SimOs::window_process(WindowId window) {
    std::lock_guard guard(mutex_);
    auto it = windows_.find(window);
    return it == windows_.end() ? 0 : it->second.pid;
}

bool SimOs::is_window(WindowId window) {
    std::lock_guard guard(mutex_);
    return windows_.count(window) > 0;
}

bool SimOs::is_minimised(WindowId window) {
    std::lock_guard guard(mutex_);
    auto it = windows_.find(window);
    return it != windows_.end() && it->second.minimised;
}

bool SimOs::is_visible(WindowId window) {
    std::lock_guard guard(mutex_);
    auto it = windows_.find(window);
    return it != windows_.end() && it->second.visible;
}

Status SimOs::show_window(WindowId window, ShowCommand command) {
    std::lock_guard guard(mutex_);
    window_calls_.push_back("show " + std::to_string(window) + " " + show_name(command));
    auto it = windows_.find(window);
    if (it == windows_.end()) return make_error("no such window");
    switch (command) {
        case ShowCommand::Hide: it->second.visible = false; break;
        case ShowCommand::Show: it->second.visible = true; break;
        case ShowCommand::Restore: it->second.minimised = false; it->second.visible = true; break;
        case ShowCommand::Minimise: it->second.minimised = true; break;
    }
    return {};
}

Status SimOs::post_close(WindowId window) {
    std::lock_guard guard(mutex_);
    window_calls_.push_back("close " + std::to_string(window));
    auto it = windows_.find(window);
    if (it == windows_.end()) return make_error("no such window");
    ++it->second.close_requests;
    if (it->second.closes_on_request) {
        windows_.erase(it);
        if (foreground_ == window) foreground_ = 0;
    }
    return {};
}

WindowId SimOs::foreground_window() {
    std::lock_guard guard(mutex_);
    return foreground_;
}

Status SimOs::set_foreground(WindowId window) {
    std::lock_guard guard(mutex_);
    window_calls_.push_back("foreground " + std::to_string(window));
    if (!windows_.count(window)) return make_error("no such window");
    foreground_ = window;
    return {};
}

Status SimOs::bring_to_top(WindowId window) {
    std::lock_guard guard(mutex_);
    window_calls_.push_back("top " + std::to_string(window));
    if (!windows_.count(window)) return make_error("no such window");
    return {};
}

Status SimOs::set_z_order(WindowId window, const ZOrderChange& change) {
    std::lock_guard guard(mutex_);
    window_calls_.push_back(std::string("zorder ") + std::to_string(window) + (change.topmost ? " topmost" : " notopmost") +
                            (change.frame_changed ? " frame" : "") + (change.show ? " show" : ""));
    auto it = windows_.find(window);
    if (it == windows_.end()) return make_error("no such window");
    it->second.topmost = change.topmost;
    if (change.show) it->second.visible = true;
    return {};
}

Result<WindowStyle> SimOs::window_style(WindowId window) {
    std::lock_guard guard(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return make_error("no such window");
    return it->second.style;
}

Status SimOs::set_window_style(WindowId window, const WindowStyle& style) {
    std::lock_guard guard(mutex_);
    window_calls_.push_back("style " + std::to_string(window));
    auto it = windows_.find(window);
    if (it == windows_.end()) return make_error("no such window");
    it->second.style = style;
    return {};
}

// --- keys --------------------------------------------------------------------------------------

bool SimOs::key_down(int virtual_key) {
    std::lock_guard guard(mutex_);
    return keys_down_.count(virtual_key) > 0;
}

void SimOs::send_key_up(int virtual_key) {
    std::lock_guard guard(mutex_);
    key_ups_.push_back(virtual_key);
    keys_down_.erase(virtual_key);
}

// --- clipboard ---------------------------------------------------------------------------------

bool SimOs::clipboard_has_text() {
    std::lock_guard guard(mutex_);
    return clipboard_.has_value();
}

Status SimOs::open_clipboard(WindowId /*owner*/) {
    std::lock_guard guard(mutex_);
    if (clock_ms_ < clipboard_busy_until_) return make_error("the clipboard is open in another program");
    if (clipboard_open_) return make_error("the clipboard is already open");
    clipboard_open_ = true;
    ++clipboard_opens_;
    return {};
}

void SimOs::close_clipboard() {
    std::lock_guard guard(mutex_);
    clipboard_open_ = false;
}

std::optional<std::vector<std::uint8_t>> SimOs::clipboard_text_bytes() {
    std::lock_guard guard(mutex_);
    if (!clipboard_open_) return std::nullopt;
    return clipboard_;
}

ClipboardWrite SimOs::write_clipboard_text(const std::u16string& units_with_terminator) {
    std::lock_guard guard(mutex_);
    if (!clipboard_open_) return ClipboardWrite::SetFailed;
    if (clipboard_write_failure_) {
        // Failures after the empty step leave the clipboard empty, as on the real system.
        if (*clipboard_write_failure_ == ClipboardWrite::SetFailed) clipboard_.reset();
        return *clipboard_write_failure_;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(units_with_terminator.size() * 2);
    for (char16_t unit : units_with_terminator) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    clipboard_ = std::move(bytes);
    return ClipboardWrite::Ok;
}

// --- processes ---------------------------------------------------------------------------------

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

Status SimOs::spawn_detached(const std::string& program, const std::vector<std::string>& args) {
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

// --- threads and time --------------------------------------------------------------------------

Status SimOs::spawn_detached_thread(std::function<void()> body, std::size_t /*stack_bytes*/) {
    std::lock_guard guard(mutex_);
    if (fail_threads_) return make_error("thread creation failed");
    threads_.push_back(std::move(body));
    return {};
}

Status SimOs::run_thread_and_join(std::function<void()> body, std::size_t /*stack_bytes*/) {
    {
        std::lock_guard guard(mutex_);
        if (fail_threads_) return make_error("thread creation failed");
    }
    body();
    return {};
}

std::uint64_t SimOs::now_ms() {
    std::lock_guard guard(mutex_);
    return clock_ms_;
}

void SimOs::sleep_ms(std::uint64_t ms) {
    std::lock_guard guard(mutex_);
    clock_ms_ += ms;
}

// --- registry, files, environment --------------------------------------------------------------

std::optional<std::string> SimOs::registry_read_string(RegistryHive hive, std::string_view key, std::string_view value) {
    std::lock_guard guard(mutex_);
    auto it = registry_.find(registry_slot(hive, key, value));
    if (it == registry_.end()) return std::nullopt;
    return it->second;
}

Status SimOs::path_error(const std::string& path) {
    auto it = failing_paths_.find(path);
    if (it != failing_paths_.end()) return make_error(it->second);
    return {};
}

std::string SimOs::parent_of(const std::string& path) const {
    const auto pos = path.find_last_of(separator_ == '\\' ? "\\/" : "/");
    if (pos == std::string::npos || pos == 0) return {};
    return path.substr(0, pos);
}

Result<std::string> SimOs::read_file(const std::string& path, std::uint64_t max_bytes) {
    std::lock_guard guard(mutex_);
    if (auto failed = path_error(path); !failed) return make_error(failed.error());
    auto it = files_.find(path);
    if (it == files_.end()) return make_error("file not found");
    if (it->second.size() > max_bytes) return make_error("file too large");
    return it->second;
}

Status SimOs::write_file(const std::string& path, std::string_view data) {
    std::lock_guard guard(mutex_);
    if (auto failed = path_error(path); !failed) return failed;
    const std::string parent = parent_of(path);
    if (!parent.empty() && !directories_.count(parent)) return make_error("folder not found");
    files_[path] = std::string(data);
    return {};
}

Status SimOs::replace_file(const std::string& from, const std::string& to) {
    std::lock_guard guard(mutex_);
    if (auto failed = path_error(from); !failed) return failed;
    if (auto failed = path_error(to); !failed) return failed;
    auto it = files_.find(from);
    if (it == files_.end()) return make_error("file not found");
    files_[to] = std::move(it->second);
    files_.erase(from);
    return {};
}

Status SimOs::rename_file(const std::string& from, const std::string& to) {
    std::lock_guard guard(mutex_);
    if (auto failed = path_error(from); !failed) return failed;
    if (auto failed = path_error(to); !failed) return failed;
    auto it = files_.find(from);
    if (it == files_.end()) return make_error("file not found");
    if (files_.count(to)) return make_error("file exists");
    files_[to] = std::move(it->second);
    files_.erase(from);
    return {};
}

Result<std::unique_ptr<FileWriter>> SimOs::create_file_writer(const std::string& path) {
    std::lock_guard guard(mutex_);
    if (auto failed = path_error(path); !failed) return make_error(failed.error());
    const std::string parent = parent_of(path);
    if (!parent.empty() && !directories_.count(parent)) return make_error("folder not found");
    files_[path].clear();
    return std::unique_ptr<FileWriter>(std::make_unique<SimFileWriter>(*this, path));
}

Status SimOs::remove_file(const std::string& path) {
    std::lock_guard guard(mutex_);
    if (auto failed = path_error(path); !failed) return failed;
    if (!files_.erase(path)) return make_error("file not found");
    return {};
}

Status SimOs::create_directories(const std::string& path) {
    std::lock_guard guard(mutex_);
    if (auto failed = path_error(path); !failed) return failed;
    for (std::string dir = path; !dir.empty(); dir = parent_of(dir)) directories_.insert(dir);
    return {};
}

Result<std::vector<DirEntry>> SimOs::list_directory(const std::string& path) {
    std::lock_guard guard(mutex_);
    if (!directories_.count(path)) return make_error("folder not found");
    std::vector<DirEntry> out;
    for (const auto& [file, data] : files_)
        if (parent_of(file) == path) out.push_back({file.substr(path.size() + 1), false});
    for (const auto& dir : directories_)
        if (parent_of(dir) == path) out.push_back({dir.substr(path.size() + 1), true});
    return out;
}

bool SimOs::file_exists(const std::string& path) {
    std::lock_guard guard(mutex_);
    return files_.count(path) > 0;
}

bool SimOs::directory_exists(const std::string& path) {
    std::lock_guard guard(mutex_);
    return directories_.count(path) > 0;
}

Result<std::uint64_t> SimOs::file_size(const std::string& path) {
    std::lock_guard guard(mutex_);
    auto it = files_.find(path);
    if (it == files_.end()) return make_error("file not found");
    return static_cast<std::uint64_t>(it->second.size());
}

std::optional<std::string> SimOs::env(std::string_view name) {
    std::lock_guard guard(mutex_);
    auto it = env_.find(std::string(name));
    if (it == env_.end()) return std::nullopt;
    return it->second;
}

Status SimOs::open_uri(const std::string& uri) {
    std::lock_guard guard(mutex_);
    if (!open_uri_error_.empty()) return make_error(open_uri_error_);
    opened_uris_.push_back(uri);
    return {};
}

void SimOs::notify_file_changed(const std::string& path) {
    std::lock_guard guard(mutex_);
    notified_.push_back(path);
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

Result<HttpResult> SimOs::http_get(const HttpRequest& request, const HttpHandlers& handlers) {
    HttpScript script;
    {
        std::lock_guard guard(mutex_);
        auto it = http_.find(request.url);
        if (it == http_.end()) return make_error("could not connect");
        script = it->second;
    }
    auto reach = [&](HttpStage stage) {
        if (handlers.on_stage) handlers.on_stage(stage);
    };
    if (!script.error.empty()) {
        if (script.error_after) reach(HttpStage::Sent);
        if (script.error_after == HttpStage::Answered) reach(HttpStage::Answered);
        return make_error(script.error);
    }
    reach(HttpStage::Sent);
    reach(HttpStage::Answered);
    HttpResult result;
    result.head = {script.status, script.content_length, script.location};
    if (handlers.on_head && !handlers.on_head(result.head)) {
        result.aborted = true;
        return result;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(script.body.data());
    constexpr std::size_t kChunk = 16 * 1024;
    for (std::size_t at = 0; at < script.body.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, script.body.size() - at);
        if (handlers.on_data && !handlers.on_data({data + at, n})) {
            result.aborted = true;
            return result;
        }
    }
    return result;
}

}  // namespace zoravin::os
