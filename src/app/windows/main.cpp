// The Windows launcher executable: the start-up sequence on the real OS and the WebView2 shell.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "app/launcher_shell.h"
#include "main/startup.h"
#include "os/os.h"
#include "os/win32/text.h"
#include "shell/webview2/runtime.h"

using namespace zoravin;

namespace {

class WebView2Shell final : public app::LauncherShell {
public:
    Result<int> run(AppHooks hooks) override {
        using namespace shell::webview2;
        // Their own texts, which name what to get, instead of the general failure's.
        if (!loader_available())
            shell::exit_fatally(os::real_os(),
                                std::string(FATAL_RUN) + ": " + std::string(LOADER_DLL) + " is not beside the launcher",
                                LOADER_MISSING_TEXT, "", EXIT_FATAL);
        if (!installed_runtime_version())
            shell::exit_fatally(os::real_os(), std::string(FATAL_RUN) + ": the WebView2 runtime is not installed",
                                RUNTIME_MISSING_TEXT, "", EXIT_FATAL);
        return app_builder(std::move(hooks)).run(context());
    }
};

// The arguments as UTF-8, without the program name.
std::vector<std::string> arguments() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return args;
    for (int i = 1; i < count; ++i) args.push_back(os::win32::from_wide(wide[i]));
    LocalFree(wide);
    return args;
}

}  // namespace

int main() {
    WebView2Shell shell;
    return launcher_main(os::real_os(), arguments(), shell);
}
