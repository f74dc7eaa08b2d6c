// The real OS on Windows, private to this folder: one implementation file per facility, the
// helpers they share declared here. Strings cross the seam as UTF-8 and become UTF-16 only here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/os.h"
#include "os/win32/handle.h"

namespace zoravin::os {

class Win32Os final : public Os {
public:
    // --- windows ---------------------------------------------------------------------------------
    std::vector<WindowId> windows_titled(std::string_view title) override;
    ProcessId window_process(WindowId window) override;
    bool is_window(WindowId window) override;
    bool is_minimised(WindowId window) override;
    bool is_visible(WindowId window) override;
    Status show_window(WindowId window, ShowCommand command) override;
    Status post_close(WindowId window) override;
    WindowId foreground_window() override;
    Status set_foreground(WindowId window) override;
    Status bring_to_top(WindowId window) override;
    Status set_z_order(WindowId window, const ZOrderChange& change) override;
    Result<WindowStyle> window_style(WindowId window) override;
    Status set_window_style(WindowId window, const WindowStyle& style) override;

    // --- keyboard and mouse ----------------------------------------------------------------------
    bool key_down(int virtual_key) override;
    void send_key_up(int virtual_key) override;

    // --- clipboard -------------------------------------------------------------------------------
    bool clipboard_has_text() override;
    Status open_clipboard(WindowId owner) override;
    void close_clipboard() override;
    std::optional<std::string> clipboard_text() override;
    ClipboardWrite write_clipboard_text(std::string_view text) override;

    // --- processes -------------------------------------------------------------------------------
    Result<MutexOpen> create_named_mutex(std::string_view name) override;
    void close_mutex(MutexHandle handle) override;
    ProcessId current_process_id() override;
    Result<std::string> current_executable_path() override;
    Result<std::vector<ProcessEntry>> process_list() override;
    Status terminate_process(ProcessId pid, int exit_code) override;
    [[noreturn]] void exit_process(int code) override;
    void show_error_box(std::string_view title, std::string_view text) override;
    std::optional<std::string> env(std::string_view name) override;
    Status random_bytes(std::span<std::uint8_t> out) override;

    // --- threads and time ------------------------------------------------------------------------
    Status spawn_detached_thread(std::function<void()> body, std::size_t stack_bytes) override;
    Status run_thread_and_join(std::function<void()> body, std::size_t stack_bytes) override;
    std::uint64_t now_ms() override;
    void sleep_ms(std::uint64_t ms) override;

    // --- registry --------------------------------------------------------------------------------
    std::optional<std::string> registry_read_string(RegistryHive hive, std::string_view key,
                                                    std::string_view value) override;

    // --- files -----------------------------------------------------------------------------------
    char path_separator() const override;

    // --- opener ----------------------------------------------------------------------------------
    Status open_uri(const std::string& uri) override;

protected:
    // The platform's side of the calls whose paths the seam checks first.
    Status do_spawn_detached(const std::string& program, const std::vector<std::string>& args) override;
    Result<std::string> do_read_file(const std::string& path, std::uint64_t max_bytes) override;
    Status do_write_file(const std::string& path, std::string_view data) override;
    Status do_replace_file(const std::string& from, const std::string& to) override;
    Status do_rename_file(const std::string& from, const std::string& to) override;
    Result<std::unique_ptr<FileWriter>> do_create_file_writer(const std::string& path) override;
    Status do_remove_file(const std::string& path) override;
    Status do_create_directories(const std::string& path) override;
    Result<std::vector<DirEntry>> do_list_directory(const std::string& path) override;
    bool do_file_exists(const std::string& path) override;
    bool do_directory_exists(const std::string& path) override;
    Result<std::uint64_t> do_file_size(const std::string& path) override;
    void do_notify_file_changed(const std::string& path) override;
    Result<HttpResult> send_http_get(const HttpRequest& request, const HttpHandlers& handlers) override;
};

namespace win32 {

// The system's description of an error code, with the code itself.
std::string describe(DWORD code);
// `what` and the description of GetLastError().
Error last_error(std::string_view what);
// A path or name that is not valid UTF-8 is refused rather than mangled into another name.
Result<std::wstring> wide_path(std::string_view path);

inline HWND to_hwnd(WindowId window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }
inline WindowId to_id(HWND hwnd) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(hwnd)); }

}  // namespace win32
}  // namespace zoravin::os
