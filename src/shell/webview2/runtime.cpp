#include "shell/webview2/runtime.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <WebView2.h>

#include "os/os.h"
#include "os/win32/text.h"
#include "shell/webview2/webview2_shell.h"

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

// The loader beside the executable (or the system's), loaded once and kept: never one from the
// working folder.
HMODULE loader_module() {
    static HMODULE loader = LoadLibraryExW((executable_folder() + os::win32::to_wide(LOADER_DLL).value_or(L"")).c_str(),
                                           nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    return loader;
}

template <class F>
F* loader_function(const char* name) {
    HMODULE loader = loader_module();
    return loader ? reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(loader, name))) : nullptr;
}

}  // namespace

bool loader_available() { return loader_module() != nullptr; }

std::optional<std::string> installed_runtime_version() {
    auto get_version = loader_function<decltype(GetAvailableCoreWebView2BrowserVersionString)>(
        "GetAvailableCoreWebView2BrowserVersionString");
    if (!get_version) return std::nullopt;
    std::optional<std::string> version;
    LPWSTR text = nullptr;
    if (SUCCEEDED(get_version(nullptr, &text)) && text && *text) version = os::win32::from_wide(text);
    CoTaskMemFree(text);
    return version;
}

CreateEnvironment loader_environment() {
    return [](PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) -> HRESULT {
        auto create = loader_function<decltype(CreateCoreWebView2EnvironmentWithOptions)>(
            "CreateCoreWebView2EnvironmentWithOptions");
        if (!create) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        return create(nullptr, user_data_folder, options, done);
    };
}

CreateComposition system_composition() {
    return [](IDCompositionDevice** device) {
        return DCompositionCreateDevice2(nullptr, __uuidof(IDCompositionDevice), reinterpret_cast<void**>(device));
    };
}

}  // namespace zoravin::shell::webview2

namespace zoravin::shell {

Result<int> Builder::run(const AppContext& context) {
    return webview2::run_app(parts_, context, os::real_os(), webview2::loader_environment(),
                             webview2::system_composition());
}

}  // namespace zoravin::shell
