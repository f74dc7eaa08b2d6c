// The page bridge every web-view backend shares: a page's message parsed and checked (origin,
// permissions, nesting), invocations handed to the invoke handler, events, opening URLs and the
// window operations. The backend only carries the messages and answers and does what only its
// toolkit can (closing a window, starting a drag).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "os/os.h"
#include "shell/context.h"
#include "shell/shell.h"

namespace zoravin::shell {

// Hands the page its answer ({"ok": true, "value": ...} or {"ok": false, "error": ...}). Called
// at most once, and always on the main thread, where it is also destroyed.
using BridgeReply = std::function<void(const Json&)>;

// A window as the bridge acts on it: the shell's window and what only the toolkit does with it.
class BridgedWindow {
public:
    virtual ~BridgedWindow() = default;
    virtual Window& window() = 0;
    // Closes the window as its close button would (the close-requested event comes first).
    virtual void close_from_page() = 0;
    // Lets the pointer move the window from where it is now.
    virtual void start_dragging() = 0;
};

class Bridge {
public:
    Bridge(App& app, const AppContext& context, os::Os& os, bool opener, InvokeHandler invoke)
        : app_(app), context_(context), os_(os), opener_(opener), invoke_(std::move(invoke)) {}

    // One message (its text) from the page of `window` (nullptr when the window is gone), whose
    // document is at `page_url`. Runs on the main thread.
    void handle_message(BridgedWindow* window, std::string_view page_url, const std::string& text, BridgeReply reply);

private:
    Json window_operation(BridgedWindow& window, const Json& message);

    App& app_;
    const AppContext& context_;
    os::Os& os_;
    bool opener_;
    InvokeHandler invoke_;
};

}  // namespace zoravin::shell
