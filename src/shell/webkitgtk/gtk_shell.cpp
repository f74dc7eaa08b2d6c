// The shell on GTK 3 and WebKitGTK: windows with one web view each, the embedded assets served
// under the application's own scheme, the page bridge over a script message channel, and the
// main thread's event loop.
#include <gdk/gdkx.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
// Xlib's macro would shadow the project's Status type.
#undef Status

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "os/os.h"
#include "shell/backend_app.h"
#include "shell/bridge.h"
#include "shell/context.h"
#include "shell/first_show.h"
#include "shell/shell.h"
#include "shell/task_pool.h"

namespace zoravin::shell {

namespace {

// Names the script message handler and is also the detail of the signal connected in
// create_window; the two have to agree or no message arrives.
constexpr const char* CHANNEL = "zoravin";

// GDK takes channels from 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2.
GdkRGBA to_rgba(Color c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

// GDK reports monitors in logical pixels, while the shell's rectangles are physical. A 1920x1080
// monitor at scale 2 comes out as 3840x2160, and its origin is multiplied in the same way. A null
// monitor gives nullopt.
std::optional<Monitor> monitor_info(GdkMonitor* monitor) {
    if (!monitor) return std::nullopt;
    GdkRectangle g, w;
    gdk_monitor_get_geometry(monitor, &g);
    gdk_monitor_get_workarea(monitor, &w);
    const int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
    auto phys = [s](const GdkRectangle& r) {
        return Rect{r.x * s, r.y * s, static_cast<std::uint32_t>(std::max(0, r.width * s)),
                    static_cast<std::uint32_t>(std::max(0, r.height * s))};
    };
    return Monitor{phys(g), phys(w), static_cast<double>(s)};
}

class GtkApp;

// One top-level window and its web view. GTK owns the widgets and can destroy them while shared
// pointers to this object remain, so each method first checks alive(). After detach() the object
// is an empty shell whose calls report an error or do nothing. It has to be owned by a shared_ptr,
// because hold_first_show takes a weak pointer to itself.
class GtkWindowImpl final : public Window, public BridgedWindow, public std::enable_shared_from_this<GtkWindowImpl> {
public:
    GtkWindowImpl(GtkApp& app, std::string label) : app_(app), label_(std::move(label)) {}

    std::string label() const override { return label_; }
    os::WindowId native_handle() override {
        if (!alive()) return 0;
        GdkWindow* gdk = gtk_widget_get_window(widget());
        // An X window id exists only on the X11 backend and only once the widget is realized; in
        // other cases the handle is 0.
        if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return 0;
        return static_cast<os::WindowId>(gdk_x11_window_get_xid(gdk));
    }
    Status show() override {
        // An explicit show or hide takes over from the held first show, so the pending one is
        // cancelled before the widget changes.
        first_show_.cancel();
        return act([&] { gtk_widget_show(widget()); });
    }
    Status hide() override {
        first_show_.cancel();
        return act([&] { gtk_widget_hide(widget()); });
    }
    Status minimise() override {
        return act([&] { gtk_window_iconify(window_); });
    }
    Status unminimise() override {
        return act([&] { gtk_window_deiconify(window_); });
    }
    Status set_focus() override {
        return act([&] { gtk_window_present(window_); });
    }
    // Destroying a window that is already gone counts as success. Otherwise GTK emits "destroy"
    // during this call, which leads through GtkApp::gone() to detach(), so the widget pointers are
    // null when it returns. No CloseRequested event is sent on this path.
    Status destroy() override {
        if (!alive()) return {};
        gtk_widget_destroy(widget());
        return {};
    }
    Result<bool> is_visible() override {
        if (!alive()) return gone();
        return static_cast<bool>(gtk_widget_get_visible(widget()));
    }
    // Answers from the flag that the window-state-event handler keeps up to date, so it changes
    // when the window manager reports the new state, not when minimise() is called.
    Result<bool> is_minimised() override {
        if (!alive()) return gone();
        return minimised_;
    }
    Status set_position_physical(std::int32_t x, std::int32_t y) override {
        // GTK moves in logical pixels. The division is between integers and drops the remainder:
        // at scale 2, x = 101 becomes 50.
        return act([&] { gtk_window_move(window_, x / scale(), y / scale()); });
    }
    Status set_size_physical(std::uint32_t width, std::uint32_t height) override {
        // Divides as doubles and leaves the rounding to set_size_logical: 1601 pixels at scale 2
        // are 800.5, which becomes 801.
        return set_size_logical(static_cast<double>(width) / scale(), static_cast<double>(height) / scale());
    }
    Status set_size_logical(double width, double height) override {
        // NaN would pass the `< 1` comparisons, so the finite test is needed as well before lround
        // turns the values into integers.
        if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1)
            return make_error("invalid window size");
        return act([&] {
            gtk_window_resize(window_, static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
        });
    }
    Result<Rect> outer_rect_physical() override {
        if (!alive()) return gone();
        int x = 0, y = 0, w = 0, h = 0;
        // Both calls answer in logical pixels, and the result is scaled up to match the physical
        // rectangles from monitor_info.
        gtk_window_get_position(window_, &x, &y);
        gtk_window_get_size(window_, &w, &h);
        const int s = scale();
        return Rect{x * s, y * s, static_cast<std::uint32_t>(w * s), static_cast<std::uint32_t>(h * s)};
    }
    Result<double> scale_factor() override {
        if (!alive()) return gone();
        return static_cast<double>(scale());
    }
    // Works in physical pixels throughout, as set_position_physical expects. For a work area at y
    // = 54 that is 2106 high and a window 1200 high, y is 54 + 906 / 2 = 507.
    Status center() override {
        if (!alive()) return gone();
        auto monitor = current_monitor();
        if (!monitor) return make_error("the window has no monitor");
        auto rect = outer_rect_physical();
        if (!rect) return make_error(rect.error());
        const auto& wa = monitor->work_area;
        // The sizes are made signed before subtracting. A window wider than the work area then
        // gets a negative offset, 1000 - 1200 giving -100, where unsigned numbers would wrap
        // round.
        const std::int32_t x =
            wa.x + (static_cast<std::int32_t>(wa.width) - static_cast<std::int32_t>(rect->width)) / 2;
        const std::int32_t y =
            wa.y + (static_cast<std::int32_t>(wa.height) - static_cast<std::int32_t>(rect->height)) / 2;
        return set_position_physical(x, y);
    }
    Status set_default_icon() override;
    Status set_always_on_top(bool on) override {
        return act([&] { gtk_window_set_keep_above(window_, on); });
    }
    Status set_ignore_cursor_events(bool ignore) override {
        return act([&] {
            if (ignore) {
                // An empty input shape lets every click through to the window below.
                cairo_region_t* empty = cairo_region_create();
                gtk_widget_input_shape_combine_region(widget(), empty);
                cairo_region_destroy(empty);
            } else {
                // A null region removes the input shape, so the whole window takes clicks again.
                gtk_widget_input_shape_combine_region(widget(), nullptr);
            }
        });
    }
    Status set_background_color(Color color) override {
        return act([&] {
            // The style provider is added once and reloaded on later calls; adding a new one each
            // time would pile them up on the widget.
            if (!css_) {
                css_ = gtk_css_provider_new();
                gtk_style_context_add_provider(gtk_widget_get_style_context(widget()), GTK_STYLE_PROVIDER(css_),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            }
            const std::string css = "window { background-color: rgba(" + std::to_string(color.r) + "," +
                                    std::to_string(color.g) + "," + std::to_string(color.b) + "," +
                                    std::to_string(color.a / 255.0) + "); }";
            gtk_css_provider_load_from_data(css_, css.c_str(), -1, nullptr);
        });
    }
    // Colours the web view's own background, which is painted separately from the GTK window
    // behind it, so create_window sets both.
    Status set_webview_background_color(Color color) override {
        return act([&] {
            const GdkRGBA rgba = to_rgba(color);
            webkit_web_view_set_background_color(view_, &rgba);
        });
    }
    std::optional<Monitor> current_monitor() override {
        if (!alive()) return std::nullopt;
        GdkDisplay* display = gtk_widget_get_display(widget());
        GdkWindow* gdk = gtk_widget_get_window(widget());
        // The GdkWindow exists only after the widget is realized; before that the primary monitor
        // stands in.
        if (gdk) return monitor_info(gdk_display_get_monitor_at_window(display, gdk));
        return primary_monitor();
    }
    std::optional<Monitor> primary_monitor() override {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return std::nullopt;
        GdkMonitor* m = gdk_display_get_primary_monitor(display);
        // X11 may have no monitor marked as primary, in which case the first one is taken. With no
        // monitors at all, the null pointer becomes nullopt in monitor_info.
        if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
        return monitor_info(m);
    }

    Window& window() override { return *this; }
    void close_from_page() override {
        // Acts like the title bar's close button: it goes through "delete-event", so the listener
        // hears CloseRequested before the window is destroyed.
        if (alive()) gtk_window_close(window_);
    }
    void start_dragging() override {
        if (!alive()) return;
        GdkDisplay* display = gtk_widget_get_display(widget());
        GdkSeat* seat = gdk_display_get_default_seat(display);
        // The drag is asked for by the page, with no GTK button event at hand, so the pointer's
        // position on the screen is read from the seat. Without a pointer device it stays at 0, 0.
        gint x = 0, y = 0;
        if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
            gdk_device_get_position(pointer, nullptr, &x, &y);
        // Button 1 is the left mouse button; the window manager takes over the move from here.
        gtk_window_begin_move_drag(window_, 1, x, y, gtk_get_current_event_time());
    }

    GtkApp& app() { return app_; }
    bool alive() const { return window_ != nullptr; }
    GtkWidget* widget() const { return GTK_WIDGET(window_); }
    WebKitWebView* view() const { return view_; }
    // Never below 1, also for a destroyed window, so callers can divide by it.
    int scale() const { return alive() ? std::max(1, gtk_widget_get_scale_factor(widget())) : 1; }
    // Called once by create_window before the window is configured, since the setters refuse to
    // work while window_ is null.
    void attach(GtkWindow* window, WebKitWebView* view) {
        window_ = window;
        view_ = view;
    }
    // Called from GtkApp::gone() while GTK is destroying the widgets. It only forgets the window
    // and the view, but gives up the reference to the style provider that this object created.
    void detach() {
        window_ = nullptr;
        view_ = nullptr;
        if (css_) g_object_unref(css_);
        css_ = nullptr;
    }
    void set_minimised(bool m) { minimised_ = m; }
    // The window stays hidden until its page has loaded (or the fallback time has passed).
    void hold_first_show() {
        // Starts holding the first show, then sets a one-shot timer in case the page never reports
        // an end to its loading.
        first_show_ = FirstShow(true);
        // The timer may fire after the window is gone, so it carries a weak pointer on the heap.
        // GLib calls the last argument to free it once the source is removed, whether or not the
        // window was shown.
        auto* weak = new std::weak_ptr<GtkWindowImpl>(weak_from_this());
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, FIRST_SHOW_FALLBACK_MS,
            +[](gpointer p) -> gboolean {
                if (auto w = static_cast<std::weak_ptr<GtkWindowImpl>*>(p)->lock(); w && w->first_show_.on_fallback())
                    (void)w->show();
                return G_SOURCE_REMOVE;
            },
            weak, [](gpointer p) { delete static_cast<std::weak_ptr<GtkWindowImpl>*>(p); });
    }
    void page_load(PageLoad stage) {
        // Fed by the "load-changed" and "load-failed" handlers; first_show_ decides whether this
        // stage is the moment to show the window.
        if (first_show_.on_load(stage)) (void)show();
    }
    void run_script(const std::string& script) {
        // The script runs asynchronously without a callback, so its result and any exception it
        // throws are not reported back. After detach() the call does nothing.
        if (view_)
            webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

private:
    static Error gone() { return make_error("the window is gone"); }
    // Runs the GTK calls only while the window exists and returns the "gone" error otherwise.
    // Success means that the calls were made, not that the window manager has carried them out.
    template <class F>
    Status act(F&& f) {
        if (!alive()) return gone();
        f();
        return {};
    }

    // A plain reference: the app has to outlive its windows' use of it.
    GtkApp& app_;
    std::string label_;
    // Null before attach() and after detach(); alive() tests this pointer. No reference is held,
    // as GTK owns its top-level windows.
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    // Created by the first set_background_color call and owned here until detach().
    GtkCssProvider* css_ = nullptr;
    bool minimised_ = false;
    FirstShow first_show_{false};
};

// The page's script message reply and its JavaScript context, released on the main thread.
class GtkReply {
public:
    // Takes its own references, because the answer may come long after the signal handler that
    // received the message has returned.
    GtkReply(WebKitScriptMessageReply* reply, JSCContext* js)
        : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
    // Not copyable, since each copy's destructor would give up the same two references again.
    GtkReply(const GtkReply&) = delete;
    GtkReply& operator=(const GtkReply&) = delete;
    ~GtkReply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(js_);
    }
    void operator()(const Json& answer) const {
        const std::string text = answer.dump(-1, ' ', true, Json::error_handler_t::replace);
        // The page receives the JSON as a string and has to parse it itself.
        JSCValue* value = jsc_value_new_string(js_, text.c_str());
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* js_;
};

// What the message handler needs to find its window again. It holds the label, not the window, so
// a message that arrives after the window is removed finds nothing instead of a dangling pointer.
struct ViewData {
    GtkApp* app;
    std::string label;
};

// Owns the web context, the bridge and the two thread pools, and creates the windows. GTK and
// WebKitGTK are used from the main thread; other threads hand work over through post_to_main. Many
// GLib callbacks carry a raw pointer to this object, so it must stay in place and outlive the main
// loop.
class GtkApp final : public BackendApp<GtkWindowImpl> {
public:
    // The context is kept by reference and has to outlive the app. The pools start their threads
    // here, before init() has opened the display.
    GtkApp(const AppContext& context, bool opener, bool automation, WindowEventListener events, InvokeHandler invoke,
           PermissionHook permissions)
        : context_(context), opener_(opener), automation_(automation), events_(std::move(events)),
          permissions_(std::move(permissions)), bridge_(*this, context, os::real_os(), opener, std::move(invoke)),
          tasks_(4), blocking_(8) {}

    Status init();
    // Blocks until gtk_main_quit(). The result stays 0 when the loop ends because of a closed
    // window and not through request_exit().
    int loop() {
        gtk_main();
        return exit_code_.load();
    }

    Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
    void spawn_task(std::function<void()> work) override { tasks_.spawn(std::move(work)); }
    void spawn_blocking(std::function<void()> work) override { blocking_.spawn(std::move(work)); }
    void request_exit(int code) override {
        // Stored before the quit is issued or posted, so loop() reads the new code when gtk_main
        // returns.
        exit_code_.store(code);
        if (on_main_thread()) gtk_main_quit();
        else post_to_main([] { gtk_main_quit(); });
    }
    // The user's settings folder joined with the identifier (the roaming folder's counterpart).
    std::string app_data_dir() override {
        // A variable that is set but empty counts as not set.
        if (const char* dir = std::getenv("ZORAVIN_APP_DATA_DIR"); dir && *dir) return dir;
        return std::string(g_get_user_config_dir()) + "/" + context_.identity.identifier;
    }
    // The pages' storage stays where earlier versions kept it (it holds the session).
    static std::string web_data_dir() {
        // The same variable moves both folders, so with it set the page storage and the app data
        // share one directory.
        if (const char* dir = std::getenv("ZORAVIN_APP_DATA_DIR"); dir && *dir) return dir;
        return std::string(g_get_user_data_dir()) + "/ZoravinLauncher";
    }

    void notify(Window& window, WindowEvent event) {
        if (events_) events_(window, event);
    }
    // The end of each window's life, reached from its "destroy" signal. It detaches first, so the
    // listener already sees a dead window during Destroyed, then removes it from the registry. The
    // loop ends when remove() returns true.
    void gone(GtkWindowImpl& window) {
        const std::string label = window.label();
        window.detach();
        notify(window, WindowEvent::Destroyed);
        if (remove(label)) gtk_main_quit();
    }

    // Decodes the embedded favicon on first use and keeps it. The caller gets a borrowed pointer,
    // or null if there is no image or it cannot be decoded; a failure is not remembered, so the
    // next call tries again.
    GdkPixbuf* default_icon() {
        if (icon_ || !context_.assets) return icon_;
        auto png = context_.assets->get("/favicon.png");
        if (!png) return nullptr;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        // Closing tells the loader that the data is complete; only after a successful close is the
        // picture whole.
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            // The loader owns the pixbuf, so an extra reference keeps it alive past the unref
            // below.
            if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) icon_ = GDK_PIXBUF(g_object_ref(pixbuf));
        } else {
            gdk_pixbuf_loader_close(loader, nullptr);
        }
        g_object_unref(loader);
        return icon_;
    }

private:
    // The work itself stays in the shared queue under its lock, not only GLib's: GLib's locks are
    // invisible to race checkers, which would then see both threads share the work unsynced.
    void wake_main_loop() override {
        // g_idle_add may be called from any thread, while the callback runs on the main loop. It
        // removes itself after one run, so each wake-up leads to one run_posted().
        g_idle_add(
            +[](gpointer self) -> gboolean {
                static_cast<GtkApp*>(self)->run_posted();
                return G_SOURCE_REMOVE;
            },
            this);
    }
    static void serve(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data);
    static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data);
    static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                    WebKitHitTestResult* hit, gpointer data);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data);
#if defined(ZORAVIN_TEST_BUILD)
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
#endif

    const AppContext& context_;
    bool opener_;
    bool automation_;
    WindowEventListener events_;
    PermissionHook permissions_;
    Bridge bridge_;
    // Null until init() has succeeded in creating it; create_window passes it to each view, so all
    // windows share one storage and one scheme handler.
    WebKitWebContext* web_context_ = nullptr;
    GdkPixbuf* icon_ = nullptr;
    // Last, so they are joined first: their tasks may still look up windows.
    TaskPool tasks_;
    TaskPool blocking_;
    // Set from any thread, read by the main thread once the loop ends.
    std::atomic<int> exit_code_ = 0;
};

// Defined here because it needs the complete GtkApp, which is only declared where the window class
// stands.
Status GtkWindowImpl::set_default_icon() {
    if (!alive()) return gone();
    GdkPixbuf* icon = app_.default_icon();
    if (!icon) return make_error("the application has no icon");
    gtk_window_set_icon(window_, icon);
    return {};
}

// Has to succeed before create_window is called, as the views need the web context with its scheme
// already registered. GTK comes first, then the data folder, then the context that stores its
// files there.
Status GtkApp::init() {
    // Unlike gtk_init, this returns false when there is no display instead of ending the process,
    // so the caller can report the error.
    if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
    // The pages are dark throughout; drop-down lists, which WebKitGTK opens as toolkit menus
    // drawn from the desktop theme, follow them rather than a light theme.
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    const std::string data = web_data_dir();
    // The page's storage holds the session token: the folder is the user's alone, also when an
    // earlier run made it readable to others.
    if (g_mkdir_with_parents(data.c_str(), 0700) != 0 || g_chmod(data.c_str(), 0700) != 0)
        return make_error("cannot create the data folder " + data);
    // Stored data and cache get separate subfolders, webview and webview-cache, below the folder
    // prepared above.
    WebKitWebsiteDataManager* data_manager =
        webkit_website_data_manager_new("base-data-directory", (data + "/webview").c_str(), "base-cache-directory",
                                        (data + "/webview-cache").c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
    // The context holds its own reference to the manager from here on.
    g_object_unref(data_manager);

    const std::string scheme(APP_SCHEME);
    // From here on, requests for the scheme from any view of this context arrive in serve(), with
    // this object as their data.
    webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), &GtkApp::serve, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    // A secure context: WebCrypto, the microphone and the clipboard need one.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // Without this registration WebKit refuses CORS requests to a custom scheme.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

#if defined(ZORAVIN_TEST_BUILD)
    if (automation_) {
        // Has to be allowed on the context before a WebDriver session can start; create_window
        // marks the views as controlled by automation to match.
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started", G_CALLBACK(&GtkApp::on_automation_started), this);
    }
#endif
    return {};
}

#if defined(ZORAVIN_TEST_BUILD)
void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->context_.identity.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // WebDriver drives the main window's own web view.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                         auto* app = static_cast<GtkApp*>(self);
                         auto window = app->find("main");
                         // Falls back to the first window if none is labelled "main", and to null
                         // if there are no windows at all.
                         if (auto all = app->windows(); !window && !all.empty()) window = all.front();
                         return window ? window->view() : nullptr;
                     }),
                     self);
}
#endif

// Answers one request for the application's scheme from the embedded assets. Each path through it
// finishes the request exactly once, with an error or with a response; a request left unfinished
// would keep the page waiting.
void GtkApp::serve(WebKitURISchemeRequest* request, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri || !is_app_origin_url(uri)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown origin");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    // `/my%20page.html` becomes `/my page.html`, the form in which assets are looked up. The
    // result is null for malformed escapes such as `%zz` or an escaped NUL, and the raw path is
    // then used.
    char* unescaped = raw_path ? g_uri_unescape_string(raw_path, nullptr) : nullptr;
    std::string path = unescaped ? unescaped : (raw_path ? raw_path : "/");
    g_free(unescaped);

    auto served = serve_asset(app->context_, path);
    // serve_asset falls back to the start page, so this is reached only when there are no assets
    // or that page is missing too.
    if (!served) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // WebKit reads the stream after this function has returned, so the body moves to the heap. The
    // GBytes borrows it without copying and deletes it with its last reference.
    auto* body = new std::string(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    // Not freed below, because the response takes ownership of the headers.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // `text/html` is sent as `text/html; charset=utf-8` and `image/png` stays as it is. Without
    // the charset WebKit might guess another encoding for the text.
    soup_message_headers_append(
        headers, "Content-Type",
        (served->content_type + (served->content_type.starts_with("text/") || served->content_type == "application/json"
                                     ? "; charset=utf-8"
                                     : ""))
            .c_str());
    // serve_asset sets a policy only for HTML, with the hashes of that page's own scripts already
    // merged in.
    if (served->security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy", served->security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // These give up only this function's references; the request keeps what it still needs to send
    // the body.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Builds the window hidden, wires its signals and starts loading its page. All checks that can
// fail come before the first GTK object is made, so an error leaves nothing to clean up. Labels
// are unique, since messages and lookups find a window by its label.
Result<std::shared_ptr<Window>> GtkApp::create_window(const WindowConfig& config) {
    if (!on_main_thread()) return make_error("windows are created on the main thread");
    if (config.label.empty()) return make_error("a window needs a label");
    if (find(config.label)) return make_error("a window labelled " + config.label + " already exists");

    auto scripts = bridge_.page_scripts(config.label);
    if (!scripts) return make_error(scripts.error());
    auto impl = std::make_shared<GtkWindowImpl>(*this, config.label);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // A null-terminated list of URL patterns: the bridge script is injected only into pages that
    // match.
    const char* allow[] = {"zoravin://localhost/*", nullptr};
    // Runs in the top frame only, and before the page's own scripts, so they find the bridge in
    // place.
    WebKitUserScript* script = webkit_user_script_new(scripts->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // The null argument selects the page's normal script world, where the page itself can post to
    // the channel.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, CHANNEL, nullptr);
    // Freed by the destroy callback of the signal connection, so it lives as long as the content
    // manager can deliver messages.
    auto* data = new ViewData{this, config.label};
    g_signal_connect_data(
        content, (std::string("script-message-with-reply-received::") + CHANNEL).c_str(),
        G_CALLBACK(&GtkApp::on_message), data, [](gpointer p, GClosure*) { delete static_cast<ViewData*>(p); },
        GConnectFlags(0));

    WebKitSettings* settings = webkit_settings_new();
    // The web inspector is available only under automation.
    g_object_set(settings, "enable-media-stream", TRUE, "enable-webrtc", TRUE, "enable-webaudio", TRUE, "enable-webgl",
                 TRUE, "enable-developer-extras", automation_ ? TRUE : FALSE, nullptr);
    // Opaque windows draw without compositing: it costs their web process half its memory (GL
    // contexts and tile buffers), and WebGL draws without it. See-through windows keep it.
    if (!config.transparent)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (std::getenv("ZORAVIN_WEBVIEW_CONSOLE"))
        g_object_set(settings, "enable-write-console-messages-to-stdout", TRUE, nullptr);

    // The context, the content manager and the automation flag can be given only at construction,
    // so the view is made with g_object_new instead of being configured afterwards.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                              content, "settings", settings, "is-controlled-by-automation",
                                              automation_ ? TRUE : FALSE, nullptr));
    // The view holds its own references to both objects.
    g_object_unref(settings);
    g_object_unref(content);

    GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(top);
    // Before any setter below: until then act() would report the window as gone.
    impl->attach(window, view);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(std::lround(config.width)),
                                static_cast<int>(std::lround(config.height)));
    // One given minimum is enough to set the hint, and the other then becomes 1: a minimum width
    // of 800 alone gives 800x1.
    if (config.min_width || config.min_height) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<int>(std::lround(config.min_width.value_or(1)));
        geometry.min_height = static_cast<int>(std::lround(config.min_height.value_or(1)));
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_focus_on_map(window, config.focused);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // The visual has to be set before the window is realized, as the X window is created with it.
    // If the screen offers no RGBA visual, the default one stays.
    if (config.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(top);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(top, rgba);
        gtk_widget_set_app_paintable(top, TRUE);
        (void)impl->set_webview_background_color(Color{0, 0, 0, 0});
    }
    // Comes after the transparent case, so a configured background replaces the clear one set on
    // the web view there.
    if (config.background) {
        (void)impl->set_background_color(*config.background);
        (void)impl->set_webview_background_color(*config.background);
    }
    if (!config.maximizable) {
        // The functions belong to the GdkWindow, which exists only from "realize" on. Together
        // with GDK_FUNC_ALL, a further bit means "all but this one", so the combination takes
        // maximising away.
        g_signal_connect(top, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                             // Every window function except maximising.
                             if (GdkWindow* gdk = gtk_widget_get_window(w))
                                 gdk_window_set_functions(gdk, GdkWMFunction(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
                         }),
                         nullptr);
    }
    // The container takes over the view's floating reference, so the view lives and dies with the
    // window.
    gtk_container_add(GTK_CONTAINER(top), GTK_WIDGET(view));

    // Each handler gets its own weak pointer. A strong one would keep the window object alive for
    // as long as the widget, and free_weak deletes each copy when its connection is dropped.
    auto* weak = new std::weak_ptr<GtkWindowImpl>(impl);
    auto free_weak = [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<GtkWindowImpl>*>(p); };
    // The user's close and close_from_page() both arrive here. The listener is told but cannot
    // stop it: after FALSE, GTK destroys the window and "destroy" follows.
    g_signal_connect_data(top, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                              if (auto w = static_cast<std::weak_ptr<GtkWindowImpl>*>(p)->lock())
                                  w->app().notify(*w, WindowEvent::CloseRequested);
                              return FALSE;  // the close goes on
                          }),
                          new std::weak_ptr<GtkWindowImpl>(impl), free_weak, GConnectFlags(0));
    g_signal_connect_data(top, "window-state-event",
                          G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer p) -> gboolean {
                              // The event carries the complete new state, so the flag is right
                              // after any change, including one made by the window manager.
                              if (auto w = static_cast<std::weak_ptr<GtkWindowImpl>*>(p)->lock())
                                  w->set_minimised(e->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
                              return FALSE;
                          }),
                          new std::weak_ptr<GtkWindowImpl>(impl), free_weak, GConnectFlags(0));
    g_signal_connect_data(top, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                              // The locked pointer keeps the object alive while gone() removes it
                              // from the registry, which may hold the last other reference.
                              if (auto w = static_cast<std::weak_ptr<GtkWindowImpl>*>(p)->lock()) w->app().gone(*w);
                          }),
                          weak, free_weak, GConnectFlags(0));
    // window.close() in the page, or WebDriver closing the window.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                         // get_toplevel returns the widget itself when it has no window above it,
                         // hence the type check. This destroys directly, so the listener gets
                         // Destroyed without CloseRequested.
                         if (GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(v)); GTK_IS_WINDOW(top))
                             gtk_widget_destroy(top);
                     }),
                     nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(&GtkApp::on_permission), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(&GtkApp::on_context_menu), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkApp::on_decide_policy), this);

    g_signal_connect_data(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer p) {
                              // Redirects are passed on as Started, like the start itself; only
                              // Committed and Finished are told apart.
                              if (auto w = static_cast<std::weak_ptr<GtkWindowImpl>*>(p)->lock())
                                  w->page_load(event == WEBKIT_LOAD_FINISHED    ? PageLoad::Finished
                                               : event == WEBKIT_LOAD_COMMITTED ? PageLoad::Committed
                                                                                : PageLoad::Started);
                          }),
                          new std::weak_ptr<GtkWindowImpl>(impl), free_weak, GConnectFlags(0));
    g_signal_connect_data(view, "load-failed",
                          G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer p) -> gboolean {
                              // A failed load is reported too, so first_show_ need not wait for
                              // the fallback time. FALSE lets WebKit go on with its own error
                              // page.
                              if (auto w = static_cast<std::weak_ptr<GtkWindowImpl>*>(p)->lock())
                                  w->page_load(PageLoad::Failed);
                              return FALSE;
                          }),
                          new std::weak_ptr<GtkWindowImpl>(impl), free_weak, GConnectFlags(0));

    // Registered before the load starts, because on_message looks the window up by its label as
    // soon as the page talks to the bridge.
    add(config.label, impl);
    webkit_web_view_load_uri(view, app_url(config.url).c_str());
    // Created hidden, with its X window and title in place (a second start finds it); a visible
    // window shows once its page has loaded.
    gtk_widget_show(GTK_WIDGET(view));
    // Realizing creates the X window without mapping it, so native_handle() already works while
    // nothing is on screen.
    gtk_widget_realize(top);
    // With `visible` off no first show is prepared, and the window stays hidden until someone
    // calls show().
    if (config.visible) impl->hold_first_show();
    return std::shared_ptr<Window>(impl);
}

// Returning FALSE leaves the request to WebKit's default, which denies it. A request is allowed
// only if the hook exists, the view is on the application's origin and the hook answers Grant for
// the kind worked out here.
gboolean GtkApp::on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    // Only the application's own pages are ever granted anything.
    if (!app->permissions_ || !uri || !is_app_origin_url(uri)) return FALSE;
    PermissionKind kind = PermissionKind::Other;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        const bool video = webkit_user_media_permission_is_for_video_device(media);
        const bool audio = webkit_user_media_permission_is_for_audio_device(media);
        // Video is tested first, so a request for both devices is put to the hook as Camera. One
        // for neither, such as screen capture, becomes Other.
        kind = video ? PermissionKind::Camera : audio ? PermissionKind::Microphone : PermissionKind::Other;
    } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
        kind = PermissionKind::ClipboardRead;
    } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
        kind = PermissionKind::Geolocation;
    } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
        kind = PermissionKind::Notifications;
    }
    if (app->permissions_(kind) != PermissionDecision::Grant) return FALSE;
    webkit_permission_request_allow(request);
    return TRUE;
}

// An application, not a browser: no menu (back, reload, inspect) on a right click, except in a
// text field, which keeps its clipboard entries.
gboolean GtkApp::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                 gpointer) {
    // TRUE tells WebKit not to show the menu.
    if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
    for (GList* item = webkit_context_menu_get_items(menu); item;) {
        // Read before the entry may be removed, as removal frees the list node that holds the
        // link.
        GList* next = item->next;
        auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
        switch (webkit_context_menu_item_get_stock_action(entry)) {
            case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: break;
            default: webkit_context_menu_remove(menu, entry);
        }
        item = next;
    }
    // If nothing was left to keep, TRUE suppresses the empty menu.
    return webkit_context_menu_get_n_items(menu) == 0;
}

gboolean GtkApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);  // pages never open windows of their own
        return TRUE;
    }
    // Other decisions, such as those on responses, keep WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // A missing address becomes empty text, matches neither test below and is refused.
    const std::string_view target = uri ? uri : "";
    // The bridge trusts the pages of the application's origin, so they stay the only pages.
    if (is_app_origin_url(target) || target.starts_with("about:")) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Passes one message from the page to the bridge with the sender's window and current address.
// TRUE tells WebKit that the reply is taken care of; the answer itself may follow later through
// the callback.
gboolean GtkApp::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
    auto* view_data = static_cast<ViewData*>(data);
    std::string text;
    // A value that is not a string leaves the text empty; the bridge is still called, so it can
    // answer the page.
    if (jsc_value_is_string(value)) {
        char* s = jsc_value_to_string(value);
        text = s ? s : "";
        g_free(s);
    }
    GtkApp& app = *view_data->app;
    auto found = app.find(view_data->label);
    // A window that is no longer registered or has lost its view is passed as null, together with
    // an empty address.
    GtkWindowImpl* window = found && found->view() ? found.get() : nullptr;
    const char* uri = window ? webkit_web_view_get_uri(window->view()) : nullptr;
    // Shared, because the callback has to be copyable and GtkReply is not. The last copy of the
    // callback to go releases the reply.
    auto answer = std::make_shared<GtkReply>(reply, jsc_value_get_context(value));
    app.bridge_.handle_message(window, uri ? uri : "", text, [answer](const Json& a) { (*answer)(a); });
    return TRUE;
}

}  // namespace

// Runs the whole application on the calling thread and returns its exit code. The main window
// exists before setup runs, so setup can look it up. If init() or the first window fails, neither
// setup nor teardown is called.
Result<int> Builder::run(const AppContext& context) {
    GtkApp app(context, parts_.opener, parts_.automation, parts_.window_events, parts_.invoke, parts_.permissions);
    if (auto ready = app.init(); !ready) return make_error(ready.error());
    auto main = app.create_window(context.main_window);
    if (!main) return make_error(main.error());
    if (parts_.setup) parts_.setup(app);
    const int code = app.loop();
    // Called after the loop has ended but while the app and its pools still exist; the pools are
    // joined afterwards, when `app` goes out of scope.
    if (parts_.teardown) parts_.teardown(app);
    return code;
}

}  // namespace zoravin::shell
