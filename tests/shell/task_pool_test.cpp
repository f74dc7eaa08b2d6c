#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

#include "shell/task_pool.h"

namespace zoravin::shell {
namespace {

TEST(TaskPool, RunsEveryQueuedClosure) {
    std::atomic<int> count{0};
    std::latch all(100);
    TaskPool pool(4);
    for (int i = 0; i < 100; ++i)
        pool.spawn([&] {
            ++count;
            all.count_down();
        });
    all.wait();
    EXPECT_EQ(count.load(), 100);
}

TEST(TaskPool, SpawningNeverWaitsForBusyWorkers) {
    TaskPool pool(1);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::latch started(1);
    pool.spawn([&] {
        started.count_down();
        released.wait();
    });
    started.wait();
    // The only worker is busy; queuing still returns at once.
    std::promise<void> ran;
    pool.spawn([&] { ran.set_value(); });
    release.set_value();
    ran.get_future().wait();
}

}  // namespace
}  // namespace zoravin::shell
