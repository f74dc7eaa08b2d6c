// Test doubles of the web-view shell: an application, windows and page invocations that record
// what feature code does with them. Posted main-thread work and spawned tasks wait until a test
// runs them (or run inline when asked), so tests decide the interleaving.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace zoravin::fakes {

class FakeWindow : public shell::Window {
public:
    explicit FakeWindow(std::string label, os::WindowId native = 0);

    // --- set-up and inspection ---------------------------------------------------------------
    // Operations in order, e.g. "show", "set_size_logical 1342x704", "center".
    std::vector<std::string> calls() const;
    void clear_calls();
    void set_monitor(std::optional<shell::Monitor> monitor);
    void set_primary_monitor(std::optional<shell::Monitor> monitor);
    void set_visible(bool visible);
    void set_minimised(bool minimised);
    void set_scale(double scale);
    // Every operation named here (e.g. "set_default_icon", "center") fails with `error`.
    void fail(const std::string& operation, const std::string& error = "fake failure");
    bool destroyed() const;
    bool visible() const;
    bool minimised() const;
    std::optional<std::pair<double, double>> logical_size() const;
    shell::Rect outer_rect() const;
    bool always_on_top() const;
    bool ignores_cursor() const;

    // --- Window ------------------------------------------------------------------------------
    std::string label() const override;
    os::WindowId native_handle() override;
    Status show() override;
    Status hide() override;
    Status minimise() override;
    Status unminimise() override;
    Status set_focus() override;
    Status destroy() override;
    Result<bool> is_visible() override;
    Result<bool> is_minimised() override;
    Status set_position_physical(std::int32_t x, std::int32_t y) override;
    Status set_size_physical(std::uint32_t width, std::uint32_t height) override;
    Status set_size_logical(double width, double height) override;
    Result<shell::Rect> outer_rect_physical() override;
    Result<double> scale_factor() override;
    Status center() override;
    Status set_default_icon() override;
    Status set_always_on_top(bool on) override;
    Status set_ignore_cursor_events(bool ignore) override;
    Status set_background_color(shell::Color color) override;
    Status set_webview_background_color(shell::Color color) override;
    std::optional<shell::Monitor> current_monitor() override;
    std::optional<shell::Monitor> primary_monitor() override;

private:
    Status record(const std::string& operation, const std::string& detail = "");

    mutable std::mutex mutex_;
    std::string label_;
    os::WindowId native_;
    std::vector<std::string> calls_;
    std::map<std::string, std::string> failures_;
    std::optional<shell::Monitor> monitor_;
    std::optional<shell::Monitor> primary_;
    bool visible_ = true;
    bool minimised_ = false;
    bool destroyed_ = false;
    bool always_on_top_ = false;
    bool ignores_cursor_ = false;
    double scale_ = 1.0;
    std::optional<std::pair<double, double>> logical_size_;
    shell::Rect rect_{0, 0, 1440, 840};
};

// What a page would receive for one invocation; shared so it outlives the invocation.
class InvocationAnswer {
public:
    bool answered() const;
    int answer_count() const;  // more than 1 is a bug in the code under test
    std::optional<shell::Json> resolved() const;
    std::optional<std::string> rejected() const;

    void record_resolve(shell::Json value);
    void record_reject(std::string message);

private:
    mutable std::mutex mutex_;
    int count_ = 0;
    std::optional<shell::Json> resolved_;
    std::optional<std::string> rejected_;
};

class FakeInvocation : public shell::Invocation {
public:
    FakeInvocation(std::string command, std::string raw_args = "{}", std::string window_label = "main",
                   std::string origin = "zoravin://localhost");
    // The invocation as the shell hands it to the router, and its answer.
    static std::pair<std::unique_ptr<shell::Invocation>, std::shared_ptr<InvocationAnswer>> make(
        std::string command, std::string raw_args = "{}", std::string window_label = "main");

    std::shared_ptr<InvocationAnswer> answer() const { return answer_; }

    const std::string& command() const override { return command_; }
    const std::string& window_label() const override { return window_label_; }
    const std::string& origin() const override { return origin_; }
    const std::string& raw_args() const override { return raw_args_; }
    void resolve(shell::Json value) override;
    void reject(std::string message) override;

private:
    std::string command_, raw_args_, window_label_, origin_;
    std::shared_ptr<InvocationAnswer> answer_ = std::make_shared<InvocationAnswer>();
};

class FakeApp : public shell::App {
public:
    struct Emitted {
        std::string event;
        shell::Json payload;
    };

    // --- set-up and inspection ---------------------------------------------------------------
    std::shared_ptr<FakeWindow> add_window(std::string label, os::WindowId native = 0);
    std::shared_ptr<FakeWindow> window(const std::string& label) const;
    void fail_create_window(std::string error);  // empty: creating works again
    std::vector<shell::WindowConfig> created_windows() const;
    std::vector<Emitted> emitted() const;
    std::vector<Emitted> emitted(const std::string& event) const;
    std::vector<int> exit_requests() const;
    // Posted main-thread work runs only here (also work posted while running); returns how many.
    std::size_t pending_posted() const;
    std::size_t run_posted();
    // Spawned tasks (both pools) wait for run_tasks() unless inline mode is on; blocking work
    // spawned by a task that run_tasks() runs is run at once, as a real pool would.
    void set_run_tasks_inline(bool on);
    std::size_t pending_tasks() const;
    std::size_t run_tasks();
    std::size_t blocking_tasks_spawned() const;
    void set_on_main_thread(bool on);
    void set_app_data_dir(std::string dir);

    // --- App ---------------------------------------------------------------------------------
    std::shared_ptr<shell::Window> get_window(std::string_view label) override;
    Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowConfig& config) override;
    void emit_all(std::string_view event, const shell::Json& payload) override;
    void post_to_main(std::function<void()> work) override;
    bool on_main_thread() const override;
    void spawn_task(std::function<void()> work) override;
    void spawn_blocking(std::function<void()> work) override;
    void request_exit(int code) override;
    std::string app_data_dir() override;

private:
    static std::size_t drain(std::mutex& mutex, std::deque<std::function<void()>>& queue);

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
    std::string create_error_;
    std::vector<shell::WindowConfig> created_;
    std::vector<Emitted> emitted_;
    std::vector<int> exit_requests_;
    mutable std::mutex posted_mutex_;
    std::deque<std::function<void()>> posted_;
    mutable std::mutex tasks_mutex_;
    std::deque<std::function<void()>> tasks_;
    bool tasks_inline_ = false;
    std::size_t blocking_spawned_ = 0;
    bool on_main_thread_ = true;
    std::string app_data_dir_ = "/home/player/.local/share/ZoravinLauncher";
};

// The secret a window's bridge script holds (from Bridge::page_scripts); its page's messages are
// "<secret> <JSON>".
std::string bridge_secret_in(std::string_view scripts);

}  // namespace zoravin::fakes
