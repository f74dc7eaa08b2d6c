// Windows on the simulated OS: a table the tests fill, and a record of the calls made.
#include "os/sim/sim_os.h"

namespace zoravin::os {

namespace {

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

std::vector<WindowId> SimOs::windows_titled(std::string_view title) {
    std::lock_guard guard(mutex_);
    std::vector<WindowId> found;
    for (const auto& [id, w] : windows_)
        if (w.title == title) found.push_back(id);
    return found;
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
        case ShowCommand::Restore:
            it->second.minimised = false;
            it->second.visible = true;
            break;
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
    window_calls_.push_back(std::string("zorder ") + std::to_string(window) +
                            (change.topmost ? " topmost" : " notopmost") + (change.frame_changed ? " frame" : "") +
                            (change.show ? " show" : ""));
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

}  // namespace zoravin::os
