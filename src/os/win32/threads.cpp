// Threads and time on Win32.
#include "os/win32/win32_os.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace zoravin::os {

using win32::last_error;

namespace {

DWORD WINAPI thread_entry(LPVOID parameter) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
    (*body)();
    return 0;
}

Result<HANDLE> start_thread(std::function<void()> body, std::size_t stack_bytes) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    const SIZE_T stack = stack_bytes;
    HANDLE thread = CreateThread(nullptr, stack, thread_entry, owned.get(),
                                 stack_bytes ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
    if (!thread) return last_error("unable to create thread");
    owned.release();  // the thread owns it now
    return thread;
}

}  // namespace

Status Win32Os::spawn_detached_thread(std::function<void()> body, std::size_t stack_bytes) {
    auto thread = start_thread(std::move(body), stack_bytes);
    if (!thread) return make_error(thread.error());
    CloseHandle(*thread);
    return {};
}

Status Win32Os::run_thread_and_join(std::function<void()> body, std::size_t stack_bytes) {
    auto thread = start_thread(std::move(body), stack_bytes);
    if (!thread) return make_error(thread.error());
    WaitForSingleObject(*thread, INFINITE);
    CloseHandle(*thread);
    return {};
}

std::uint64_t Win32Os::now_ms() { return GetTickCount64(); }

void Win32Os::sleep_ms(std::uint64_t ms) {
    while (ms > 0) {
        const DWORD part = static_cast<DWORD>(std::min<std::uint64_t>(ms, 0x7FFFFFFF));
        Sleep(part);
        ms -= part;
    }
}
}  // namespace zoravin::os
