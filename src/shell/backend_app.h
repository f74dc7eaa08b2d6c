// What every web-view backend's application shares: its windows by label (added and removed on
// the main thread, looked up from any thread), events sent to every page, and the queue of work
// posted to the main thread. A backend supplies its window type (with `run_script`) and the way
// its event loop is woken for posted work.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "shell/page_scripts.h"
#include "shell/shell.h"

namespace zoravin::shell {

template <class W>
class BackendApp : public App {
public:
    // Also called from the overlay's threads and the task pools.
    std::shared_ptr<Window> get_window(std::string_view label) override { return find(label); }
    void emit_all(std::string_view event, const Json& payload) override {
        const std::string script =
            dispatch_event_script(event, payload.dump(-1, ' ', true, Json::error_handler_t::replace));
        auto deliver = [this, script] {
            for (auto& window : windows()) window->run_script(script);
        };
        if (on_main_thread()) deliver();
        else post_to_main(std::move(deliver));
    }
    void post_to_main(std::function<void()> work) override {
        if (!work) return;
        {
            std::lock_guard guard(posted_mutex_);
            posted_.push_back(std::move(work));
        }
        wake_main_loop();
    }
    bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

protected:
    BackendApp() : main_thread_(std::this_thread::get_id()) {}

    // Makes the main thread's loop call run_posted once, soon; callable from any thread.
    virtual void wake_main_loop() = 0;
    // One posted work per wake, in the order posted.
    void run_posted() {
        std::function<void()> work;
        {
            std::lock_guard guard(posted_mutex_);
            if (posted_.empty()) return;
            work = std::move(posted_.front());
            posted_.pop_front();
        }
        work();
    }

    std::shared_ptr<W> find(std::string_view label) const {
        std::lock_guard guard(windows_mutex_);
        auto it = windows_.find(std::string(label));
        return it == windows_.end() ? nullptr : it->second;
    }
    std::vector<std::shared_ptr<W>> windows() const {
        std::lock_guard guard(windows_mutex_);
        std::vector<std::shared_ptr<W>> all;
        for (const auto& [label, window] : windows_) all.push_back(window);
        return all;
    }
    void add(const std::string& label, std::shared_ptr<W> window) {
        std::lock_guard guard(windows_mutex_);
        windows_[label] = std::move(window);
    }
    // Answers whether it was the last window.
    bool remove(const std::string& label) {
        std::lock_guard guard(windows_mutex_);
        windows_.erase(label);
        return windows_.empty();
    }

private:
    std::thread::id main_thread_;
    mutable std::mutex windows_mutex_;
    std::map<std::string, std::shared_ptr<W>> windows_;
    std::mutex posted_mutex_;
    std::deque<std::function<void()>> posted_;
};

}  // namespace zoravin::shell
