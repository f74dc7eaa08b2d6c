// Processes on Win32: Toolhelp snapshots, CreateProcess with a quoted command line, named
// mutexes, the environment and BCrypt's random bytes.
#include "os/win32/win32_os.h"

// clang-format off: these need windows.h first
#include <bcrypt.h>
#include <tlhelp32.h>
// clang-format on

#include <algorithm>

#include "os/win32/command_line.h"
#include "os/win32/text.h"

namespace zoravin::os {

using win32::from_wide;
using win32::last_error;
using win32::wide_path;

namespace {

using win32::Handle;

HANDLE to_handle(MutexHandle handle) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle)); }

}  // namespace

Result<MutexOpen> Win32Os::create_named_mutex(std::string_view name) {
    auto wide = wide_path(name);
    if (!wide) return make_error(wide.error());
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide->c_str());
    const DWORD code = GetLastError();
    if (!mutex) {
        SetLastError(code);
        return last_error("CreateMutex failed");
    }
    return MutexOpen{static_cast<MutexHandle>(reinterpret_cast<std::uintptr_t>(mutex)), code == ERROR_ALREADY_EXISTS};
}

void Win32Os::close_mutex(MutexHandle handle) {
    if (handle) CloseHandle(to_handle(handle));
}

ProcessId Win32Os::current_process_id() { return GetCurrentProcessId(); }

Result<std::string> Win32Os::current_executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return last_error("GetModuleFileName failed");
        if (length < buffer.size()) {
            buffer.resize(length);
            return from_wide(buffer);
        }
        if (buffer.size() >= 32768) return make_error("GetModuleFileName: path too long");
        buffer.resize(buffer.size() * 2);
    }
}

Result<std::vector<ProcessEntry>> Win32Os::process_list() {
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return last_error("CreateToolhelp32Snapshot failed");
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    std::vector<ProcessEntry> out;
    if (!Process32FirstW(snapshot.get(), &entry)) {
        if (GetLastError() == ERROR_NO_MORE_FILES) return out;
        return last_error("Process32First failed");
    }
    do {
        out.push_back({entry.th32ProcessID, from_wide(entry.szExeFile)});
    } while (Process32NextW(snapshot.get(), &entry));
    return out;
}

Status Win32Os::terminate_process(ProcessId pid, int exit_code) {
    Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    if (!process.valid()) return last_error("OpenProcess failed");
    if (!TerminateProcess(process.get(), static_cast<UINT>(exit_code))) return last_error("TerminateProcess failed");
    return {};
}

Status Win32Os::do_spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    auto wide_program = wide_path(program);
    if (!wide_program) return make_error(wide_program.error());
    if (wide_program->empty() || wide_program->find(L'"') != std::wstring::npos)
        return make_error("not a program path: " + program);
    std::vector<std::wstring> wide_args;
    for (const auto& arg : args) {
        auto wide = wide_path(arg);
        if (!wide) return make_error(wide.error());
        wide_args.push_back(std::move(*wide));
    }
    std::wstring line = win32::build_command_line(*wide_program, wide_args);
    if (line.size() >= 32767) return make_error("command line too long");
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(wide_program->c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return last_error("CreateProcess failed");
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return {};
}

[[noreturn]] void Win32Os::exit_process(int code) { ExitProcess(static_cast<UINT>(code)); }

void Win32Os::show_error_box(std::string_view title, std::string_view text) {
    const auto wide_text = win32::to_wide(text).value_or(L"");
    const auto wide_title = win32::to_wide(title).value_or(L"");
    MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::optional<std::string> Win32Os::env(std::string_view name) {
    auto wide = wide_path(name);
    if (!wide || wide->empty()) return std::nullopt;
    std::wstring buffer(256, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        SetLastError(0);
        const DWORD length = GetEnvironmentVariableW(wide->c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return from_wide(buffer);
        }
        buffer.resize(length);  // the size needed, terminator included
    }
    return std::nullopt;
}

Status Win32Os::random_bytes(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size(), 1u << 30));
        const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0)
            return make_error("BCryptGenRandom failed: status " + std::to_string(static_cast<long>(status)));
        out = out.subspan(chunk);
    }
    return {};
}
}  // namespace zoravin::os
