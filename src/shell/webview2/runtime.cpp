#include "shell/webview2/runtime.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <WebView2.h>

#include "os/win32/text.h"

namespace zoravin::shell::webview2 {

namespace {

// The folder of this executable, with its trailing separator.
std::wstring executable_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

}  // namespace

std::optional<std::string> installed_runtime_version() {
    // Only the copy beside the executable (or the system's): never one from the working folder.
    const std::wstring loader_path = executable_folder() + std::wstring(LOADER_DLL);
    HMODULE loader = LoadLibraryExW(loader_path.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!loader) return std::nullopt;
    using GetVersion = decltype(&GetAvailableCoreWebView2BrowserVersionString);
    auto get_version = reinterpret_cast<GetVersion>(
        reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
    std::optional<std::string> version;
    LPWSTR text = nullptr;
    if (get_version && SUCCEEDED(get_version(nullptr, &text)) && text && *text) version = os::win32::from_wide(text);
    CoTaskMemFree(text);
    // The loader stays loaded: the shell creates its environment through it.
    return version;
}

void show_runtime_missing(std::string_view title) {
    const auto text = os::win32::to_wide(RUNTIME_MISSING_TEXT).value_or(L"WebView2 Runtime");
    const auto caption = os::win32::to_wide(title).value_or(L"");
    MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace zoravin::shell::webview2
