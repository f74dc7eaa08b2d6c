#include "support/fake_shell.h"

#include <sstream>

namespace zoravin::fakes {

namespace {
std::string format_number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
}  // namespace

// --- FakeWindow ------------------------------------------------------------------------------

FakeWindow::FakeWindow(std::string label, os::WindowId native) : label_(std::move(label)), native_(native) {}

std::vector<std::string> FakeWindow::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}
void FakeWindow::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}
void FakeWindow::set_monitor(std::optional<shell::Monitor> monitor) {
    std::lock_guard lock(mutex_);
    monitor_ = monitor;
}
void FakeWindow::set_primary_monitor(std::optional<shell::Monitor> monitor) {
    std::lock_guard lock(mutex_);
    primary_ = monitor;
}
void FakeWindow::set_visible(bool visible) {
    std::lock_guard lock(mutex_);
    visible_ = visible;
}
void FakeWindow::set_minimised(bool minimised) {
    std::lock_guard lock(mutex_);
    minimised_ = minimised;
}
void FakeWindow::set_scale(double scale) {
    std::lock_guard lock(mutex_);
    scale_ = scale;
}
void FakeWindow::fail(const std::string& operation, const std::string& error) {
    std::lock_guard lock(mutex_);
    failures_[operation] = error;
}
bool FakeWindow::destroyed() const {
    std::lock_guard lock(mutex_);
    return destroyed_;
}
bool FakeWindow::visible() const {
    std::lock_guard lock(mutex_);
    return visible_;
}
bool FakeWindow::minimised() const {
    std::lock_guard lock(mutex_);
    return minimised_;
}
std::optional<std::pair<double, double>> FakeWindow::logical_size() const {
    std::lock_guard lock(mutex_);
    return logical_size_;
}
shell::Rect FakeWindow::outer_rect() const {
    std::lock_guard lock(mutex_);
    return rect_;
}
bool FakeWindow::always_on_top() const {
    std::lock_guard lock(mutex_);
    return always_on_top_;
}
bool FakeWindow::ignores_cursor() const {
    std::lock_guard lock(mutex_);
    return ignores_cursor_;
}

// Records the call; answers the configured failure for it, if any. Call with the lock held.
Status FakeWindow::record(const std::string& operation, const std::string& detail) {
    calls_.push_back(detail.empty() ? operation : operation + " " + detail);
    if (destroyed_ && operation != "destroy") return make_error("window is destroyed");
    if (auto it = failures_.find(operation); it != failures_.end()) return make_error(it->second);
    return {};
}

std::string FakeWindow::label() const { return label_; }
os::WindowId FakeWindow::native_handle() { return native_; }

Status FakeWindow::show() {
    std::lock_guard lock(mutex_);
    auto status = record("show");
    if (status) visible_ = true;
    return status;
}
Status FakeWindow::hide() {
    std::lock_guard lock(mutex_);
    auto status = record("hide");
    if (status) visible_ = false;
    return status;
}
Status FakeWindow::minimise() {
    std::lock_guard lock(mutex_);
    auto status = record("minimise");
    if (status) minimised_ = true;
    return status;
}
Status FakeWindow::unminimise() {
    std::lock_guard lock(mutex_);
    auto status = record("unminimise");
    if (status) minimised_ = false;
    return status;
}
Status FakeWindow::set_focus() {
    std::lock_guard lock(mutex_);
    return record("set_focus");
}
Status FakeWindow::destroy() {
    std::lock_guard lock(mutex_);
    auto status = record("destroy");
    if (status) {
        destroyed_ = true;
        visible_ = false;
    }
    return status;
}
Result<bool> FakeWindow::is_visible() {
    std::lock_guard lock(mutex_);
    if (auto it = failures_.find("is_visible"); it != failures_.end()) return make_error(it->second);
    return visible_;
}
Result<bool> FakeWindow::is_minimised() {
    std::lock_guard lock(mutex_);
    if (auto it = failures_.find("is_minimised"); it != failures_.end()) return make_error(it->second);
    return minimised_;
}
Status FakeWindow::set_position_physical(std::int32_t x, std::int32_t y) {
    std::lock_guard lock(mutex_);
    auto status = record("set_position_physical", std::to_string(x) + "," + std::to_string(y));
    if (status) {
        rect_.x = x;
        rect_.y = y;
    }
    return status;
}
Status FakeWindow::set_size_physical(std::uint32_t width, std::uint32_t height) {
    std::lock_guard lock(mutex_);
    auto status = record("set_size_physical", std::to_string(width) + "x" + std::to_string(height));
    if (status) {
        rect_.width = width;
        rect_.height = height;
    }
    return status;
}
Status FakeWindow::set_size_logical(double width, double height) {
    std::lock_guard lock(mutex_);
    auto status = record("set_size_logical", format_number(width) + "x" + format_number(height));
    if (status) logical_size_ = std::pair{width, height};
    return status;
}
Result<shell::Rect> FakeWindow::outer_rect_physical() {
    std::lock_guard lock(mutex_);
    if (auto it = failures_.find("outer_rect_physical"); it != failures_.end()) return make_error(it->second);
    return rect_;
}
Result<double> FakeWindow::scale_factor() {
    std::lock_guard lock(mutex_);
    if (auto it = failures_.find("scale_factor"); it != failures_.end()) return make_error(it->second);
    return monitor_ ? monitor_->scale : scale_;
}
Status FakeWindow::center() {
    std::lock_guard lock(mutex_);
    return record("center");
}
Status FakeWindow::set_default_icon() {
    std::lock_guard lock(mutex_);
    return record("set_default_icon");
}
Status FakeWindow::set_always_on_top(bool on) {
    std::lock_guard lock(mutex_);
    auto status = record("set_always_on_top", on ? "true" : "false");
    if (status) always_on_top_ = on;
    return status;
}
Status FakeWindow::set_ignore_cursor_events(bool ignore) {
    std::lock_guard lock(mutex_);
    auto status = record("set_ignore_cursor_events", ignore ? "true" : "false");
    if (status) ignores_cursor_ = ignore;
    return status;
}
Status FakeWindow::set_background_color(shell::Color color) {
    std::lock_guard lock(mutex_);
    return record("set_background_color", std::to_string(color.r) + "," + std::to_string(color.g) + "," +
                                              std::to_string(color.b) + "," + std::to_string(color.a));
}
Status FakeWindow::set_webview_background_color(shell::Color color) {
    std::lock_guard lock(mutex_);
    return record("set_webview_background_color", std::to_string(color.r) + "," + std::to_string(color.g) + "," +
                                                      std::to_string(color.b) + "," + std::to_string(color.a));
}
std::optional<shell::Monitor> FakeWindow::current_monitor() {
    std::lock_guard lock(mutex_);
    calls_.push_back("current_monitor");
    return monitor_;
}
std::optional<shell::Monitor> FakeWindow::primary_monitor() {
    std::lock_guard lock(mutex_);
    calls_.push_back("primary_monitor");
    return primary_ ? primary_ : monitor_;
}

// --- InvocationAnswer ------------------------------------------------------------------------

bool InvocationAnswer::answered() const {
    std::lock_guard lock(mutex_);
    return count_ > 0;
}
int InvocationAnswer::answer_count() const {
    std::lock_guard lock(mutex_);
    return count_;
}
std::optional<shell::Json> InvocationAnswer::resolved() const {
    std::lock_guard lock(mutex_);
    return resolved_;
}
std::optional<std::string> InvocationAnswer::rejected() const {
    std::lock_guard lock(mutex_);
    return rejected_;
}
void InvocationAnswer::record_resolve(shell::Json value) {
    std::lock_guard lock(mutex_);
    ++count_;
    resolved_ = std::move(value);
}
void InvocationAnswer::record_reject(std::string message) {
    std::lock_guard lock(mutex_);
    ++count_;
    rejected_ = std::move(message);
}

// --- FakeInvocation --------------------------------------------------------------------------

FakeInvocation::FakeInvocation(std::string command, std::string raw_args, std::string window_label, std::string origin)
    : command_(std::move(command)), raw_args_(std::move(raw_args)), window_label_(std::move(window_label)),
      origin_(std::move(origin)) {}

std::pair<std::unique_ptr<shell::Invocation>, std::shared_ptr<InvocationAnswer>> FakeInvocation::make(
    std::string command, std::string raw_args, std::string window_label) {
    auto invocation =
        std::make_unique<FakeInvocation>(std::move(command), std::move(raw_args), std::move(window_label));
    auto answer = invocation->answer();
    return {std::move(invocation), std::move(answer)};
}

void FakeInvocation::resolve(shell::Json value) { answer_->record_resolve(std::move(value)); }
void FakeInvocation::reject(std::string message) { answer_->record_reject(std::move(message)); }

// --- FakeApp ---------------------------------------------------------------------------------

std::shared_ptr<FakeWindow> FakeApp::add_window(std::string label, os::WindowId native) {
    auto window = std::make_shared<FakeWindow>(label, native);
    std::lock_guard lock(mutex_);
    windows_[std::move(label)] = window;
    return window;
}
std::shared_ptr<FakeWindow> FakeApp::window(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}
void FakeApp::fail_create_window(std::string error) {
    std::lock_guard lock(mutex_);
    create_error_ = std::move(error);
}
std::vector<shell::WindowConfig> FakeApp::created_windows() const {
    std::lock_guard lock(mutex_);
    return created_;
}
std::vector<FakeApp::Emitted> FakeApp::emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
}
std::vector<FakeApp::Emitted> FakeApp::emitted(const std::string& event) const {
    std::lock_guard lock(mutex_);
    std::vector<Emitted> out;
    for (const auto& e : emitted_)
        if (e.event == event) out.push_back(e);
    return out;
}
std::vector<int> FakeApp::exit_requests() const {
    std::lock_guard lock(mutex_);
    return exit_requests_;
}
std::size_t FakeApp::pending_posted() const {
    std::lock_guard lock(posted_mutex_);
    return posted_.size();
}
std::size_t FakeApp::drain(std::mutex& mutex, std::deque<std::function<void()>>& queue) {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex);
            if (queue.empty()) return ran;
            work = std::move(queue.front());
            queue.pop_front();
        }
        work();  // without the lock: work may queue more work
        ++ran;
    }
}
std::size_t FakeApp::run_posted() { return drain(posted_mutex_, posted_); }
void FakeApp::set_run_tasks_inline(bool on) {
    std::lock_guard lock(tasks_mutex_);
    tasks_inline_ = on;
}
std::size_t FakeApp::pending_tasks() const {
    std::lock_guard lock(tasks_mutex_);
    return tasks_.size();
}
namespace {
// Set while run_tasks() runs a task on this thread.
thread_local bool running_task = false;
}  // namespace

std::size_t FakeApp::run_tasks() {
    const bool outer = running_task;
    running_task = true;
    const std::size_t ran = drain(tasks_mutex_, tasks_);
    running_task = outer;
    return ran;
}
std::size_t FakeApp::blocking_tasks_spawned() const {
    std::lock_guard lock(tasks_mutex_);
    return blocking_spawned_;
}
void FakeApp::set_on_main_thread(bool on) {
    std::lock_guard lock(mutex_);
    on_main_thread_ = on;
}
void FakeApp::set_app_data_dir(std::string dir) {
    std::lock_guard lock(mutex_);
    app_data_dir_ = std::move(dir);
}

std::shared_ptr<shell::Window> FakeApp::get_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end() || it->second->destroyed()) return nullptr;
    return it->second;
}
Result<std::shared_ptr<shell::Window>> FakeApp::create_window(const shell::WindowConfig& config) {
    std::shared_ptr<FakeWindow> window;
    {
        std::lock_guard lock(mutex_);
        created_.push_back(config);
        if (!create_error_.empty()) return make_error(create_error_);
        window = std::make_shared<FakeWindow>(config.label);
        window->set_visible(config.visible);
        windows_[config.label] = window;
    }
    return std::shared_ptr<shell::Window>(window);
}
void FakeApp::emit_all(std::string_view event, const shell::Json& payload) {
    std::lock_guard lock(mutex_);
    emitted_.push_back({std::string(event), payload});
}
void FakeApp::post_to_main(std::function<void()> work) {
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(work));
}
bool FakeApp::on_main_thread() const {
    std::lock_guard lock(mutex_);
    return on_main_thread_;
}
void FakeApp::spawn_task(std::function<void()> work) {
    {
        std::lock_guard lock(tasks_mutex_);
        if (!tasks_inline_) {
            tasks_.push_back(std::move(work));
            return;
        }
    }
    work();
}
void FakeApp::spawn_blocking(std::function<void()> work) {
    {
        std::lock_guard lock(tasks_mutex_);
        ++blocking_spawned_;
        // A task that waits for its blocking work would otherwise wait for itself.
        if (!tasks_inline_ && !running_task) {
            tasks_.push_back(std::move(work));
            return;
        }
    }
    work();
}
void FakeApp::request_exit(int code) {
    std::lock_guard lock(mutex_);
    exit_requests_.push_back(code);
}
std::string FakeApp::app_data_dir() {
    std::lock_guard lock(mutex_);
    return app_data_dir_;
}

std::string bridge_secret_in(std::string_view scripts) {
    constexpr std::string_view START = "const secret = \"";
    const auto at = scripts.find(START);
    if (at == std::string_view::npos) return {};
    const auto from = at + START.size();
    return std::string(scripts.substr(from, scripts.find('"', from) - from));
}

}  // namespace zoravin::fakes
