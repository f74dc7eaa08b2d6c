// The real OS on Windows: Win32, WinHTTP and BCrypt. Each facility has its own file here.
#include "os/win32/win32_os.h"

#include "os/win32/text.h"

namespace zoravin::os {

namespace win32 {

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

Result<std::wstring> wide_path(std::string_view path) {
    auto wide = to_wide(path);
    if (!wide) return make_error("not valid UTF-8: " + std::string(path));
    if (wide->find(L'\0') != std::wstring::npos) return make_error("name holds a NUL character");
    return std::move(*wide);
}

}  // namespace win32

Os& real_os() {
    static Win32Os os;
    return os;
}

}  // namespace zoravin::os
