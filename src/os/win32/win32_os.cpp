// The real OS on Windows. Strings cross this seam as UTF-8 and become UTF-16 only here.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// clang-format off: these need windows.h first
#include <bcrypt.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <wincrypt.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <limits>

#include "os/os.h"
#include "os/win32/command_line.h"
#include "os/win32/text.h"

namespace zoravin::os {

namespace {

using win32::from_wide;
using win32::to_wide;

// The system's description of an error code, with the code itself.
std::string describe(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 && code >= 12000 && code < 13000) {
        // WinHTTP's own codes live in its module's message table.
        if (HMODULE winhttp = GetModuleHandleW(L"winhttp.dll")) {
            length = FormatMessageW(flags | FORMAT_MESSAGE_FROM_HMODULE, winhttp, code, 0,
                                    reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        }
    }
    std::string text;
    if (length > 0 && buffer) text = from_wide({buffer, length});
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty()) text = "error";
    return text + " (" + std::to_string(code) + ")";
}

Error last_error(std::string_view what) {
    const DWORD code = GetLastError();
    return make_error(std::string(what) + ": " + describe(code));
}

// A path or name that is not valid UTF-8 is refused rather than mangled into another name.
Result<std::wstring> wide_path(std::string_view path) {
    auto wide = to_wide(path);
    if (!wide) return make_error("not valid UTF-8: " + std::string(path));
    if (wide->find(L'\0') != std::wstring::npos) return make_error("name holds a NUL character");
    return std::move(*wide);
}

HWND to_hwnd(WindowId window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }
WindowId to_id(HWND hwnd) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(hwnd)); }
HANDLE to_handle(MutexHandle handle) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle)); }

bool valid_virtual_key(int vk) { return vk > 0 && vk < 256; }

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    bool reset() {
        bool ok = true;
        if (valid()) ok = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE handle_;
};

class HKeyHolder {
public:
    HKEY key = nullptr;
    ~HKeyHolder() {
        if (key) RegCloseKey(key);
    }
};

class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
    ~InternetHandle() {
        if (handle_) WinHttpCloseHandle(handle_);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset(HINTERNET handle) {
        if (handle_) WinHttpCloseHandle(handle_);
        handle_ = handle;
    }

private:
    HINTERNET handle_;
};

Status write_all(HANDLE file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return last_error("write failed");
        if (written == 0) return make_error("write failed: nothing was written");
        bytes = bytes.subspan(written);
    }
    return {};
}

class Win32FileWriter final : public FileWriter {
public:
    explicit Win32FileWriter(HANDLE file) : file_(file) {}
    Status write(std::span<const std::uint8_t> bytes) override {
        if (!file_.valid()) return make_error("file is closed");
        return write_all(file_.get(), bytes);
    }
    Status flush_to_disk() override {
        if (!file_.valid()) return make_error("file is closed");
        if (!FlushFileBuffers(file_.get())) return last_error("flush failed");
        return {};
    }
    Status close() override {
        if (!file_.valid()) return {};
        if (!file_.reset()) return last_error("close failed");
        return {};
    }

private:
    Handle file_;
};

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

std::wstring trim(std::wstring text) {
    const auto not_space = [](wchar_t c) { return c != L' ' && c != L'\t' && c != L'\r' && c != L'\n'; };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), not_space));
    text.erase(std::find_if(text.rbegin(), text.rend(), not_space).base(), text.end());
    return text;
}

std::optional<std::uint64_t> parse_length(const std::wstring& text) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - L'0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// With a test CA bundle, WinHTTP is told to accept an unknown root and the chain is checked
// here instead: it must end at a certificate of the bundle and name the host.
Status verify_against_bundle(HINTERNET request, const std::string& ca_file, const std::wstring& host);

class Win32Os final : public Os {
public:
    // --- windows -----------------------------------------------------------------------------
    WindowId find_window_by_title(std::string_view title) override {
        auto wide = to_wide(title);
        if (!wide) return 0;
        return to_id(FindWindowW(nullptr, wide->c_str()));
    }
    ProcessId window_process(WindowId window) override {
        if (!window) return 0;
        DWORD pid = 0;
        if (!GetWindowThreadProcessId(to_hwnd(window), &pid)) return 0;
        return pid;
    }
    bool is_window(WindowId window) override { return window && IsWindow(to_hwnd(window)); }
    bool is_minimised(WindowId window) override { return window && IsIconic(to_hwnd(window)); }
    bool is_visible(WindowId window) override { return window && IsWindowVisible(to_hwnd(window)); }
    Status show_window(WindowId window, ShowCommand command) override {
        int show = SW_SHOW;
        switch (command) {
            case ShowCommand::Hide: show = SW_HIDE; break;
            case ShowCommand::Show: show = SW_SHOW; break;
            case ShowCommand::Restore: show = SW_RESTORE; break;
            case ShowCommand::Minimise: show = SW_MINIMIZE; break;
        }
        if (!is_window(window)) return make_error("no such window");
        // The answer is the earlier visibility for this thread's own windows, not a failure.
        ShowWindowAsync(to_hwnd(window), show);
        return {};
    }
    Status post_close(WindowId window) override {
        // A null window would post to this thread's own queue and "succeed".
        if (!window) return make_error("no such window");
        if (!PostMessageW(to_hwnd(window), WM_CLOSE, 0, 0)) return last_error("PostMessage(WM_CLOSE) failed");
        return {};
    }
    WindowId foreground_window() override { return to_id(GetForegroundWindow()); }
    Status set_foreground(WindowId window) override {
        if (!window) return make_error("no such window");
        if (!SetForegroundWindow(to_hwnd(window))) return make_error("SetForegroundWindow refused");
        return {};
    }
    Status bring_to_top(WindowId window) override {
        if (!window) return make_error("no such window");
        if (!BringWindowToTop(to_hwnd(window))) return last_error("BringWindowToTop failed");
        return {};
    }
    Status set_z_order(WindowId window, const ZOrderChange& change) override {
        if (!window) return make_error("no such window");
        UINT flags = SWP_NOMOVE | SWP_NOSIZE;
        if (!change.activate) flags |= SWP_NOACTIVATE;
        if (change.frame_changed) flags |= SWP_FRAMECHANGED;
        if (change.show) flags |= SWP_SHOWWINDOW;
        if (!SetWindowPos(to_hwnd(window), change.topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, flags))
            return last_error("SetWindowPos failed");
        return {};
    }
    Result<WindowStyle> window_style(WindowId window) override {
        auto ex = read_ex_style(window);
        if (!ex) return make_error(ex.error());
        const LONG_PTR bits = *ex;
        WindowStyle style;
        style.mouse_transparent = (bits & WS_EX_TRANSPARENT) != 0;
        style.tool_window = (bits & WS_EX_TOOLWINDOW) != 0;
        style.app_window = (bits & WS_EX_APPWINDOW) != 0;
        style.layered = (bits & WS_EX_LAYERED) != 0;
        style.no_activate = (bits & WS_EX_NOACTIVATE) != 0;
        return style;
    }
    Status set_window_style(WindowId window, const WindowStyle& style) override {
        auto ex = read_ex_style(window);
        if (!ex) return make_error(ex.error());
        // Only the five managed bits change; the window's other extended styles stay.
        constexpr LONG_PTR kManaged = WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_APPWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE;
        LONG_PTR bits = *ex & ~kManaged;
        if (style.mouse_transparent) bits |= WS_EX_TRANSPARENT;
        if (style.tool_window) bits |= WS_EX_TOOLWINDOW;
        if (style.app_window) bits |= WS_EX_APPWINDOW;
        if (style.layered) bits |= WS_EX_LAYERED;
        if (style.no_activate) bits |= WS_EX_NOACTIVATE;
        SetLastError(0);
        if (!SetWindowLongPtrW(to_hwnd(window), GWL_EXSTYLE, bits) && GetLastError() != 0)
            return last_error("SetWindowLongPtr(GWL_EXSTYLE) failed");
        return {};
    }

    // --- keyboard and mouse ------------------------------------------------------------------
    bool key_down(int virtual_key) override {
        return valid_virtual_key(virtual_key) && (GetAsyncKeyState(virtual_key) & 0x8000) != 0;
    }
    void send_key_up(int virtual_key) override {
        if (!valid_virtual_key(virtual_key)) return;
        const BYTE scan = static_cast<BYTE>(MapVirtualKeyW(static_cast<UINT>(virtual_key), MAPVK_VK_TO_VSC));
        keybd_event(static_cast<BYTE>(virtual_key), scan, KEYEVENTF_KEYUP, 0);
    }

    // --- clipboard ---------------------------------------------------------------------------
    bool clipboard_has_text() override { return IsClipboardFormatAvailable(CF_UNICODETEXT) != 0; }
    Status open_clipboard(WindowId owner) override {
        if (!OpenClipboard(to_hwnd(owner))) return last_error("OpenClipboard failed");
        return {};
    }
    void close_clipboard() override { CloseClipboard(); }
    std::optional<std::vector<std::uint8_t>> clipboard_text_bytes() override {
        HANDLE data = GetClipboardData(CF_UNICODETEXT);
        if (!data) return std::nullopt;
        const SIZE_T size = GlobalSize(data);
        const void* locked = GlobalLock(data);
        if (!locked) return std::nullopt;
        const auto* bytes = static_cast<const std::uint8_t*>(locked);
        std::vector<std::uint8_t> out(bytes, bytes + size);
        GlobalUnlock(data);
        return out;
    }
    ClipboardWrite write_clipboard_text(const std::u16string& units_with_terminator) override {
        std::u16string units = units_with_terminator;
        if (units.empty() || units.back() != u'\0') units.push_back(u'\0');  // the format requires one
        const SIZE_T bytes = units.size() * sizeof(char16_t);
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
        if (!memory) return ClipboardWrite::AllocFailed;
        void* locked = GlobalLock(memory);
        if (!locked) {
            GlobalFree(memory);
            return ClipboardWrite::LockFailed;
        }
        std::memcpy(locked, units.data(), bytes);
        GlobalUnlock(memory);
        if (!EmptyClipboard()) {
            GlobalFree(memory);
            return ClipboardWrite::EmptyFailed;
        }
        if (!SetClipboardData(CF_UNICODETEXT, memory)) {
            GlobalFree(memory);
            return ClipboardWrite::SetFailed;
        }
        return ClipboardWrite::Ok;  // the system owns the memory now
    }

    // --- processes ---------------------------------------------------------------------------
    Result<MutexOpen> create_named_mutex(std::string_view name) override {
        auto wide = wide_path(name);
        if (!wide) return make_error(wide.error());
        HANDLE mutex = CreateMutexW(nullptr, FALSE, wide->c_str());
        const DWORD code = GetLastError();
        if (!mutex) {
            SetLastError(code);
            return last_error("CreateMutex failed");
        }
        return MutexOpen{static_cast<MutexHandle>(reinterpret_cast<std::uintptr_t>(mutex)),
                         code == ERROR_ALREADY_EXISTS};
    }
    void close_mutex(MutexHandle handle) override {
        if (handle) CloseHandle(to_handle(handle));
    }
    ProcessId current_process_id() override { return GetCurrentProcessId(); }
    Result<std::string> current_executable_path() override {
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
    Result<std::vector<ProcessEntry>> process_list() override {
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
    Status terminate_process(ProcessId pid, int exit_code) override {
        Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
        if (!process.valid()) return last_error("OpenProcess failed");
        if (!TerminateProcess(process.get(), static_cast<UINT>(exit_code))) return last_error("TerminateProcess failed");
        return {};
    }
    Status spawn_detached(const std::string& program, const std::vector<std::string>& args) override {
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
    [[noreturn]] void exit_process(int code) override { ExitProcess(static_cast<UINT>(code)); }

    // --- threads and time --------------------------------------------------------------------
    Status spawn_detached_thread(std::function<void()> body, std::size_t stack_bytes) override {
        auto thread = start_thread(std::move(body), stack_bytes);
        if (!thread) return make_error(thread.error());
        CloseHandle(*thread);
        return {};
    }
    Status run_thread_and_join(std::function<void()> body, std::size_t stack_bytes) override {
        auto thread = start_thread(std::move(body), stack_bytes);
        if (!thread) return make_error(thread.error());
        WaitForSingleObject(*thread, INFINITE);
        CloseHandle(*thread);
        return {};
    }
    std::uint64_t now_ms() override { return GetTickCount64(); }
    void sleep_ms(std::uint64_t ms) override {
        while (ms > 0) {
            const DWORD part = static_cast<DWORD>(std::min<std::uint64_t>(ms, 0x7FFFFFFF));
            Sleep(part);
            ms -= part;
        }
    }

    // --- registry ----------------------------------------------------------------------------
    std::optional<std::string> registry_read_string(RegistryHive hive, std::string_view key,
                                                    std::string_view value) override {
        auto wide_key = wide_path(key);
        auto wide_value = wide_path(value);
        if (!wide_key || !wide_value) return std::nullopt;
        HKeyHolder opened;
        HKEY root = hive == RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        if (RegOpenKeyExW(root, wide_key->c_str(), 0, KEY_QUERY_VALUE, &opened.key) != ERROR_SUCCESS) return std::nullopt;
        std::vector<BYTE> data(256);
        for (int attempt = 0; attempt < 8; ++attempt) {
            DWORD type = 0;
            DWORD size = static_cast<DWORD>(data.size());
            const LSTATUS status = RegQueryValueExW(opened.key, wide_value->c_str(), nullptr, &type, data.data(), &size);
            if (status == ERROR_MORE_DATA) {
                data.resize(static_cast<std::size_t>(size) + 2);
                continue;
            }
            if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
            // Stored text may or may not carry its terminator (or an odd trailing byte).
            std::wstring text(size / sizeof(wchar_t), L'\0');
            std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
            if (const auto end = text.find(L'\0'); end != std::wstring::npos) text.resize(end);
            return from_wide(text);
        }
        return std::nullopt;
    }

    // --- files -------------------------------------------------------------------------------
    Result<std::string> read_file(const std::string& path, std::uint64_t max_bytes) override {
        auto wide = wide_path(path);
        if (!wide) return make_error(wide.error());
        Handle file(CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return last_error("cannot open " + path);
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file.get(), &size)) return last_error("cannot size " + path);
        if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) return make_error("file too large: " + path);
        std::string out;
        out.reserve(static_cast<std::size_t>(size.QuadPart));
        char buffer[64 * 1024];
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(file.get(), buffer, sizeof(buffer), &got, nullptr)) return last_error("cannot read " + path);
            if (got == 0) break;
            out.append(buffer, got);
            if (out.size() > max_bytes) return make_error("file too large: " + path);  // it grew meanwhile
        }
        return out;
    }
    Status write_file(const std::string& path, std::string_view data) override {
        auto wide = wide_path(path);
        if (!wide) return make_error(wide.error());
        Handle file(CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return last_error("cannot create " + path);
        if (auto written = write_all(file.get(), {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
            !written)
            return make_error(written.error() + ": " + path);
        if (!file.reset()) return last_error("cannot close " + path);
        return {};
    }
    Status replace_file(const std::string& from, const std::string& to) override {
        // The new content reaches the disk before the name points at it: after a power loss the
        // path holds the old or the new file, never an empty one.
        auto wide = wide_path(from);
        if (!wide) return make_error(wide.error());
        Handle file(CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return last_error("cannot open " + from);
        if (!FlushFileBuffers(file.get())) return last_error("cannot flush " + from);
        if (!file.reset()) return last_error("cannot close " + from);
        return move(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    Status rename_file(const std::string& from, const std::string& to) override { return move(from, to, 0); }
    Result<std::unique_ptr<FileWriter>> create_file_writer(const std::string& path) override {
        auto wide = wide_path(path);
        if (!wide) return make_error(wide.error());
        HANDLE file = CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return last_error("cannot create " + path);
        return std::unique_ptr<FileWriter>(std::make_unique<Win32FileWriter>(file));
    }
    Status remove_file(const std::string& path) override {
        auto wide = wide_path(path);
        if (!wide) return make_error(wide.error());
        if (!DeleteFileW(wide->c_str())) return last_error("cannot delete " + path);
        return {};
    }
    Status create_directories(const std::string& path) override {
        auto wide = wide_path(path);
        if (!wide) return make_error(wide.error());
        std::wstring dir = *wide;
        while (dir.size() > 1 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
        return make_directories(dir, path);
    }
    Result<std::vector<DirEntry>> list_directory(const std::string& path) override {
        auto wide = wide_path(path);
        if (!wide) return make_error(wide.error());
        std::wstring pattern = *wide;
        if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern.push_back(L'\\');
        pattern.push_back(L'*');
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW(pattern.c_str(), &found);
        std::vector<DirEntry> out;
        if (search == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_NOT_FOUND && directory_exists(path)) return out;
            return last_error("cannot list " + path);
        }
        do {
            const std::wstring_view name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            out.push_back({from_wide(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
        } while (FindNextFileW(search, &found));
        const DWORD code = GetLastError();
        FindClose(search);
        if (code != ERROR_NO_MORE_FILES) {
            SetLastError(code);
            return last_error("cannot list " + path);
        }
        return out;
    }
    bool file_exists(const std::string& path) override {
        const DWORD attributes = attributes_of(path);
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    bool directory_exists(const std::string& path) override {
        const DWORD attributes = attributes_of(path);
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    Result<std::uint64_t> file_size(const std::string& path) override {
        auto wide = wide_path(path);
        if (!wide) return make_error(wide.error());
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data)) return last_error("cannot stat " + path);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return make_error("not a file: " + path);
        return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    char path_separator() const override { return '\\'; }

    // --- environment and shell ---------------------------------------------------------------
    std::optional<std::string> env(std::string_view name) override {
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
    Status open_uri(const std::string& uri) override {
        auto wide = wide_path(uri);
        if (!wide) return make_error(wide.error());
        const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr,
                                                                    SW_SHOWNORMAL));
        if (result <= 32) return make_error("ShellExecute failed: " + describe(static_cast<DWORD>(result)));
        return {};
    }
    void notify_file_changed(const std::string& path) override {
        auto wide = wide_path(path);
        if (!wide) return;
        SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHW, wide->c_str(), nullptr);
        // Explorer drops its cached icons only on an association change.
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    }
    Status random_bytes(std::span<std::uint8_t> out) override {
        while (!out.empty()) {
            const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size(), 1u << 30));
            const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
            if (status < 0) return make_error("BCryptGenRandom failed: status " + std::to_string(static_cast<long>(status)));
            out = out.subspan(chunk);
        }
        return {};
    }

    // --- network -----------------------------------------------------------------------------
    Result<HttpResult> http_get(const HttpRequest& request, const HttpHandlers& handlers) override;

private:
    Result<LONG_PTR> read_ex_style(WindowId window) {
        if (!is_window(window)) return make_error("no such window");
        SetLastError(0);
        const LONG_PTR bits = GetWindowLongPtrW(to_hwnd(window), GWL_EXSTYLE);
        if (bits == 0 && GetLastError() != 0) return last_error("GetWindowLongPtr(GWL_EXSTYLE) failed");
        return bits;
    }

    DWORD attributes_of(const std::string& path) {
        auto wide = wide_path(path);
        if (!wide) return INVALID_FILE_ATTRIBUTES;
        return GetFileAttributesW(wide->c_str());
    }

    Status move(const std::string& from, const std::string& to, DWORD flags) {
        auto wide_from = wide_path(from);
        if (!wide_from) return make_error(wide_from.error());
        auto wide_to = wide_path(to);
        if (!wide_to) return make_error(wide_to.error());
        if (!MoveFileExW(wide_from->c_str(), wide_to->c_str(), flags)) return last_error("cannot move " + from + " to " + to);
        return {};
    }

    Status make_directories(const std::wstring& dir, const std::string& original) {
        if (dir.empty()) return {};
        const DWORD attributes = GetFileAttributesW(dir.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
            return make_error("not a folder: " + from_wide(dir));
        }
        const auto cut = dir.find_last_of(L"\\/");
        if (cut != std::wstring::npos && cut > 0) {
            std::wstring parent = dir.substr(0, cut);
            while (parent.size() > 1 && (parent.back() == L'\\' || parent.back() == L'/')) parent.pop_back();
            // A drive ("C:") or a share root is never created, only the folders below it.
            const bool is_root = (parent.size() == 2 && parent[1] == L':') || parent == L"\\" || parent == L"\\\\";
            if (!is_root) {
                if (auto made = make_directories(parent, original); !made) return made;
            }
        }
        if (!CreateDirectoryW(dir.c_str(), nullptr)) {
            const DWORD code = GetLastError();
            const DWORD now = GetFileAttributesW(dir.c_str());
            if (code == ERROR_ALREADY_EXISTS && now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY))
                return {};  // made by someone else meanwhile
            SetLastError(code);
            return last_error("cannot create folder " + original);
        }
        return {};
    }
};

Result<HttpResult> Win32Os::http_get(const HttpRequest& request, const HttpHandlers& handlers) {
    auto wide_url = wide_path(request.url);
    if (!wide_url) return make_error(wide_url.error());

    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide_url->c_str(), static_cast<DWORD>(wide_url->size()), 0, &parts))
        return last_error("not a valid URL: " + request.url);
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return make_error("not an http(s) URL: " + request.url);
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";
    if (host.empty()) return make_error("URL without a host: " + request.url);

    std::wstring agent = L"ZoravinLauncher-Updater/1.0";
    std::wstring extra_headers;
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || has_line_break(name) || has_line_break(value) || name.find(':') != std::string::npos)
            return make_error("invalid request header: " + name);
        auto wide_name = to_wide(name);
        auto wide_value = to_wide(value);
        if (!wide_name || !wide_value) return make_error("request header is not valid UTF-8: " + name);
        if (_wcsicmp(wide_name->c_str(), L"User-Agent") == 0) {
            agent = *wide_value;
            continue;
        }
        extra_headers += *wide_name + L": " + *wide_value + L"\r\n";
    }

    InternetHandle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        // Older systems lack automatic proxy discovery.
        session.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (!session) return last_error("WinHttpOpen failed");
    const auto& t = request.timeouts;
    if (!WinHttpSetTimeouts(session.get(), t.resolve_ms, t.connect_ms, t.send_ms, t.receive_ms))
        return last_error("WinHttpSetTimeouts failed");
    InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return last_error("cannot connect to " + from_wide(host));
    InternetHandle handle(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES,
                                             WINHTTP_FLAG_REFRESH | (secure ? WINHTTP_FLAG_SECURE : 0)));
    if (!handle) return last_error("cannot create the request");
    // The wait for the response head is bounded by the same silence limit as each body read
    // (Wine leaves it unbounded otherwise).
    if (t.receive_ms > 0) {
        DWORD receive = static_cast<DWORD>(t.receive_ms);
        if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receive, sizeof(receive)))
            return last_error("cannot set the response time-out");
    }
    // A redirect is the caller's to judge and follow.
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof(no_redirects)))
        return last_error("cannot turn off redirects");
    const bool check_bundle = secure && !request.extra_ca_file.empty();
    if (check_bundle) {
        DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags)))
            return last_error("cannot set the security flags");
    }
    if (!WinHttpSendRequest(handle.get(), extra_headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extra_headers.c_str(),
                            extra_headers.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        return last_error("cannot send the request");
    if (handlers.on_stage) handlers.on_stage(HttpStage::Sent);
    if (!WinHttpReceiveResponse(handle.get(), nullptr)) return last_error("no response");
    if (handlers.on_stage) handlers.on_stage(HttpStage::Answered);
    if (check_bundle) {
        if (auto verified = verify_against_bundle(handle.get(), request.extra_ca_file, host); !verified)
            return make_error(verified.error());
    }

    HttpResult result;
    DWORD status = 0;
    DWORD status_size = sizeof(status);
    if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX))
        return last_error("cannot read the HTTP status");
    result.head.status = static_cast<int>(status);
    wchar_t length_text[33] = {};
    DWORD length_size = sizeof(length_text) - sizeof(wchar_t);
    if (WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text,
                            &length_size, WINHTTP_NO_HEADER_INDEX)) {
        result.head.content_length = parse_length(trim(std::wstring(length_text, length_size / sizeof(wchar_t))));
    }
    if (status >= 300 && status < 400) {
        DWORD location_size = 0;
        WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                            &location_size, WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && location_size > 0) {
            std::wstring location(location_size / sizeof(wchar_t) + 1, L'\0');
            DWORD size = location_size + sizeof(wchar_t);
            if (WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, location.data(),
                                    &size, WINHTTP_NO_HEADER_INDEX))
                result.head.location = from_wide(trim(location.substr(0, size / sizeof(wchar_t))));
        }
    }
    if (handlers.on_head && !handlers.on_head(result.head)) {
        result.aborted = true;
        return result;
    }

    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!WinHttpReadData(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got))
            return last_error("connection lost while reading");
        if (got == 0) break;
        if (handlers.on_data && !handlers.on_data({buffer.data(), got})) {
            result.aborted = true;
            return result;
        }
    }
    return result;
}

Status verify_against_bundle(HINTERNET request, const std::string& ca_file, const std::wstring& host) {
    auto pem = real_os().read_file(ca_file, 1 << 20);
    if (!pem) return make_error("cannot read the CA bundle: " + pem.error());

    HCERTSTORE roots = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (!roots) return last_error("CertOpenStore failed");
    const auto close_roots = [&] { CertCloseStore(roots, 0); };
    std::size_t at = 0;
    int loaded = 0;
    static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    while (true) {
        const auto begin = pem->find("-----BEGIN CERTIFICATE-----", at);
        if (begin == std::string::npos) break;
        const auto end = pem->find(kEnd, begin);
        if (end == std::string::npos) break;
        at = end + kEnd.size();
        const std::string block = pem->substr(begin, at - begin);
        DWORD der_size = 0;
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                  &der_size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(der_size);
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                                  &der_size, nullptr, nullptr))
            continue;
        if (CertAddEncodedCertificateToStore(roots, X509_ASN_ENCODING, der.data(), der_size, CERT_STORE_ADD_ALWAYS,
                                             nullptr))
            ++loaded;
    }
    if (loaded == 0) {
        close_roots();
        return make_error("no certificate in the CA bundle " + ca_file);
    }

    PCCERT_CONTEXT server = nullptr;
    DWORD size = sizeof(server);
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) || !server) {
        close_roots();
        return last_error("no server certificate");
    }
    CERT_CHAIN_PARA chain_para{};
    chain_para.cbSize = sizeof(chain_para);
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    const BOOL built = CertGetCertificateChain(nullptr, server, nullptr, roots, &chain_para, 0, nullptr, &chain);
    CertFreeCertificateContext(server);
    if (!built || !chain) {
        close_roots();
        return last_error("cannot build the certificate chain");
    }
    Status outcome;
    // The chain's last element must be one of the bundle's certificates.
    const CERT_SIMPLE_CHAIN* simple = chain->cChain > 0 ? chain->rgpChain[0] : nullptr;
    PCCERT_CONTEXT top = simple && simple->cElement > 0 ? simple->rgpElement[simple->cElement - 1]->pCertContext : nullptr;
    PCCERT_CONTEXT match =
        top ? CertFindCertificateInStore(roots, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, top, nullptr) : nullptr;
    if (!match) {
        outcome = make_error("server certificate is not issued by the CA bundle");
    } else {
        CertFreeCertificateContext(match);
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof(ssl);
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;  // the root is trusted through the bundle
        ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof(policy);
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS policy_status{};
        policy_status.cbSize = sizeof(policy_status);
        if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &policy_status))
            outcome = last_error("certificate check failed");
        else if (policy_status.dwError != 0)
            outcome = make_error("server certificate rejected: " + describe(policy_status.dwError));
    }
    CertFreeCertificateChain(chain);
    close_roots();
    return outcome;
}

}  // namespace

Os& real_os() {
    static Win32Os os;
    return os;
}

}  // namespace zoravin::os
