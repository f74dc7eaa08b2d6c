// One owner for each kind of Windows handle: closed exactly once, when its owner goes away.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// clang-format off: these need windows.h first
#include <winhttp.h>
// clang-format on

namespace zoravin::os::win32 {

// `Kind` names the handle type, its "none" value and how it is closed.
template <class Kind>
class ScopedHandle {
public:
    using Raw = typename Kind::Raw;

    explicit ScopedHandle(Raw handle = Kind::none()) : handle_(handle) {}
    ~ScopedHandle() { reset(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    Raw get() const { return handle_; }
    bool valid() const { return Kind::valid(handle_); }
    explicit operator bool() const { return valid(); }
    // Closes the handle held (answering whether that worked) and takes `handle` instead.
    bool reset(Raw handle = Kind::none()) {
        bool closed = true;
        if (valid()) closed = Kind::close(handle_);
        handle_ = handle;
        return closed;
    }
    // Where a call that opens a handle writes it, after the one held is closed.
    Raw* receive() {
        reset();
        return &handle_;
    }

private:
    Raw handle_;
};

// Kernel objects: files, processes, threads, snapshots. Some calls answer null on failure,
// others INVALID_HANDLE_VALUE; neither is closed.
struct KernelHandleKind {
    using Raw = HANDLE;
    static Raw none() { return INVALID_HANDLE_VALUE; }
    static bool valid(Raw handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    static bool close(Raw handle) { return CloseHandle(handle) != 0; }
};

struct RegistryKeyKind {
    using Raw = HKEY;
    static Raw none() { return nullptr; }
    static bool valid(Raw key) { return key != nullptr; }
    static bool close(Raw key) { return RegCloseKey(key) == ERROR_SUCCESS; }
};

struct InternetHandleKind {
    using Raw = HINTERNET;
    static Raw none() { return nullptr; }
    static bool valid(Raw handle) { return handle != nullptr; }
    static bool close(Raw handle) { return WinHttpCloseHandle(handle) != 0; }
};

using Handle = ScopedHandle<KernelHandleKind>;
using RegistryKey = ScopedHandle<RegistryKeyKind>;
using InternetHandle = ScopedHandle<InternetHandleKind>;

}  // namespace zoravin::os::win32
