// The launcher executable: the start-up sequence on the real OS and the WebKitGTK shell.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#if defined(ZORAVIN_TEST_BUILD)
#include "app/test_commands.h"
#endif
#include "app_context/app_context.h"
#include "main/startup.h"
#include "os/os.h"
#include "shell/context.h"
#include "shell/shell.h"

using namespace zoravin;

namespace {

// The shell's builder behind start-up's view of it.
class WebKitShell : public ShellRunner {
public:
    explicit WebKitShell(bool automation) : automation_(automation) {}

    Status build_context() override {
        auto context = app_context::build_context();
        if (!context) return make_error(context.error());
        context_.emplace(std::move(*context));
        return {};
    }

    Result<int> run(AppHooks hooks) override {
        // The shell hands the application to the setup hook, which runs before any window
        // event or page call can arrive.
        shell::App* app = nullptr;
        return shell::Builder()
            .opener()
            .automation(automation_)
            .setup([&app, setup = hooks.setup](shell::App& given) {
                app = &given;
                setup(given);
            })
            .permission_hook(hooks.permission)
            .teardown(hooks.teardown)
            .on_window_event([&app, listener = hooks.window_event](shell::Window& window, shell::WindowEvent event) {
                if (app) listener(*app, window, event);
            })
            .invoke_handler([&app, invoke = hooks.invoke, this](std::unique_ptr<shell::Invocation>& invocation) {
                if (!app) return false;
                if (invoke(*app, invocation)) return true;
#if defined(ZORAVIN_TEST_BUILD)
                // WebDriver-driven tests get their extra commands only with --automation.
                return automation_ && app::handle_test_command(*app, invocation);
#else
                return false;
#endif
            })
            .run(*context_);
    }

private:
    bool automation_;
    std::optional<shell::AppContext> context_;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
#if defined(ZORAVIN_TEST_BUILD)
    WebKitShell shell(std::find(args.begin(), args.end(), "--automation") != args.end());
#else
    WebKitShell shell(false);
#endif
    return launcher_main(os::real_os(), args, shell);
}
