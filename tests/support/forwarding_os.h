// An Os that passes every call to another one. Tests derive from it to watch or change single
// calls (what owner the clipboard was opened with, what happens while the clock sleeps) on top
// of the simulated OS.
#pragma once

#include <cstdlib>

#include "os/os.h"

namespace zoravin::fakes {

class ForwardingOs : public os::Os {
public:
    explicit ForwardingOs(os::Os& inner) : inner_(inner) {}

    std::vector<os::WindowId> windows_titled(std::string_view title) override { return inner_.windows_titled(title); }
    os::ProcessId window_process(os::WindowId w) override { return inner_.window_process(w); }
    bool is_window(os::WindowId w) override { return inner_.is_window(w); }
    bool is_minimised(os::WindowId w) override { return inner_.is_minimised(w); }
    bool is_visible(os::WindowId w) override { return inner_.is_visible(w); }
    Status show_window(os::WindowId w, os::ShowCommand c) override { return inner_.show_window(w, c); }
    Status post_close(os::WindowId w) override { return inner_.post_close(w); }
    os::WindowId foreground_window() override { return inner_.foreground_window(); }
    Status set_foreground(os::WindowId w) override { return inner_.set_foreground(w); }
    Status bring_to_top(os::WindowId w) override { return inner_.bring_to_top(w); }
    Status set_z_order(os::WindowId w, const os::ZOrderChange& c) override { return inner_.set_z_order(w, c); }
    Result<os::WindowStyle> window_style(os::WindowId w) override { return inner_.window_style(w); }
    Status set_window_style(os::WindowId w, const os::WindowStyle& s) override { return inner_.set_window_style(w, s); }
    bool key_down(int vk) override { return inner_.key_down(vk); }
    std::uint32_t keys_down(std::span<const std::uint8_t> vks) override { return inner_.keys_down(vks); }
    void send_key_up(int vk) override { inner_.send_key_up(vk); }
    bool clipboard_has_text() override { return inner_.clipboard_has_text(); }
    Status open_clipboard(os::WindowId owner) override { return inner_.open_clipboard(owner); }
    void close_clipboard() override { inner_.close_clipboard(); }
    std::optional<std::string> clipboard_text() override { return inner_.clipboard_text(); }
    os::ClipboardWrite write_clipboard_text(std::string_view text) override {
        return inner_.write_clipboard_text(text);
    }
    Result<os::MutexOpen> create_named_mutex(std::string_view name) override { return inner_.create_named_mutex(name); }
    void close_mutex(os::MutexHandle h) override { inner_.close_mutex(h); }
    os::ProcessId current_process_id() override { return inner_.current_process_id(); }
    Result<std::string> current_executable_path() override { return inner_.current_executable_path(); }
    Result<std::vector<os::ProcessEntry>> process_list() override { return inner_.process_list(); }
    Status terminate_process(os::ProcessId pid, int code) override { return inner_.terminate_process(pid, code); }
    [[noreturn]] void exit_process(int code) override {
        inner_.exit_process(code);
        std::abort();
    }
    Status spawn_detached_thread(std::function<void()> body, std::size_t stack) override {
        return inner_.spawn_detached_thread(std::move(body), stack);
    }
    Status run_thread_and_join(std::function<void()> body, std::size_t stack) override {
        return inner_.run_thread_and_join(std::move(body), stack);
    }
    std::uint64_t now_ms() override { return inner_.now_ms(); }
    void sleep_ms(std::uint64_t ms) override { inner_.sleep_ms(ms); }
    std::optional<std::string> registry_read_string(os::RegistryHive hive, std::string_view key,
                                                    std::string_view value) override {
        return inner_.registry_read_string(hive, key, value);
    }
    char path_separator() const override { return inner_.path_separator(); }
    std::optional<std::string> env(std::string_view name) override { return inner_.env(name); }
    void show_error_box(std::string_view title, std::string_view text) override { inner_.show_error_box(title, text); }
    Status open_uri(const std::string& uri) override { return inner_.open_uri(uri); }
    Status random_bytes(std::span<std::uint8_t> out) override { return inner_.random_bytes(out); }

protected:
    Status do_spawn_detached(const std::string& program, const std::vector<std::string>& args) override {
        return inner_.spawn_detached(program, args);
    }
    Result<std::string> do_read_file(const std::string& path, std::uint64_t max) override {
        return inner_.read_file(path, max);
    }
    Status do_write_file(const std::string& path, std::string_view data) override {
        return inner_.write_file(path, data);
    }
    Status do_replace_file(const std::string& from, const std::string& to) override {
        return inner_.replace_file(from, to);
    }
    Status do_rename_file(const std::string& from, const std::string& to) override {
        return inner_.rename_file(from, to);
    }
    Result<std::unique_ptr<os::FileWriter>> do_create_file_writer(const std::string& path) override {
        return inner_.create_file_writer(path);
    }
    Status do_remove_file(const std::string& path) override { return inner_.remove_file(path); }
    Status do_create_directories(const std::string& path) override { return inner_.create_directories(path); }
    Result<std::vector<os::DirEntry>> do_list_directory(const std::string& path) override {
        return inner_.list_directory(path);
    }
    bool do_file_exists(const std::string& path) override { return inner_.file_exists(path); }
    bool do_directory_exists(const std::string& path) override { return inner_.directory_exists(path); }
    Result<std::uint64_t> do_file_size(const std::string& path) override { return inner_.file_size(path); }
    void do_notify_file_changed(const std::string& path) override { inner_.notify_file_changed(path); }
    Result<os::HttpResult> send_http_get(const os::HttpRequest& request, const os::HttpHandlers& handlers) override {
        return inner_.http_get(request, handlers);
    }

    os::Os& inner_;
};

}  // namespace zoravin::fakes
