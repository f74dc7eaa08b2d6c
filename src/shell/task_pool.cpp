/*
 * Runs queued closures on worker threads, taking them in the order they were queued. spawn() adds
 * one under the mutex and wakes a worker. The destructor sets the stop flag and empties the queue
 * under that mutex, then joins the threads.
 */
#include "shell/task_pool.h"

#include <utility>

namespace zoravin::shell {

TaskPool::TaskPool(std::size_t threads) {
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { worker(); });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void TaskPool::spawn(std::function<void()> work) {
    if (!work) return;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void TaskPool::worker() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs with the mutex released, so a closure can itself call spawn().
        work();
    }
}

}  // namespace zoravin::shell
