// The OS seam's threads and its monotonic clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "os/result.h"

namespace zoravin::os {

class Threads {
public:
    virtual ~Threads() = default;
    virtual Status spawn_detached_thread(std::function<void()> body, std::size_t stack_bytes = 0) = 0;
    virtual Status run_thread_and_join(std::function<void()> body, std::size_t stack_bytes) = 0;
    virtual std::uint64_t now_ms() = 0;  // monotonic
    virtual void sleep_ms(std::uint64_t ms) = 0;
};

}  // namespace zoravin::os
