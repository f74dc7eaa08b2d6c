// The launcher executable: the start-up sequence on the real OS and the WebKitGTK shell.
#include <algorithm>
#include <string>
#include <vector>

#include "app/launcher_shell.h"
#if defined(ZORAVIN_TEST_BUILD)
#include "app/test_commands.h"
#endif
#include "main/startup.h"
#include "os/os.h"
#include "shell/shell.h"

using namespace zoravin;

namespace {

// The shell's builder behind start-up's view of it.
class WebKitShell final : public app::LauncherShell {
public:
    explicit WebKitShell(bool automation) : automation_(automation) {}

    Result<int> run(AppHooks hooks) override {
        InvokeFallback test_commands;
#if defined(ZORAVIN_TEST_BUILD)
        // WebDriver-driven tests get their extra commands only with --automation.
        if (automation_) test_commands = &app::handle_test_command;
#endif
        return app_builder(std::move(hooks), std::move(test_commands)).automation(automation_).run(context());
    }

private:
    bool automation_;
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
