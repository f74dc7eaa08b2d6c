// A deterministic in-memory OS for unit tests: windows, processes, registry, files, keys and a
// clipboard that tests set up and inspect, and a virtual clock whose sleeps advance at once.
// Thread-safe, so feature code that uses several threads can run on it too.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/os.h"

namespace zoravin::os {

// Thrown by SimOs::exit_process so a test can see that the process would have ended.
struct SimExit {
    int code;
};

class SimOs final : public Os {
public:
    struct Window {
        std::string title;
        ProcessId pid = 0;
        bool minimised = false;
        bool visible = true;
        bool topmost = false;
        WindowStyle style;
        int close_requests = 0;
        bool closes_on_request = true;  // a posted close destroys it (like a well-behaved window)
    };
    struct Process {
        std::string exe_name;
        bool terminated = false;
        int exit_code = 0;
    };
    struct Spawned {
        std::string program;
        std::vector<std::string> args;
    };
    struct HttpScript {
        int status = 200;
        std::optional<std::uint64_t> content_length;
        std::string body;
        std::string error;  // non-empty: the request fails with this text ...
        // ... after reaching this stage (by default made but unsent; none: no session opened)
        std::optional<HttpStage> error_after = HttpStage::Requested;
        std::string location = {};
    };

    SimOs();

    // --- set-up and inspection (tests) -------------------------------------------------------
    WindowId add_window(Window window);
    void remove_window(WindowId id);
    std::optional<Window> window(WindowId id);
    void set_foreground_window(WindowId id);  // without the OS call being recorded
    void add_process(ProcessId pid, std::string exe_name);
    std::optional<Process> process(ProcessId pid);
    void set_current_process(ProcessId pid, std::string exe_path);
    void set_key(int virtual_key, bool down);
    std::vector<int> key_ups_sent();
    // The clipboard: raw UTF-16LE bytes of its Unicode text (nullopt: none), and how long another
    // program keeps it open from now on (virtual milliseconds).
    void set_clipboard_bytes(std::optional<std::vector<std::uint8_t>> bytes);
    void set_clipboard_text(std::u16string_view text);  // adds the terminator
    void set_clipboard_other_format_only();             // e.g. an image, no Unicode text
    void hold_clipboard_busy_for(std::uint64_t ms);
    void fail_clipboard_write(ClipboardWrite failure);
    std::optional<std::vector<std::uint8_t>> clipboard_bytes();
    int clipboard_open_count();
    bool clipboard_is_open();
    void set_registry(RegistryHive hive, std::string key, std::string value, std::string data);
    void set_env(std::string name, std::optional<std::string> value);
    void set_file(std::string path, std::string data);
    std::optional<std::string> file(const std::string& path);
    std::vector<std::string> files();                     // all file paths, sorted
    void fail_path(std::string path, std::string error);  // every file call on this path fails
    std::vector<Spawned> spawned();
    void fail_spawn(std::string error);  // empty: spawning works again
    std::vector<std::string> opened_uris();
    void fail_open_uri(std::string error);  // empty: opening works again
    std::vector<std::string> notified_files();
    void set_random_bytes(std::vector<std::uint8_t> bytes);  // consumed in order, then zeros
    void set_http(std::string url, HttpScript script);
    void advance_ms(std::uint64_t ms);
    void fail_mutex_creation(bool fail);
    bool mutex_is_held(std::string_view name);
    int mutex_handles_open();
    // Detached threads are queued, not started; a test runs them one by one (each body runs on
    // the calling thread, and an exit ends up as SimExit, which is caught and recorded here).
    std::size_t pending_threads();
    void run_pending_threads();
    std::optional<int> exit_code();          // the code of the first exit_process, if any
    std::vector<std::string> error_boxes();  // the texts of show_error_box, in order
    void fail_thread_creation(bool fail);
    // Calls of the window operations, in order ("show 3 Hide", "foreground 4", ...).
    std::vector<std::string> window_calls();

    // --- Os ----------------------------------------------------------------------------------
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
    bool key_down(int virtual_key) override;
    void send_key_up(int virtual_key) override;
    bool clipboard_has_text() override;
    Status open_clipboard(WindowId owner) override;
    void close_clipboard() override;
    std::optional<std::string> clipboard_text() override;
    ClipboardWrite write_clipboard_text(std::string_view text) override;
    Result<MutexOpen> create_named_mutex(std::string_view name) override;
    void close_mutex(MutexHandle handle) override;
    ProcessId current_process_id() override;
    Result<std::string> current_executable_path() override;
    Result<std::vector<ProcessEntry>> process_list() override;
    Status terminate_process(ProcessId pid, int exit_code) override;
    [[noreturn]] void exit_process(int code) override;
    void show_error_box(std::string_view title, std::string_view text) override;
    Status spawn_detached_thread(std::function<void()> body, std::size_t stack_bytes) override;
    Status run_thread_and_join(std::function<void()> body, std::size_t stack_bytes) override;
    std::uint64_t now_ms() override;
    void sleep_ms(std::uint64_t ms) override;
    std::optional<std::string> registry_read_string(RegistryHive hive, std::string_view key,
                                                    std::string_view value) override;
    char path_separator() const override { return separator_; }
    std::optional<std::string> env(std::string_view name) override;
    Status open_uri(const std::string& uri) override;
    Status random_bytes(std::span<std::uint8_t> out) override;

    // Windows-style paths ('\\') or POSIX ones ('/'); POSIX by default.
    void set_path_separator(char separator) { separator_ = separator; }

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

private:
    friend class SimFileWriter;
    static std::string registry_slot(RegistryHive hive, std::string_view key, std::string_view value);
    Status path_error(const std::string& path);  // call with the lock held
    std::string parent_of(const std::string& path) const;

    std::mutex mutex_;
    char separator_ = '/';
    std::uint64_t clock_ms_ = 1'000'000;
    std::map<WindowId, Window> windows_;
    WindowId next_window_ = 0x1000;
    WindowId foreground_ = 0;
    std::map<ProcessId, Process> processes_;
    ProcessId current_pid_ = 4242;
    std::string current_exe_ = "/opt/zoravin/zoravin-launcher";
    std::set<int> keys_down_;
    std::vector<int> key_ups_;
    std::optional<std::vector<std::uint8_t>> clipboard_;
    std::uint64_t clipboard_busy_until_ = 0;
    bool clipboard_open_ = false;
    int clipboard_opens_ = 0;
    std::optional<ClipboardWrite> clipboard_write_failure_;
    std::map<std::string, MutexHandle> mutex_holders_;  // name -> first handle
    std::map<MutexHandle, std::string> mutex_handles_;
    MutexHandle next_mutex_ = 1;
    bool fail_mutex_ = false;
    std::map<std::string, std::string> registry_;  // "hive|key|value" (key case-insensitive)
    std::map<std::string, std::optional<std::string>> env_;
    std::map<std::string, std::string> files_;
    std::set<std::string> directories_;
    std::map<std::string, std::string> failing_paths_;
    std::vector<Spawned> spawned_;
    std::string spawn_error_;
    std::vector<std::string> opened_uris_;
    std::string open_uri_error_;
    std::vector<std::string> notified_;
    std::deque<std::uint8_t> random_;
    std::map<std::string, HttpScript> http_;
    std::deque<std::function<void()>> threads_;
    bool fail_threads_ = false;
    std::optional<int> exit_code_;
    std::vector<std::string> error_boxes_;
    std::vector<std::string> window_calls_;
};

}  // namespace zoravin::os
