// A page's bridge message is outside input. Signed with its window's secret, as the window's own
// bridge sends it, any text must be answered exactly once, with a refusal or a result, and never
// throw out of the web view's message callback; the same text unsigned (as a frame would post it)
// must get no answer and reach nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

// Relative: the style check reads this file with include paths borrowed from a neighbour.
#include "../support/fake_shell.h"
#include "os/sim/sim_os.h"
#include "shell/bridge.h"

namespace {

using namespace zoravin;

class PageWindow final : public fakes::FakeWindow, public shell::BridgedWindow {
public:
    using FakeWindow::FakeWindow;
    shell::Window& window() override { return *this; }
    void close_from_page() override {}
    void start_dragging() override {}
};

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace p = shell::permission;
    os::SimOs os;
    fakes::FakeApp app;
    shell::AppContext context;
    context.capabilities = {{{"main"},
                             {std::string(p::CORE_DEFAULT), std::string(p::OPENER_DEFAULT), std::string(p::CLOSE),
                              std::string(p::MINIMIZE), std::string(p::START_DRAGGING), std::string(p::SET_SIZE),
                              std::string(p::SET_POSITION), std::string(p::SET_IGNORE_CURSOR_EVENTS)}}};
    PageWindow window("main");
    // Every invocation is taken and answered with its own arguments, so the invoke path runs whole.
    shell::Bridge bridge(app, context, os, true, [](std::unique_ptr<shell::Invocation>& invocation) {
        invocation->resolve(invocation->raw_args());
        return true;
    });

    const std::string secret = fakes::bridge_secret_in(bridge.page_scripts("main").value_or(""));
    check(secret.size() == 64);

    const std::string text(reinterpret_cast<const char*>(data), size);
    auto answers = std::make_shared<int>(0);
    auto count = [answers](const shell::Json& answer) {
        check(answer.is_object() && answer.at("ok").is_boolean());
        ++*answers;
    };
    bridge.handle_message(&window, "zoravin://localhost/index.html", secret + " " + text, count);
    app.run_tasks();
    app.run_posted();
    check(*answers == 1);

    *answers = 0;
    bridge.handle_message(&window, "zoravin://localhost/index.html", text, count);
    app.run_tasks();
    app.run_posted();
    check(*answers == (text.starts_with(secret + " ") ? 1 : 0));
    return 0;
}
