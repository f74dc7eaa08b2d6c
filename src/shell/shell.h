// The web-view application shell: windows showing the embedded page, the page bridge (commands
// and events), the main thread's event loop and a task pool. Feature code uses only this
// interface; the WebKitGTK implementation lives in shell/webkitgtk, and tests use a double.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "os/os.h"
#include "os/result.h"

namespace zoravin::shell {

using Json = nlohmann::ordered_json;

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct WindowConfig {
    std::string label;
    std::string title;
    std::string url;                   // a path of the application's own origin ("index.html?mode=...") or a full URL
    double width = 800, height = 600;  // inner size, logical pixels
    std::optional<double> min_width, min_height;
    bool resizable = true;
    bool maximizable = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool focused = true;
    bool visible = true;
    std::optional<Color> background;
};

struct Rect {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};

// Monitor geometry in physical pixels.
struct Monitor {
    Rect bounds;
    Rect work_area;
    double scale = 1.0;
};

enum class WindowEvent { CloseRequested, Destroyed };

// Every operation runs on the main thread; each answers with success or an error text.
class Window {
public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    virtual os::WindowId native_handle() = 0;  // 0 when there is none
    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status minimise() = 0;
    virtual Status unminimise() = 0;
    virtual Status set_focus() = 0;
    virtual Status destroy() = 0;  // returns once the window is gone
    virtual Result<bool> is_visible() = 0;
    virtual Result<bool> is_minimised() = 0;
    virtual Status set_position_physical(std::int32_t x, std::int32_t y) = 0;
    virtual Status set_size_physical(std::uint32_t width, std::uint32_t height) = 0;
    virtual Status set_size_logical(double width, double height) = 0;
    virtual Result<Rect> outer_rect_physical() = 0;
    virtual Result<double> scale_factor() = 0;
    virtual Status center() = 0;
    virtual Status set_default_icon() = 0;
    virtual Status set_always_on_top(bool on) = 0;
    virtual Status set_ignore_cursor_events(bool ignore) = 0;
    virtual Status set_background_color(Color color) = 0;
    virtual Status set_webview_background_color(Color color) = 0;
    virtual std::optional<Monitor> current_monitor() = 0;
    virtual std::optional<Monitor> primary_monitor() = 0;
};

// One call from a page: the command name, who sent it and the raw JSON text of its argument
// object. It is answered once, from any thread.
class Invocation {
public:
    virtual ~Invocation() = default;
    virtual const std::string& command() const = 0;
    virtual const std::string& window_label() const = 0;
    virtual const std::string& origin() const = 0;
    virtual const std::string& raw_args() const = 0;
    virtual void resolve(Json value) = 0;
    virtual void reject(std::string message) = 0;
};

// The shell's own rejection texts (the page never compares them).
std::string not_found_message(std::string_view command);
std::string invalid_argument_message(std::string_view command, std::string_view key, std::string_view reason);

// Page input nested deeper than this is refused before anything parses, copies or prints it
// (each of those recurses once per level).
inline constexpr std::size_t MAX_BRIDGE_NESTING = 64;
// Whether the arrays and objects of a JSON text nest at most `max_depth` deep; looks only at
// brackets outside strings, so it never recurses and accepts any text that is no JSON.
bool json_nesting_within(std::string_view text, std::size_t max_depth = MAX_BRIDGE_NESTING);
inline constexpr std::string_view TOO_DEEPLY_NESTED = "nested too deeply";

class App {
public:
    virtual ~App() = default;
    virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
    virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) = 0;
    // Sends an event to every window's page.
    virtual void emit_all(std::string_view event, const Json& payload) = 0;
    // Queues work for the main thread; never blocks and never runs the work inline.
    virtual void post_to_main(std::function<void()> work) = 0;
    virtual bool on_main_thread() const = 0;
    // Runs work on the task pool, or on its blocking pool for slow work.
    virtual void spawn_task(std::function<void()> work) = 0;
    virtual void spawn_blocking(std::function<void()> work) = 0;
    virtual void request_exit(int code) = 0;
    virtual std::string app_data_dir() = 0;
};

// --- background threads that use the application -------------------------------------------

// Such a thread is counted from its start until its body returns, so the teardown can stop them
// and wait for them before the application object goes. Bodies loop until their own stop signal
// or `app_threads_stopping()`.
Status spawn_app_thread(os::Os& os, std::function<void()> body);
void stop_app_threads();
bool app_threads_stopping();
// Waits (bounded) until no such thread runs; answers whether they all ended.
bool wait_for_app_threads(os::Os& os, std::uint64_t max_wait_ms);

// --- failures the application cannot go on from ----------------------------------------------

inline constexpr std::string_view FATAL_BOX_TITLE = "ZORAVIN Launcher";
// Player texts of the fatal failures that have no text of their own.
inline constexpr std::string_view FATAL_THREAD_TEXT = "ZORAVIN Launcher เริ่มงานเบื้องหลังไม่ได้ จึงต้องปิดลง";
inline constexpr std::string_view FATAL_START_TEXT = "ZORAVIN Launcher เปิดไม่สำเร็จ";

// Ends the process with `code`: `log_line` on standard error, then `player_text` and, below
// it, `reason` in an error box the player closes (Windows). Never returns.
[[noreturn]] void exit_fatally(os::Os& os, std::string_view log_line, std::string_view player_text,
                               std::string_view reason, int code);

// --- building and running the application ------------------------------------------------

// Kinds of a page's permission request, as far as the program tells them apart.
enum class PermissionKind { Microphone, Camera, ClipboardRead, Geolocation, Notifications, Other };
// The hook grants or leaves the request to the web view's default; it never denies.
enum class PermissionDecision { Grant, Default };

using SetupHook = std::function<void(App&)>;
using WindowEventListener = std::function<void(Window&, WindowEvent)>;
// Takes the invocation (and answers it now or later); false means no such command, and the
// shell then rejects it with `not_found_message`.
using InvokeHandler = std::function<bool(std::unique_ptr<Invocation>&)>;
using PermissionHook = std::function<PermissionDecision(PermissionKind)>;

struct AppContext;  // shell/context.h

// Assembles the application; `run` builds it with the context, creates the context's window
// "main", runs the setup hook and then the event loop on the calling thread until an exit is
// requested. It answers the exit code, or an error when the application cannot be built.
class Builder {
public:
    // What the application is assembled from; each backend's `run` takes it from here.
    struct Parts {
        bool opener = false;
        bool automation = false;
        SetupHook setup;
        SetupHook teardown;
        WindowEventListener window_events;
        InvokeHandler invoke;
        PermissionHook permissions;
    };

    // The opener facility: the page may open http, https, mailto and tel URLs with the system's
    // handler, and links meant for a new window open there too.
    Builder& opener(bool enabled = true) {
        parts_.opener = enabled;
        return *this;
    }
    Builder& setup(SetupHook hook) {
        parts_.setup = std::move(hook);
        return *this;
    }
    Builder& on_window_event(WindowEventListener listener) {
        parts_.window_events = std::move(listener);
        return *this;
    }
    Builder& invoke_handler(InvokeHandler handler) {
        parts_.invoke = std::move(handler);
        return *this;
    }
    Builder& permission_hook(PermissionHook hook) {
        parts_.permissions = std::move(hook);
        return *this;
    }
    // Runs on the main thread once the event loop has ended, while the application still exists.
    Builder& teardown(SetupHook hook) {
        parts_.teardown = std::move(hook);
        return *this;
    }
    // Lets WebDriver control the web views; only for tests (`--automation`).
    Builder& automation(bool allowed) {
        parts_.automation = allowed;
        return *this;
    }

    const Parts& parts() const { return parts_; }
    Result<int> run(const AppContext& context);

private:
    Parts parts_;
};

}  // namespace zoravin::shell
