// The operating-system seam. Feature code calls only this interface; `sim` (tests), `linux` and
// `win32` implement it. Every call answers with a value or an error and never throws.
// Strings are UTF-8 throughout; the win32 implementation converts at its edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.h"

namespace zoravin::os {

// A top-level native window (HWND on Windows, the X11 window id on Linux); 0 is none.
using WindowId = std::uint64_t;
using ProcessId = std::uint32_t;
// A named-mutex handle; 0 is none.
using MutexHandle = std::uint64_t;

enum class ShowCommand { Hide, Show, Restore, Minimise };

// The extended window styles the overlay maintains (WS_EX_* on Windows). On Linux
// `mouse_transparent` is an empty input shape, `tool_window` keeps the window off the taskbar
// and `no_activate` refuses the focus; the other two have no effect there.
struct WindowStyle {
    bool mouse_transparent = false;  // WS_EX_TRANSPARENT
    bool tool_window = false;        // WS_EX_TOOLWINDOW
    bool app_window = false;         // WS_EX_APPWINDOW
    bool layered = false;            // WS_EX_LAYERED
    bool no_activate = false;        // WS_EX_NOACTIVATE
    bool operator==(const WindowStyle&) const = default;
};

// One SetWindowPos call that changes only the z-order band (no move, no size).
struct ZOrderChange {
    bool topmost = true;          // HWND_TOPMOST, or HWND_NOTOPMOST when false
    bool activate = false;        // without SWP_NOACTIVATE
    bool frame_changed = false;   // SWP_FRAMECHANGED
    bool show = false;            // SWP_SHOWWINDOW
};

enum class RegistryHive { CurrentUser, LocalMachine };

struct ProcessEntry {
    ProcessId pid = 0;
    // The executable's file name as the system reports it (for example "TheIsle.exe").
    std::string exe_name;
};

struct MutexOpen {
    MutexHandle handle = 0;
    bool already_existed = false;  // ERROR_ALREADY_EXISTS: another holder has it
};

struct DirEntry {
    std::string name;  // file name only
    bool is_directory = false;
};

enum class ClipboardWrite { Ok, AllocFailed, LockFailed, EmptyFailed, SetFailed };

// A file being written piece by piece (the update download).
class FileWriter {
public:
    virtual ~FileWriter() = default;
    virtual Status write(std::span<const std::uint8_t> bytes) = 0;
    // Flush to the disk itself (FlushFileBuffers / fsync).
    virtual Status flush_to_disk() = 0;
    virtual Status close() = 0;
};

struct HttpTimeouts {
    int resolve_ms = 0;
    int connect_ms = 0;
    int send_ms = 0;
    int receive_ms = 0;  // longest silence while waiting for headers or body bytes
};

struct HttpRequest {
    std::string url;  // https://host[:port]/path?query
    std::vector<std::pair<std::string, std::string>> headers;
    HttpTimeouts timeouts;
    // Extra trusted CA bundle (PEM) for tests against a local TLS server; empty in releases.
    std::string extra_ca_file;
};

struct HttpResponseHead {
    int status = 0;
    std::optional<std::uint64_t> content_length;
    std::string location = {};  // a redirect's target as sent (redirects are never followed here)
};

// How far a request has got: it went out, then the response arrived (its status may still be
// unreadable). A failed request has reached the last stage reported.
enum class HttpStage { Sent, Answered };

// Streaming callbacks; returning false stops the transfer (http_get then fails with `aborted`).
struct HttpHandlers {
    std::function<bool(const HttpResponseHead&)> on_head;
    std::function<bool(std::span<const std::uint8_t>)> on_data;
    std::function<void(HttpStage)> on_stage = {};
};

struct HttpResult {
    HttpResponseHead head;
    bool aborted = false;  // a handler asked to stop
};

class Os {
public:
    virtual ~Os() = default;

    // --- windows -----------------------------------------------------------------------------
    virtual WindowId find_window_by_title(std::string_view title) = 0;
    virtual ProcessId window_process(WindowId window) = 0;  // 0 when unknown
    virtual bool is_window(WindowId window) = 0;
    virtual bool is_minimised(WindowId window) = 0;
    virtual bool is_visible(WindowId window) = 0;
    virtual Status show_window(WindowId window, ShowCommand command) = 0;
    virtual Status post_close(WindowId window) = 0;  // WM_CLOSE
    virtual WindowId foreground_window() = 0;
    virtual Status set_foreground(WindowId window) = 0;
    virtual Status bring_to_top(WindowId window) = 0;
    virtual Status set_z_order(WindowId window, const ZOrderChange& change) = 0;
    virtual Result<WindowStyle> window_style(WindowId window) = 0;
    virtual Status set_window_style(WindowId window, const WindowStyle& style) = 0;

    // --- keyboard and mouse ------------------------------------------------------------------
    // Whether the key or button with this Windows virtual-key code is down now.
    virtual bool key_down(int virtual_key) = 0;
    // A synthetic key-up of this virtual-key code (keybd_event with KEYEVENTF_KEYUP).
    virtual void send_key_up(int virtual_key) = 0;

    // --- clipboard ---------------------------------------------------------------------------
    virtual bool clipboard_has_text() = 0;  // offers Unicode text
    virtual Status open_clipboard(WindowId owner) = 0;
    virtual void close_clipboard() = 0;
    // The raw bytes of the open clipboard's Unicode-text data (UTF-16LE, as stored);
    // nullopt when there is no data handle or it cannot be locked.
    virtual std::optional<std::vector<std::uint8_t>> clipboard_text_bytes() = 0;
    // Puts UTF-16 units (the terminator included) on the open clipboard. The data is prepared
    // before the clipboard is emptied, so a failure before the empty step leaves it untouched.
    virtual ClipboardWrite write_clipboard_text(const std::u16string& units_with_terminator) = 0;

    // --- processes ---------------------------------------------------------------------------
    virtual Result<MutexOpen> create_named_mutex(std::string_view name) = 0;
    virtual void close_mutex(MutexHandle handle) = 0;
    virtual ProcessId current_process_id() = 0;
    virtual Result<std::string> current_executable_path() = 0;
    virtual Result<std::vector<ProcessEntry>> process_list() = 0;
    virtual Status terminate_process(ProcessId pid, int exit_code) = 0;
    // Starts a program without waiting for it; arguments are quoted as the platform needs.
    virtual Status spawn_detached(const std::string& program, const std::vector<std::string>& args) = 0;
    // Ends this process at once with the code, without clean-up.
    [[noreturn]] virtual void exit_process(int code) = 0;

    // --- threads and time --------------------------------------------------------------------
    virtual Status spawn_detached_thread(std::function<void()> body, std::size_t stack_bytes = 0) = 0;
    virtual Status run_thread_and_join(std::function<void()> body, std::size_t stack_bytes) = 0;
    virtual std::uint64_t now_ms() = 0;  // monotonic
    virtual void sleep_ms(std::uint64_t ms) = 0;

    // --- registry ----------------------------------------------------------------------------
    virtual std::optional<std::string> registry_read_string(RegistryHive hive, std::string_view key,
                                                            std::string_view value) = 0;

    // --- files -------------------------------------------------------------------------------
    virtual Result<std::string> read_file(const std::string& path, std::uint64_t max_bytes) = 0;
    virtual Status write_file(const std::string& path, std::string_view data) = 0;
    // Moves `from` over `to`, replacing it atomically when it exists.
    virtual Status replace_file(const std::string& from, const std::string& to) = 0;
    // Renames `from` to `to`; fails when `to` exists.
    virtual Status rename_file(const std::string& from, const std::string& to) = 0;
    virtual Result<std::unique_ptr<FileWriter>> create_file_writer(const std::string& path) = 0;
    virtual Status remove_file(const std::string& path) = 0;
    virtual Status create_directories(const std::string& path) = 0;
    virtual Result<std::vector<DirEntry>> list_directory(const std::string& path) = 0;
    virtual bool file_exists(const std::string& path) = 0;
    virtual bool directory_exists(const std::string& path) = 0;
    virtual Result<std::uint64_t> file_size(const std::string& path) = 0;
    // The platform's path separator ('\\' on Windows, '/' elsewhere).
    virtual char path_separator() const = 0;

    // --- environment and shell ---------------------------------------------------------------
    virtual std::optional<std::string> env(std::string_view name) = 0;
    // Opens a URI with the system's registered handler; fails when no handler takes it.
    virtual Status open_uri(const std::string& uri) = 0;
    // Tells the desktop shell that a file changed (SHChangeNotify); best effort.
    virtual void notify_file_changed(const std::string& path) = 0;
    virtual Status random_bytes(std::span<std::uint8_t> out) = 0;

    // --- network -----------------------------------------------------------------------------
    virtual Result<HttpResult> http_get(const HttpRequest& request, const HttpHandlers& handlers) = 0;
};

// Joins path pieces with the OS's separator (no separator is doubled).
std::string join_path(const Os& os, std::string_view base, std::string_view leaf);

// The real OS of the platform this binary was built for (linux or win32).
Os& real_os();

}  // namespace zoravin::os
