// The page bridge every web-view backend shares: a page's message parsed and checked (origin,
// permissions, nesting), invocations handed to the invoke handler, events, opening URLs and the
// window operations. The backend only carries the messages and answers and does what only its
// toolkit can (closing a window, starting a drag).
#pragma once

#include <functional>
#include <map>
#include <optional>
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

    // The scripts for the top document of a new window with this label: the page bridge, holding
    // a secret made now for this window, and with the opener the link clicks. A frame never runs
    // them, so only the window's own page can sign its messages. Runs on the main thread.
    Result<std::string> page_scripts(const std::string& label);

    // One message from the page of `window` (nullptr when the window is gone), whose document is
    // at `page_url`: "<the window's secret> <JSON>". Without the secret it is not the bridge's own
    // (a frame or another script posted it) and is dropped unanswered. Runs on the main thread.
    void handle_message(BridgedWindow* window, std::string_view page_url, std::string_view text, BridgeReply reply);

private:
    // The JSON of a message signed with the window's secret, or nothing.
    std::optional<std::string_view> signed_message(const std::string& label, std::string_view text) const;
    Json window_operation(BridgedWindow& window, const Json& message);

    App& app_;
    const AppContext& context_;
    os::Os& os_;
    bool opener_;
    InvokeHandler invoke_;
    std::map<std::string, std::string, std::less<>> secrets_;  // by window label
};

}  // namespace zoravin::shell
