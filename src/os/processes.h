// The OS seam's processes: this process (its id, executable, environment, exit), the process
// list, starting and ending programs, named mutexes and the system's random bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.h"

namespace zoravin::os {

using ProcessId = std::uint32_t;
// A named-mutex handle; 0 is none.
using MutexHandle = std::uint64_t;

struct ProcessEntry {
    ProcessId pid = 0;
    // The executable's file name as the system reports it (for example "TheIsle.exe").
    std::string exe_name;
};

struct MutexOpen {
    MutexHandle handle = 0;
    bool already_existed = false;  // ERROR_ALREADY_EXISTS: another holder has it
};

class Processes {
public:
    virtual ~Processes() = default;
    virtual Result<MutexOpen> create_named_mutex(std::string_view name) = 0;
    virtual void close_mutex(MutexHandle handle) = 0;
    virtual ProcessId current_process_id() = 0;
    virtual Result<std::string> current_executable_path() = 0;
    virtual Result<std::vector<ProcessEntry>> process_list() = 0;
    virtual Status terminate_process(ProcessId pid, int exit_code) = 0;
    // Starts a program without waiting for it; arguments are quoted as the platform needs. The
    // program's path and the arguments are checked like every path (files.h) first.
    Status spawn_detached(const std::string& program, const std::vector<std::string>& args);
    // Ends this process at once with the code, without clean-up.
    [[noreturn]] virtual void exit_process(int code) = 0;
    // Tells the user why the program cannot go on, where a windowed program has no console: a
    // modal error box on Windows, returning once it is closed; nothing on Linux, where the
    // message on standard error is seen.
    virtual void show_error_box(std::string_view title, std::string_view text) = 0;
    virtual std::optional<std::string> env(std::string_view name) = 0;
    virtual Status random_bytes(std::span<std::uint8_t> out) = 0;

protected:
    virtual Status do_spawn_detached(const std::string& program, const std::vector<std::string>& args) = 0;
};

}  // namespace zoravin::os
