// A fixed set of worker threads taking closures from one queue. The shell keeps two: the task
// pool for command tasks and the blocking pool for slow work, so slow work never starves tasks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zoravin::shell {

class TaskPool {
public:
    explicit TaskPool(std::size_t threads);
    ~TaskPool();  // finishes the running closures; queued ones are dropped
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues the closure; never blocks on the workers.
    void spawn(std::function<void()> work);

private:
    void worker();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace zoravin::shell
