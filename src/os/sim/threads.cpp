// Threads and time on the simulated OS: detached threads wait in a queue the tests run, and
// sleeping advances the virtual clock at once.
#include "os/sim/sim_os.h"

namespace zoravin::os {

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

}  // namespace zoravin::os
