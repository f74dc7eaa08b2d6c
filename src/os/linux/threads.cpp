// Threads and time on Linux: pthreads with a chosen stack size, the monotonic clock.
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include "os/linux/linux_os.h"

namespace zoravin::os {

namespace {

struct ThreadStart {
    std::function<void()> body;
};

void* thread_main(void* arg) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    start->body();
    return nullptr;
}

}  // namespace

Result<pthread_t> start_thread(std::function<void()> body, std::size_t stack_bytes, bool detached) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return make_error("cannot prepare a thread");
    if (stack_bytes > 0) {
        const std::size_t size = std::max<std::size_t>(stack_bytes, PTHREAD_STACK_MIN);
        if (const int err = pthread_attr_setstacksize(&attr, size); err != 0) {
            pthread_attr_destroy(&attr);
            return sys_error("cannot set the thread's stack size", "", err);
        }
    }
    if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* start = new ThreadStart{std::move(body)};
    pthread_t thread{};
    const int err = pthread_create(&thread, &attr, thread_main, start);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        delete start;
        return sys_error("cannot start a thread", "", err);
    }
    return thread;
}

Status LinuxOs::spawn_detached_thread(std::function<void()> body, std::size_t stack_bytes) {
    auto thread = start_thread(std::move(body), stack_bytes, true);
    if (!thread) return make_error(thread.error());
    return {};
}

Status LinuxOs::run_thread_and_join(std::function<void()> body, std::size_t stack_bytes) {
    auto thread = start_thread(std::move(body), stack_bytes, false);
    if (!thread) return make_error(thread.error());
    if (const int err = pthread_join(*thread, nullptr); err != 0) return sys_error("cannot join a thread", "", err);
    return {};
}

std::uint64_t LinuxOs::now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000;
}

void LinuxOs::sleep_ms(std::uint64_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1'000'000)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace zoravin::os
