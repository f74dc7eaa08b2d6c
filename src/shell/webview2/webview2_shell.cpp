#include "shell/webview2/webview2_shell.h"

#include <dwmapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "os/win32/text.h"
#include "shell/backend_app.h"
#include "shell/bridge.h"
#include "shell/first_show.h"
#include "shell/task_pool.h"
#include "shell/webview2/com.h"

namespace zoravin::shell::webview2 {

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"ZoravinLauncherWebView";
constexpr wchar_t POST_CLASS[] = L"ZoravinLauncherMainThread";
constexpr UINT RUN_POSTED = WM_APP + 1;
constexpr UINT_PTR FIRST_SHOW_TIMER = 1;
constexpr int DEFAULT_ICON_ID = 32512;
constexpr std::uint64_t RENDERER_RETRY_WINDOW_MS = 60'000;
constexpr std::string_view MESSAGE_TITLE = "ZORAVIN Launcher";
constexpr std::string_view RENDERER_FAILED_TEXT =
    "หน้าของ ZORAVIN Launcher หยุดทำงานซ้ำภายในหนึ่งนาที\n\nลองโหลดหน้าใหม่อีกครั้งหรือไม่";
constexpr std::string_view BROWSER_EXITED_TEXT =
    "Microsoft Edge WebView2 ที่ ZORAVIN Launcher ใช้แสดงผลหยุดทำงาน\n\n"
    "ZORAVIN Launcher จะปิดลง กรุณาเปิดใหม่อีกครั้ง";

std::wstring wide(std::string_view text) { return os::win32::to_wide(text).value_or(std::wstring()); }
std::string narrow(const std::wstring& text) { return os::win32::from_wide(text); }

std::string error_text(std::string_view what, HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return std::string(what) + " (" + code + ")";
}

// The path of an application-origin URL, percent-decoded, without query or fragment.
std::string request_path(std::string_view url) {
    std::string_view rest = url.substr(APP_ORIGIN.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        if (rest[i] == '%' && i + 2 < rest.size() && hex(rest[i + 1]) >= 0 && hex(rest[i + 2]) >= 0) {
            path.push_back(static_cast<char>(hex(rest[i + 1]) * 16 + hex(rest[i + 2])));
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    return path.empty() ? "/" : path;
}

PermissionKind permission_kind(COREWEBVIEW2_PERMISSION_KIND kind) {
    switch (kind) {
        case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE: return PermissionKind::Microphone;
        case COREWEBVIEW2_PERMISSION_KIND_CAMERA: return PermissionKind::Camera;
        case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ: return PermissionKind::ClipboardRead;
        case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION: return PermissionKind::Geolocation;
        case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS: return PermissionKind::Notifications;
        default: return PermissionKind::Other;
    }
}

std::string answer_text(const std::string& id, const Json& answer) {
    return id + " " + answer.dump(-1, ' ', true, Json::error_handler_t::replace);
}

Json refusal(std::string message) { return Json{{"ok", false}, {"error", std::move(message)}}; }

// The application's scheme as a secure origin with a host part, so its pages get WebCrypto, the
// microphone and the clipboard, and keep the same origin as on every other platform.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
public:
    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return copy_out(wide(APP_SCHEME), name); }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override { return flag_out(TRUE, secure); }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        if (!count || !origins) return E_POINTER;
        *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
        if (!*origins) return E_OUTOFMEMORY;
        (*origins)[0] = co_copy(wide(APP_ORIGIN));
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override { return flag_out(TRUE, has); }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_ACCESSDENIED; }

    static HRESULT flag_out(BOOL value, BOOL* out) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }

private:
    void* interface_for(REFIID riid) override {
        return IsEqualIID(riid, IID_ICoreWebView2CustomSchemeRegistration)
                   ? static_cast<ICoreWebView2CustomSchemeRegistration*>(this)
                   : nullptr;
    }
};

// The environment's options: the browser arguments, the SDK's own version as the oldest runtime
// it works with, the application's scheme, and the runtime's defaults for the rest.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
public:
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy_out(std::wstring(BROWSER_ARGUMENTS), value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_ACCESSDENIED; }
    // Unset: the runtime's own default.
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return none(value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_out(wide(ZORAVIN_WEBVIEW2_TARGET_VERSION), value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        return SchemeRegistration::flag_out(FALSE, allow);
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                           ICoreWebView2CustomSchemeRegistration*** out) override {
        if (!count || !out) return E_POINTER;
        *out = static_cast<ICoreWebView2CustomSchemeRegistration**>(CoTaskMemAlloc(sizeof(void*)));
        if (!*out) return E_OUTOFMEMORY;
        (*out)[0] = scheme_.get();
        scheme_->AddRef();
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
        return E_ACCESSDENIED;
    }

private:
    void* interface_for(REFIID riid) override {
        if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions))
            return static_cast<ICoreWebView2EnvironmentOptions*>(this);
        if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4))
            return static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        return nullptr;
    }
    static HRESULT none(LPWSTR* value) {
        if (!value) return E_POINTER;
        *value = nullptr;
        return S_OK;
    }
    Ref<SchemeRegistration> scheme_ = make_com<SchemeRegistration>();
};

// An application, not a browser: no browser keys (F5, Ctrl+R, Ctrl+P, Ctrl+F; the page's own keys
// and the clipboard's stay), no zoom by keys, wheel or pinch, no swipe back, nothing remembered
// of what is typed, and no status bar. DevTools only for automation.
void behave_as_app(const Ref<ICoreWebView2Settings>& settings, bool automation) {
    settings->put_AreDevToolsEnabled(automation ? TRUE : FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    if (auto s3 = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
        s3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    if (auto s4 = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
        s4->put_IsPasswordAutosaveEnabled(FALSE);
        s4->put_IsGeneralAutofillEnabled(FALSE);
    }
    if (auto s5 = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) s5->put_IsPinchZoomEnabled(FALSE);
    if (auto s6 = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6))
        s6->put_IsSwipeNavigationEnabled(FALSE);
}

// The browser's menu (back, reload, save as, print) never shows; a text field keeps its
// clipboard entries.
HRESULT on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
    Ref<ICoreWebView2ContextMenuTarget> target;
    BOOL editable = FALSE;
    if (FAILED(args->get_ContextMenuTarget(target.put())) || !target || FAILED(target->get_IsEditable(&editable)) ||
        !editable)
        return args->put_Handled(TRUE);
    Ref<ICoreWebView2ContextMenuItemCollection> items;
    UINT32 count = 0;
    if (FAILED(args->get_MenuItems(items.put())) || !items || FAILED(items->get_Count(&count)))
        return args->put_Handled(TRUE);
    for (UINT32 i = count; i-- > 0;) {
        Ref<ICoreWebView2ContextMenuItem> item;
        CoString name;
        if (SUCCEEDED(items->GetValueAtIndex(i, item.put())) && item && SUCCEEDED(item->get_Name(name.put()))) {
            const std::wstring text = name.wide();
            if (text == L"cut" || text == L"copy" || text == L"paste" || text == L"selectAll") continue;
        }
        items->RemoveValueAtIndex(i);
    }
    return S_OK;
}

// Runs the thread's messages until `done` holds; false when the loop was asked to quit first
// (the quit stays queued for the outer loop).
template <class Done>
bool pump_until(Done done) {
    MSG msg;
    while (!done()) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

// What a wait for the runtime ends with: E_ABORT when the wait gave up first.
template <class T>
struct Created {
    HRESULT result = E_ABORT;
    Ref<T> made;
};

// What an abandoned creation made, let go of: a controller nobody will show is closed, so its
// browser processes end.
void let_go(ICoreWebView2Environment*) {}
void let_go(ICoreWebView2Controller* controller) { controller->Close(); }
void let_go(ICoreWebView2CompositionController* made) {
    if (auto controller =
            Ref<ICoreWebView2CompositionController>(made).query<ICoreWebView2Controller>(IID_ICoreWebView2Controller))
        controller->Close();
}

// Starts a creation of the runtime with `start` (given the completion handler of interface H)
// and runs the thread's messages until the runtime has answered, `give_up` holds or a quit is
// asked. The runtime answers whenever it is ready, also after the wait has given up, so the
// completion writes into state it shares with the wait, never into the wait's frame; what it
// makes after the wait gave up is let go of at once.
template <class H, class T, class Start, class GiveUp>
Created<T> await_creation(REFIID handler_iid, Start start, GiveUp give_up) {
    struct Shared {
        Created<T> answer{E_PENDING, {}};
        bool abandoned = false;
    };
    auto shared = std::make_shared<Shared>();
    auto done = make_handler<H>(handler_iid, [shared](HRESULT hr, T* made) {
        if (shared->abandoned) {
            if (made) let_go(made);
            return S_OK;
        }
        shared->answer = Created<T>{SUCCEEDED(hr) && !made ? E_POINTER : hr, Ref<T>(made)};
        return S_OK;
    });
    if (const HRESULT started = start(done.get()); FAILED(started)) return Created<T>{started, {}};
    auto answered = [&] { return shared->answer.result != E_PENDING; };
    const bool waited = pump_until([&] { return answered() || give_up(); });
    if (!waited || !answered() || give_up()) {
        shared->abandoned = true;
        if (shared->answer.made) let_go(shared->answer.made.get());
        return Created<T>{};
    }
    return std::move(shared->answer);
}

// A layered window shows nothing until it has an alpha. At full opacity it draws as before, and
// a window without a surface of its own keeps its visuals' per-pixel alpha.
void make_opaque_layer(HWND hwnd) { SetLayeredWindowAttributes(hwnd, 0, 255, LWA_ALPHA); }

class WvApp;

class WvWindow final : public Window, public BridgedWindow, public std::enable_shared_from_this<WvWindow> {
public:
    WvWindow(WvApp& app, WindowConfig config) : app_(app), config_(std::move(config)) {}

    std::string label() const override { return config_.label; }
    os::WindowId native_handle() override { return reinterpret_cast<os::WindowId>(hwnd_); }
    Status show() override {
        settle_first_show();
        return act([&] { ShowWindow(hwnd_, config_.focused ? SW_SHOW : SW_SHOWNOACTIVATE); });
    }
    Status hide() override {
        settle_first_show();
        return act([&] { ShowWindow(hwnd_, SW_HIDE); });
    }
    Status minimise() override {
        return act([&] { ShowWindow(hwnd_, SW_MINIMIZE); });
    }
    Status unminimise() override {
        return act([&] {
            if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
        });
    }
    Status set_focus() override {
        return act([&] {
            SetForegroundWindow(hwnd_);
            SetFocus(hwnd_);
        });
    }
    Status destroy() override {
        if (!hwnd_) return {};
        auto keep = shared_from_this();
        DestroyWindow(hwnd_);
        return {};
    }
    Result<bool> is_visible() override {
        if (!hwnd_) return gone();
        return IsWindowVisible(hwnd_) != FALSE;
    }
    Result<bool> is_minimised() override {
        if (!hwnd_) return gone();
        return IsIconic(hwnd_) != FALSE;
    }
    Status set_position_physical(std::int32_t x, std::int32_t y) override {
        return act([&] { SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); });
    }
    Status set_size_physical(std::uint32_t width, std::uint32_t height) override {
        if (!hwnd_) return gone();
        const SIZE outer = outer_size(static_cast<LONG>(width), static_cast<LONG>(height));
        SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return {};
    }
    Status set_size_logical(double width, double height) override {
        if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1)
            return make_error("invalid window size");
        const double s = scale();
        return set_size_physical(static_cast<std::uint32_t>(std::lround(width * s)),
                                 static_cast<std::uint32_t>(std::lround(height * s)));
    }
    Result<Rect> outer_rect_physical() override {
        if (!hwnd_) return gone();
        RECT r{};
        if (!GetWindowRect(hwnd_, &r)) return make_error("GetWindowRect failed");
        return Rect{r.left, r.top, static_cast<std::uint32_t>(r.right - r.left),
                    static_cast<std::uint32_t>(r.bottom - r.top)};
    }
    Result<double> scale_factor() override {
        if (!hwnd_) return gone();
        return scale();
    }
    Status center() override {
        if (!hwnd_) return gone();
        auto monitor = current_monitor();
        if (!monitor) return make_error("the window has no monitor");
        auto rect = outer_rect_physical();
        if (!rect) return make_error(rect.error());
        const auto& wa = monitor->work_area;
        return set_position_physical(
            wa.x + (static_cast<std::int32_t>(wa.width) - static_cast<std::int32_t>(rect->width)) / 2,
            wa.y + (static_cast<std::int32_t>(wa.height) - static_cast<std::int32_t>(rect->height)) / 2);
    }
    Status set_default_icon() override {
        if (!hwnd_) return gone();
        HINSTANCE module = GetModuleHandleW(nullptr);
        auto load = [&](int metric_x, int metric_y) {
            return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(DEFAULT_ICON_ID), IMAGE_ICON,
                                                 GetSystemMetrics(metric_x), GetSystemMetrics(metric_y), LR_SHARED));
        };
        HICON big = load(SM_CXICON, SM_CYICON);
        HICON small = load(SM_CXSMICON, SM_CYSMICON);
        if (!big && !small) return make_error("the application has no icon");
        SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
        SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
        return {};
    }
    Status set_always_on_top(bool on) override {
        return act([&] {
            SetWindowPos(hwnd_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        });
    }
    Status set_ignore_cursor_events(bool ignore) override {
        return act([&] {
            // Transparent to the mouse needs a layered window; at full opacity it draws as before.
            LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
            if (ignore) {
                SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, style | WS_EX_TRANSPARENT | WS_EX_LAYERED);
                if (!(style & WS_EX_LAYERED)) make_opaque_layer(hwnd_);
                // A press the page still holds ends with the editing.
                if (GetCapture() == hwnd_) ReleaseCapture();
            } else {
                SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, style & ~static_cast<LONG_PTR>(WS_EX_TRANSPARENT));
            }
            forward_mouse_ = !ignore;
        });
    }
    Status set_background_color(Color color) override {
        return act([&] {
            background_ = color;
            InvalidateRect(hwnd_, nullptr, TRUE);
        });
    }
    Status set_webview_background_color(Color color) override;
    std::optional<Monitor> current_monitor() override {
        if (!hwnd_) return std::nullopt;
        return monitor_info(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), scale());
    }
    std::optional<Monitor> primary_monitor() override {
        return monitor_info(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), GetDpiForSystem() / 96.0);
    }

    Window& window() override { return *this; }
    // Asynchronous: the page's own message handler is still running.
    void close_from_page() override {
        if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    }
    void start_dragging() override {
        if (!hwnd_) return;
        POINT at{};
        GetCursorPos(&at);
        ReleaseCapture();
        PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
    }

    WvApp& app() { return app_; }
    const WindowConfig& config() const { return config_; }
    HWND hwnd() const { return hwnd_; }
    ICoreWebView2* view() const { return view_.get(); }
    void attach(HWND hwnd) { hwnd_ = hwnd; }
    void attach_view(Ref<ICoreWebView2Controller> controller, Ref<ICoreWebView2> view) {
        controller_ = std::move(controller);
        view_ = std::move(view);
        composition_ = controller_.query<ICoreWebView2CompositionController>(IID_ICoreWebView2CompositionController);
        if (composition_) watch_cursor();
        fit_view();
    }
    // The visual tree a composition-hosted web view draws into, kept as long as the view.
    void attach_visuals(Ref<IDCompositionTarget> target, Ref<IDCompositionVisual> root) {
        target_ = std::move(target);
        root_ = std::move(root);
    }
    // The window is going: the web view closes with it.
    void detach() {
        if (controller_) controller_->Close();
        controller_ = Ref<ICoreWebView2Controller>();
        composition_ = Ref<ICoreWebView2CompositionController>();
        view_ = Ref<ICoreWebView2>();
        root_ = Ref<IDCompositionVisual>();
        target_ = Ref<IDCompositionTarget>();
        hwnd_ = nullptr;
    }
    // A composition-hosted web view gets the mouse only through the window: while the window
    // takes the mouse, its messages go on to the page. Answers whether the message was taken.
    bool forward_mouse(UINT message, WPARAM wparam, LPARAM lparam) {
        if (!composition_ || !forward_mouse_) return false;
        POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
        UINT32 data = 0;
        switch (message) {
            case WM_MOUSEWHEEL:
            case WM_MOUSEHWHEEL:
                data = static_cast<UINT32>(GET_WHEEL_DELTA_WPARAM(wparam));
                ScreenToClient(hwnd_, &at);  // wheel messages come in screen coordinates
                break;
            case WM_XBUTTONDOWN:
            case WM_XBUTTONUP:
            case WM_XBUTTONDBLCLK: data = GET_XBUTTON_WPARAM(wparam); break;
            case WM_MOUSEMOVE:
                if (!tracking_mouse_) {
                    // The page hears when the pointer leaves, to end its hover states.
                    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd_, 0};
                    tracking_mouse_ = TrackMouseEvent(&track) != FALSE;
                }
                break;
            case WM_MOUSELEAVE:
                tracking_mouse_ = false;
                at = POINT{};
                break;
            case WM_LBUTTONDOWN:
            case WM_MBUTTONDOWN:
            case WM_RBUTTONDOWN:
                // A drag that leaves the window stays with the page until the button is released.
                SetCapture(hwnd_);
                break;
            case WM_LBUTTONUP:
            case WM_MBUTTONUP:
            case WM_RBUTTONUP:
                if (GetCapture() == hwnd_) ReleaseCapture();
                break;
            default: break;
        }
        composition_->SendMouseInput(static_cast<COREWEBVIEW2_MOUSE_EVENT_KIND>(message),
                                     static_cast<COREWEBVIEW2_MOUSE_EVENT_VIRTUAL_KEYS>(GET_KEYSTATE_WPARAM(wparam)),
                                     data, at);
        return true;
    }
    // The page's cursor over a composition-hosted web view; false when the window's own applies.
    bool set_page_cursor() {
        HCURSOR cursor = nullptr;
        if (!composition_ || FAILED(composition_->get_Cursor(&cursor)) || !cursor) return false;
        SetCursor(cursor);
        return true;
    }
    // The window stays hidden until its page has loaded (or the fallback time has passed).
    void hold_first_show() {
        first_show_ = FirstShow(true);
        SetTimer(hwnd_, FIRST_SHOW_TIMER, FIRST_SHOW_FALLBACK_MS, nullptr);
    }
    void page_load(PageLoad stage) {
        if (first_show_.on_load(stage)) (void)show();
    }
    void first_show_fallback() {
        if (first_show_.on_fallback()) (void)show();
    }
    void fit_view() {
        if (!controller_ || !hwnd_) return;
        RECT client{};
        GetClientRect(hwnd_, &client);
        const LONG edge = resize_edge();
        InflateRect(&client, -edge, -edge);
        controller_->put_Bounds(client);
    }
    // The resize edge around the web view of a frameless, resizable window (physical pixels).
    LONG resize_edge() const { return has_resize_edge(config_) ? std::lround(RESIZE_EDGE * scale()) : 0; }
    static bool has_resize_edge(const WindowConfig& config) {
        return config.resizable && !config.decorations && !config.transparent;
    }
    // What a point (screen coordinates) of a frameless, resizable window resizes: an edge, a
    // corner (the edge's first stretch from it), or nothing (the page's own).
    LRESULT hit_test(LPARAM at) const {
        const LONG edge = resize_edge();
        RECT r{};
        if (!edge || !GetWindowRect(hwnd_, &r)) return HTNOWHERE;
        const POINT p{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
        const LONG corner = 4 * edge;
        const bool left = p.x < r.left + edge, right = p.x >= r.right - edge;
        const bool top = p.y < r.top + edge, bottom = p.y >= r.bottom - edge;
        const bool near_left = p.x < r.left + corner, near_right = p.x >= r.right - corner;
        const bool near_top = p.y < r.top + corner, near_bottom = p.y >= r.bottom - corner;
        if ((top && near_left) || (left && near_top)) return HTTOPLEFT;
        if ((top && near_right) || (right && near_top)) return HTTOPRIGHT;
        if ((bottom && near_left) || (left && near_bottom)) return HTBOTTOMLEFT;
        if ((bottom && near_right) || (right && near_bottom)) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
        return HTCLIENT;
    }
    void moved() {
        if (controller_) controller_->NotifyParentWindowPositionChanged();
    }
    void focus_view() {
        if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    void run_script(const std::string& script) {
        if (view_) view_->ExecuteScript(wide(script).c_str(), nullptr);
    }
    void post_answer(const std::string& text) {
        if (view_) view_->PostWebMessageAsString(wide(text).c_str());
    }
    // Which document the page is: call ids restart in every document, so an answer is only for
    // the document that asked.
    std::uint64_t document() const { return document_; }
    void new_document() { ++document_; }
    void reload() {
        if (view_) view_->Reload();
    }
    // The page's renderer ended or hung: reloaded at once the first time; a second time within
    // RENDERER_RETRY_WINDOW_MS the player is asked. Answers whether to ask.
    bool renderer_failed(std::uint64_t now_ms) {
        if (asking_) return false;
        const bool again = last_renderer_failure_ && now_ms - *last_renderer_failure_ < RENDERER_RETRY_WINDOW_MS;
        last_renderer_failure_ = now_ms;
        if (!again) reload();
        return asking_ = again;
    }
    // The player answered: retrying starts afresh.
    void asked(bool retry) {
        asking_ = false;
        last_renderer_failure_.reset();
        if (retry) reload();
    }
    std::optional<Color> background() const { return background_; }
    double scale() const { return hwnd_ ? std::max(1u, GetDpiForWindow(hwnd_)) / 96.0 : 1.0; }
    // The outer size of a window of this style whose inner size is given.
    SIZE outer_size(LONG width, LONG height) const {
        if (!config_.decorations) return SIZE{width + 2 * resize_edge(), height + 2 * resize_edge()};
        RECT r{0, 0, width, height};
        AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)));
        return SIZE{r.right - r.left, r.bottom - r.top};
    }

private:
    static Error gone() { return make_error("the window is gone"); }
    void settle_first_show() {
        first_show_.cancel();
        if (hwnd_) KillTimer(hwnd_, FIRST_SHOW_TIMER);
    }
    template <class F>
    Status act(F&& f) {
        if (!hwnd_) return gone();
        f();
        return {};
    }
    static std::optional<Monitor> monitor_info(HMONITOR monitor, double scale) {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
        auto rect = [](const RECT& r) {
            return Rect{r.left, r.top, static_cast<std::uint32_t>(std::max(0L, r.right - r.left)),
                        static_cast<std::uint32_t>(std::max(0L, r.bottom - r.top))};
        };
        return Monitor{rect(info.rcMonitor), rect(info.rcWork), scale};
    }

    void watch_cursor() {
        EventRegistrationToken token{};
        HWND hwnd = hwnd_;
        composition_->add_CursorChanged(make_handler<ICoreWebView2CursorChangedEventHandler>(
                                            IID_ICoreWebView2CursorChangedEventHandler,
                                            [hwnd](ICoreWebView2CompositionController* sender, IUnknown*) {
                                                // At once when the pointer is over the page, else
                                                // at its next WM_SETCURSOR.
                                                POINT at{};
                                                HCURSOR cursor = nullptr;
                                                if (GetCursorPos(&at) && WindowFromPoint(at) == hwnd &&
                                                    SUCCEEDED(sender->get_Cursor(&cursor)) && cursor)
                                                    SetCursor(cursor);
                                                return S_OK;
                                            })
                                            .get(),
                                        &token);
    }

    WvApp& app_;
    WindowConfig config_;
    HWND hwnd_ = nullptr;
    Ref<ICoreWebView2Controller> controller_;
    Ref<ICoreWebView2CompositionController> composition_;
    Ref<IDCompositionTarget> target_;
    Ref<IDCompositionVisual> root_;
    Ref<ICoreWebView2> view_;
    std::optional<Color> background_;
    FirstShow first_show_{false};
    std::uint64_t document_ = 0;
    std::optional<std::uint64_t> last_renderer_failure_;
    bool asking_ = false;
    bool forward_mouse_ = true;
    bool tracking_mouse_ = false;
};

class WvApp final : public BackendApp<WvWindow> {
public:
    WvApp(const Builder::Parts& parts, const AppContext& context, os::Os& os)
        : parts_(parts), context_(context), os_(os), bridge_(*this, context, os, parts.opener, parts.invoke), tasks_(4),
          blocking_(8) {}
    ~WvApp() override {
        // Windows left after the loop close their web views before the runtime goes; the loop
        // has ended, so their going asks no quit of the thread.
        loop_ended_ = true;
        for (auto& window : windows()) (void)window->destroy();
        if (post_window_) DestroyWindow(post_window_);
    }

    // The window classes, the main thread's message window and the data folder.
    Status prepare(CreateComposition create_composition);
    // The runtime's environment; false when a quit was asked first.
    Result<bool> open_environment(const CreateEnvironment& create_environment);
    // A window, hidden until its page is open (or for good when configured so).
    Result<std::shared_ptr<WvWindow>> make_window(const WindowConfig& config);
    // The window's web view on its page; false when the window went or a quit was asked first.
    Result<bool> open_page(const std::shared_ptr<WvWindow>& window);
    int exit_code() const { return exit_code_.load(); }
    int loop() {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return exit_code_.load();
    }

    Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
    void spawn_task(std::function<void()> work) override { tasks_.spawn(std::move(work)); }
    void spawn_blocking(std::function<void()> work) override { blocking_.spawn(std::move(work)); }
    void request_exit(int code) override {
        exit_code_.store(code);
        if (on_main_thread()) PostQuitMessage(code);
        else post_to_main([code] { PostQuitMessage(code); });
    }
    std::string app_data_dir() override { return app_data_folder(os_, context_.identity.identifier).value_or(""); }

    void notify(Window& window, WindowEvent event) {
        if (parts_.window_events) parts_.window_events(window, event);
    }
    void gone(WvWindow& window) {
        const std::string label = window.label();
        window.detach();
        notify(window, WindowEvent::Destroyed);
        if (remove(label) && !loop_ended_) PostQuitMessage(exit_code_.load());
    }

private:
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK post_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    void wake_main_loop() override { PostMessageW(post_window_, RUN_POSTED, 0, 0); }
    Result<bool> open_web_view(const std::shared_ptr<WvWindow>& window);
    Result<Ref<ICoreWebView2Controller>> open_composition(const std::shared_ptr<WvWindow>& window);
    void on_process_failed(const std::shared_ptr<WvWindow>& window, COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    void watch(const std::shared_ptr<WvWindow>& window, ICoreWebView2* view);
    HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args);
    void on_message(const std::string& label, ICoreWebView2WebMessageReceivedEventArgs* args);
    void on_permission(ICoreWebView2PermissionRequestedEventArgs* args);
    void on_new_window(const std::string& label, ICoreWebView2NewWindowRequestedEventArgs* args);
    void on_frame(ICoreWebView2Frame* frame);

    const Builder::Parts& parts_;
    const AppContext& context_;
    os::Os& os_;
    Bridge bridge_;
    Ref<ICoreWebView2Environment> environment_;
    CreateComposition create_composition_;
    // One for every see-through window, made when the first one is.
    Ref<IDCompositionDevice> composition_;
    HWND post_window_ = nullptr;
    bool browser_gone_ = false;
    bool loop_ended_ = false;
    // Last, so they are joined first: their tasks may still look up windows.
    TaskPool tasks_;
    TaskPool blocking_;
    std::atomic<int> exit_code_ = 0;
};

Status WvWindow::set_webview_background_color(Color color) {
    if (!hwnd_) return gone();
    auto controller2 = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2);
    if (!controller2) return make_error("the web view cannot change its background");
    const HRESULT hr = controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{color.a, color.r, color.g, color.b});
    if (FAILED(hr)) return make_error(error_text("the web view refused the background colour", hr));
    return {};
}

LRESULT CALLBACK WvApp::post_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == RUN_POSTED) {
        if (auto* app = reinterpret_cast<WvApp*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) app->run_posted();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK WvApp::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        // Known from the first message on, so a frameless window never gets a frame.
        auto* created = static_cast<WvWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        created->attach(hwnd);
    }
    auto* raw = reinterpret_cast<WvWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!raw) return DefWindowProcW(hwnd, message, wparam, lparam);
    auto window = raw->shared_from_this();  // alive for this message, whatever it does
    WvApp& app = window->app();
    switch (message) {
        case WM_SIZE: window->fit_view(); break;
        case WM_TIMER:
            if (wparam != FIRST_SHOW_TIMER) break;
            window->first_show_fallback();
            return 0;
        case WM_MOVE: window->moved(); break;
        case WM_SETFOCUS: window->focus_view(); break;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK:
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL:
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP:
        case WM_XBUTTONDBLCLK:
        case WM_MOUSELEAVE:
            if (window->forward_mouse(message, wparam, lparam)) return 0;
            break;
        case WM_SETCURSOR:
            if (LOWORD(lparam) == HTCLIENT && window->set_page_cursor()) return TRUE;
            break;
        case WM_NCCALCSIZE:
            // No frame: the page draws its own title bar over the whole window.
            if (wparam && !window->config().decorations) return 0;
            break;
        case WM_NCHITTEST:
            if (const LRESULT hit = window->hit_test(lparam); hit != HTNOWHERE) return hit;
            break;
        case WM_SYSCOMMAND:
            // Not even the system menu or a key maximises a window that may not be.
            if ((wparam & 0xFFF0) == SC_MAXIMIZE && !window->config().maximizable) return 0;
            break;
        case WM_GETMINMAXINFO: {
            const auto& config = window->config();
            if (config.min_width || config.min_height) {
                const double s = window->scale();
                const SIZE min = window->outer_size(static_cast<LONG>(std::lround(config.min_width.value_or(1) * s)),
                                                    static_cast<LONG>(std::lround(config.min_height.value_or(1) * s)));
                auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
                info->ptMinTrackSize = POINT{min.cx, min.cy};
            }
            return 0;
        }
        case WM_ERASEBKGND: {
            const Color c = window->background().value_or(Color{0, 0, 0, 0});
            RECT r{};
            GetClientRect(hwnd, &r);
            HBRUSH brush = CreateSolidBrush(RGB(c.r, c.g, c.b));
            FillRect(reinterpret_cast<HDC>(wparam), &r, brush);
            DeleteObject(brush);
            return 1;
        }
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CLOSE: app.notify(*window, WindowEvent::CloseRequested); break;  // the close goes on
        case WM_DESTROY: app.gone(*window); return 0;
        case WM_NCDESTROY: SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0); break;
        default: break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

Status WvApp::prepare(CreateComposition create_composition) {
    create_composition_ = std::move(create_composition);
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW post_class{};
    post_class.cbSize = sizeof post_class;
    post_class.lpfnWndProc = &WvApp::post_proc;
    post_class.hInstance = module;
    post_class.lpszClassName = POST_CLASS;
    RegisterClassExW(&post_class);  // fails harmlessly when a second application registers it again
    post_window_ = CreateWindowExW(0, POST_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    if (!post_window_) return make_error("cannot create the main thread's message window");
    SetWindowLongPtrW(post_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &WvApp::window_proc;
    window_class.hInstance = module;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hIcon = LoadIconW(module, MAKEINTRESOURCEW(DEFAULT_ICON_ID));
    window_class.lpszClassName = WINDOW_CLASS;
    RegisterClassExW(&window_class);

    auto data = web_data_folder(os_, context_.identity.identifier);
    if (!data) return make_error(data.error());
    if (auto made = os_.create_directories(*data); !made) return make_error("cannot create the data folder " + *data);
    return {};
}

Result<bool> WvApp::open_environment(const CreateEnvironment& create_environment) {
    const std::wstring data = wide(web_data_folder(os_, context_.identity.identifier).value_or(""));
    auto options = make_com<EnvironmentOptions>();
    auto created = await_creation<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, ICoreWebView2Environment>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
            return create_environment(data.c_str(), options.get(), done);
        },
        [] { return false; });
    if (created.result == E_ABORT) return false;
    if (FAILED(created.result))
        return make_error(error_text("the WebView2 environment cannot be created", created.result));
    environment_ = std::move(created.made);
    return true;
}

Result<std::shared_ptr<WvWindow>> WvApp::make_window(const WindowConfig& config) {
    if (!on_main_thread()) return make_error("windows are created on the main thread");
    if (config.label.empty()) return make_error("a window needs a label");
    if (find(config.label)) return make_error("a window labelled " + config.label + " already exists");

    auto window = std::make_shared<WvWindow>(*this, config);
    DWORD style = config.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME;
    if (!config.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME);
    // A frameless window that keeps a caption style in the system's eyes: its shadow, snapping
    // and minimise animation (it never draws a caption: its whole area is the page's).
    const bool resize_edge = WvWindow::has_resize_edge(config);
    if (resize_edge) style |= WS_CAPTION;
    if (config.maximizable && !config.decorations) style |= WS_MAXIMIZEBOX;
    if (!config.maximizable) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
    DWORD ex_style = config.always_on_top ? WS_EX_TOPMOST : 0;
    // A see-through window has no surface of its own: what shows is its web view's visual, with
    // the page's own transparency. It is layered from the start, so making it transparent to
    // the mouse never changes how it draws.
    if (config.transparent) ex_style |= WS_EX_NOREDIRECTIONBITMAP | WS_EX_LAYERED;

    // Centred on the primary monitor's work area at the system's scale.
    const double s = GetDpiForSystem() / 96.0;
    LONG width = static_cast<LONG>(std::lround(config.width * s)),
         height = static_cast<LONG>(std::lround(config.height * s));
    if (config.decorations) {
        RECT r{0, 0, width, height};
        AdjustWindowRectEx(&r, style, FALSE, ex_style);
        width = r.right - r.left;
        height = r.bottom - r.top;
    } else if (resize_edge) {
        width += 2 * std::lround(RESIZE_EDGE * s);
        height += 2 * std::lround(RESIZE_EDGE * s);
    }
    RECT work{0, 0, width, height};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int x = work.left + (work.right - work.left - width) / 2,
              y = work.top + (work.bottom - work.top - height) / 2;

    HWND hwnd = CreateWindowExW(ex_style, WINDOW_CLASS, wide(config.title).c_str(), style, x, y, width, height, nullptr,
                                nullptr, GetModuleHandleW(nullptr), window.get());
    if (!hwnd) return make_error("cannot create the window " + config.label);
    if (ex_style & WS_EX_LAYERED) make_opaque_layer(hwnd);
    if (resize_edge) {
        // A frame of the compositor's own, one pixel into the window: the shadow.
        const MARGINS shadow{0, 0, 1, 0};
        DwmExtendFrameIntoClientArea(hwnd, &shadow);
    }
    add(config.label, window);
    if (config.transparent) {
        // Fully transparent until the page draws: black with no alpha under the compositor.
        (void)window->set_background_color(Color{0, 0, 0, 0});
    } else if (config.background) {
        (void)window->set_background_color(*config.background);
    }
    return window;
}

Result<bool> WvApp::open_page(const std::shared_ptr<WvWindow>& window) {
    auto opened = open_web_view(window);
    if (!opened || !*opened) return opened;
    const WindowConfig& config = window->config();
    if (config.transparent) (void)window->set_webview_background_color(Color{0, 0, 0, 0});
    else if (config.background) (void)window->set_webview_background_color(*config.background);
    window->view()->Navigate(wide(app_url(config.url)).c_str());
    if (config.visible) window->hold_first_show();
    return true;
}

Result<std::shared_ptr<Window>> WvApp::create_window(const WindowConfig& config) {
    auto window = make_window(config);
    if (!window) return make_error(window.error());
    auto opened = open_page(*window);
    if (!opened || !*opened) {
        (void)(*window)->destroy();
        if (!opened) return make_error(opened.error());
        return make_error("the window " + config.label + " went before its web view was ready");
    }
    return std::shared_ptr<Window>(*window);
}

// Makes a controller of the window's web view with `start` (given the completion handler of
// interface H); an empty one when the window went or a quit was asked first.
template <class H, class C, class Start>
Result<Ref<C>> await_controller(const WvWindow& window, REFIID handler_iid, Start start) {
    auto created = await_creation<H, C>(handler_iid, start, [&] { return !window.hwnd(); });
    if (created.result == E_ABORT) return Ref<C>();
    if (FAILED(created.result))
        return make_error(error_text("cannot create the web view of " + window.label(), created.result));
    return std::move(created.made);
}

// A see-through window's web view: hosted as a visual of the window's DirectComposition tree
// (the runtime draws it with per-pixel alpha, which a child window's web view cannot show over
// the desktop), its mouse input forwarded by the window. Empty when the wait gave up.
Result<Ref<ICoreWebView2Controller>> WvApp::open_composition(const std::shared_ptr<WvWindow>& window) {
    auto environment3 = environment_.query<ICoreWebView2Environment3>(IID_ICoreWebView2Environment3);
    if (!environment3) return make_error("the WebView2 runtime cannot host a see-through window");
    if (!composition_) {
        const HRESULT made = create_composition_ ? create_composition_(composition_.put()) : E_NOTIMPL;
        if (FAILED(made) || !composition_) {
            composition_ = Ref<IDCompositionDevice>();
            return make_error(error_text("DirectComposition is not available", FAILED(made) ? made : E_POINTER));
        }
    }
    auto created = await_controller<ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler,
                                    ICoreWebView2CompositionController>(
        *window, IID_ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler,
        [&](ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* done) {
            return environment3->CreateCoreWebView2CompositionController(window->hwnd(), done);
        });
    if (!created) return make_error(created.error());
    if (!*created) return Ref<ICoreWebView2Controller>();
    // The window's tree: a root on top of the window, the web view's visual under it.
    Ref<IDCompositionTarget> target;
    Ref<IDCompositionVisual> root, page;
    HRESULT hr = composition_->CreateTargetForHwnd(window->hwnd(), TRUE, target.put());
    if (SUCCEEDED(hr)) hr = composition_->CreateVisual(root.put());
    if (SUCCEEDED(hr)) hr = target->SetRoot(root.get());
    if (SUCCEEDED(hr)) hr = composition_->CreateVisual(page.put());
    if (SUCCEEDED(hr)) hr = root->AddVisual(page.get(), TRUE, nullptr);
    if (SUCCEEDED(hr)) hr = (*created)->put_RootVisualTarget(page.get());
    if (SUCCEEDED(hr)) hr = composition_->Commit();
    auto controller = created->query<ICoreWebView2Controller>(IID_ICoreWebView2Controller);
    if (FAILED(hr) || !controller) {
        if (controller) controller->Close();
        return make_error(
            error_text("cannot compose the web view of " + window->label(), FAILED(hr) ? hr : E_NOINTERFACE));
    }
    window->attach_visuals(std::move(target), std::move(root));
    return controller;
}

Result<bool> WvApp::open_web_view(const std::shared_ptr<WvWindow>& window) {
    auto opened =
        window->config().transparent
            ? open_composition(window)
            : await_controller<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ICoreWebView2Controller>(
                  *window, IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                  [&](ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
                      return environment_->CreateCoreWebView2Controller(window->hwnd(), done);
                  });
    if (!opened) return make_error(opened.error());
    if (!*opened) return false;
    Ref<ICoreWebView2Controller> controller = std::move(*opened);

    Ref<ICoreWebView2> view;
    if (FAILED(controller->get_CoreWebView2(view.put())) || !view) {
        controller->Close();
        return make_error("the web view of " + window->label() + " has no page");
    }
    Ref<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view->get_Settings(settings.put())) && settings) behave_as_app(settings, parts_.automation);
    // The bridge is in place before any document of the window exists.
    auto scripts = bridge_.page_scripts(window->label());
    if (!scripts) return make_error(scripts.error());
    view->AddScriptToExecuteOnDocumentCreated(wide(*scripts).c_str(), nullptr);
    watch(window, view.get());
    window->attach_view(std::move(controller), std::move(view));
    return true;
}

void WvApp::watch(const std::shared_ptr<WvWindow>& window, ICoreWebView2* view) {
    const std::string label = window->label();
    EventRegistrationToken token{};
    view->AddWebResourceRequestedFilter((wide(APP_SCHEME) + L":*").c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    view->add_WebResourceRequested(
        make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return serve(args); })
            .get(),
        &token);
    view->add_WebMessageReceived(make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
                                     IID_ICoreWebView2WebMessageReceivedEventHandler,
                                     [this, label](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                         on_message(label, args);
                                         return S_OK;
                                     })
                                     .get(),
                                 &token);
    // The bridge trusts the pages of the application's origin, so they stay the only pages, in
    // the window and in its frames.
    auto keep_on_origin = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            CoString uri;
            args->get_Uri(uri.put());
            const std::string target = narrow(uri.wide());
            if (!is_app_origin_url(target) && !target.starts_with("about:")) args->put_Cancel(TRUE);
            return S_OK;
        });
    view->add_NavigationStarting(keep_on_origin.get(), &token);
    std::weak_ptr<WvWindow> weak = window;
    view->add_NavigationCompleted(make_handler<ICoreWebView2NavigationCompletedEventHandler>(
                                      IID_ICoreWebView2NavigationCompletedEventHandler,
                                      [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                                          BOOL success = FALSE;
                                          if (FAILED(args->get_IsSuccess(&success))) success = FALSE;
                                          if (auto w = weak.lock())
                                              w->page_load(success ? PageLoad::Finished : PageLoad::Failed);
                                          return S_OK;
                                      })
                                      .get(),
                                  &token);
    view->add_FrameNavigationStarting(keep_on_origin.get(), &token);
    view->add_NewWindowRequested(make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
                                     IID_ICoreWebView2NewWindowRequestedEventHandler,
                                     [this, label](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                         on_new_window(label, args);
                                         return S_OK;
                                     })
                                     .get(),
                                 &token);
    view->add_PermissionRequested(make_handler<ICoreWebView2PermissionRequestedEventHandler>(
                                      IID_ICoreWebView2PermissionRequestedEventHandler,
                                      [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                                          on_permission(args);
                                          return S_OK;
                                      })
                                      .get(),
                                  &token);
    // window.close() in the page.
    view->add_WindowCloseRequested(
        make_handler<ICoreWebView2WindowCloseRequestedEventHandler>(IID_ICoreWebView2WindowCloseRequestedEventHandler,
                                                                    [weak](ICoreWebView2*, IUnknown*) {
                                                                        if (auto w = weak.lock()) w->close_from_page();
                                                                        return S_OK;
                                                                    })
            .get(),
        &token);
    view->add_ContentLoading(make_handler<ICoreWebView2ContentLoadingEventHandler>(
                                 IID_ICoreWebView2ContentLoadingEventHandler,
                                 [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                     if (auto w = weak.lock()) w->new_document();
                                     return S_OK;
                                 })
                                 .get(),
                             &token);
    view->add_ProcessFailed(make_handler<ICoreWebView2ProcessFailedEventHandler>(
                                IID_ICoreWebView2ProcessFailedEventHandler,
                                [this, weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                                    if (auto w = weak.lock(); w && SUCCEEDED(args->get_ProcessFailedKind(&kind)))
                                        on_process_failed(w, kind);
                                    return S_OK;
                                })
                                .get(),
                            &token);
    if (auto view11 = Ref<ICoreWebView2>(view).query<ICoreWebView2_11>(IID_ICoreWebView2_11)) {
        view11->add_ContextMenuRequested(
            make_handler<ICoreWebView2ContextMenuRequestedEventHandler>(
                IID_ICoreWebView2ContextMenuRequestedEventHandler,
                [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) { return on_context_menu(args); })
                .get(),
            &token);
    }
    if (auto view4 = Ref<ICoreWebView2>(view).query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
        view4->add_FrameCreated(make_handler<ICoreWebView2FrameCreatedEventHandler>(
                                    IID_ICoreWebView2FrameCreatedEventHandler,
                                    [this](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
                                        Ref<ICoreWebView2Frame> frame;
                                        if (SUCCEEDED(args->get_Frame(frame.put())) && frame) on_frame(frame.get());
                                        return S_OK;
                                    })
                                    .get(),
                                &token);
    }
}

HRESULT WvApp::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    Ref<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
    CoString uri;
    request->get_Uri(uri.put());
    const std::string url = narrow(uri.wide());
    std::optional<ServedAsset> served;
    if (is_app_origin_url(url)) served = serve_asset(context_, request_path(url));

    std::wstring headers;
    Ref<IStream> body;
    int status = 404;
    const wchar_t* reason = L"Not Found";
    if (served) {
        status = 200;
        reason = L"OK";
        const bool text = served->content_type.starts_with("text/") || served->content_type == "application/json";
        headers = L"Content-Type: " + wide(served->content_type) + (text ? L"; charset=utf-8" : L"");
        if (served->security_policy) headers += L"\r\nContent-Security-Policy: " + wide(*served->security_policy);
        *body.put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(served->body.data()),
                                        static_cast<UINT>(served->body.size()));
    }
    Ref<ICoreWebView2WebResourceResponse> response;
    const HRESULT made =
        environment_->CreateWebResourceResponse(body.get(), status, reason, headers.c_str(), response.put());
    if (SUCCEEDED(made) && response) args->put_Response(response.get());
    return S_OK;
}

void WvApp::on_message(const std::string& label, ICoreWebView2WebMessageReceivedEventArgs* args) {
    CoString text, source;
    // Only text messages carry a call id to answer.
    if (FAILED(args->TryGetWebMessageAsString(text.put()))) return;
    args->get_Source(source.put());
    auto call = unframe_call(narrow(text.wide()));
    if (!call) return;
    auto window = find(label);
    std::weak_ptr<WvWindow> weak = window;
    // The answer goes to whatever document is current: only the one that asked takes it.
    const std::uint64_t document = window ? window->document() : 0;
    bridge_.handle_message(window.get(), narrow(source.wide()), call->message,
                           [weak, document, id = call->id](const Json& answer) {
                               if (auto w = weak.lock(); w && w->document() == document)
                                   w->post_answer(answer_text(id, answer));
                           });
}

void WvApp::on_process_failed(const std::shared_ptr<WvWindow>& window, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    auto ask = [](HWND owner, std::string_view text, UINT buttons) {
        return MessageBoxW(owner, wide(text).c_str(), wide(MESSAGE_TITLE).c_str(),
                           buttons | MB_ICONERROR | MB_SETFOREGROUND);
    };
    std::weak_ptr<WvWindow> weak = window;
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            if (!window->renderer_failed(os_.now_ms())) return;
            // Asked from the loop, not from inside the runtime's event.
            post_to_main([weak, ask] {
                auto w = weak.lock();
                if (!w || !w->hwnd()) return;
                const bool retry = ask(w->hwnd(), RENDERER_FAILED_TEXT, MB_RETRYCANCEL) == IDRETRY;
                w->asked(retry);
                if (!retry) w->close_from_page();
            });
            return;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            // Every web view goes with the browser process: the player is told once, and the
            // launcher ends as when its main window is closed.
            if (std::exchange(browser_gone_, true)) return;
            post_to_main([this, ask] {
                auto main = find(context_.main_window.label);
                ask(main ? main->hwnd() : nullptr, BROWSER_EXITED_TEXT, MB_OK);
                if (main && main->hwnd()) main->close_from_page();
                else request_exit(exit_code_.load());
            });
            return;
        default: return;  // the runtime starts its other processes again itself
    }
}

void WvApp::on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
    CoString uri;
    args->get_Uri(uri.put());
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    args->get_PermissionKind(&kind);
    // Only the application's own pages are ever granted anything; nothing else asks twice.
    if (!is_app_origin_url(narrow(uri.wide()))) {
        args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
        return;
    }
    if (parts_.permissions && parts_.permissions(permission_kind(kind)) == PermissionDecision::Grant)
        args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
}

void WvApp::on_new_window(const std::string& label, ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Pages never open windows of their own; a link meant for one opens with the system's handler.
    args->put_Handled(TRUE);
    CoString uri;
    args->get_Uri(uri.put());
    const std::string target = narrow(uri.wide());
    if (!parts_.opener || !context_.window_may(label, permission::OPENER_DEFAULT) || !opener_allows(target)) return;
    spawn_blocking([this, target] { (void)os_.open_uri(target); });
}

// Frames get no bridge and no permission: their messages are refused and their requests denied.
void WvApp::on_frame(ICoreWebView2Frame* frame) {
    EventRegistrationToken token{};
    if (auto frame2 = Ref<ICoreWebView2Frame>(frame).query<ICoreWebView2Frame2>(IID_ICoreWebView2Frame2)) {
        Ref<ICoreWebView2Frame2> sender = frame2;
        frame2->add_WebMessageReceived(
            make_handler<ICoreWebView2FrameWebMessageReceivedEventHandler>(
                IID_ICoreWebView2FrameWebMessageReceivedEventHandler,
                [](ICoreWebView2Frame* from, ICoreWebView2WebMessageReceivedEventArgs* args) {
                    CoString text;
                    if (FAILED(args->TryGetWebMessageAsString(text.put()))) return S_OK;
                    auto call = unframe_call(narrow(text.wide()));
                    auto from2 = Ref<ICoreWebView2Frame>(from).query<ICoreWebView2Frame2>(IID_ICoreWebView2Frame2);
                    if (call && from2)
                        from2->PostWebMessageAsString(
                            wide(answer_text(call->id, refusal("frames may not use the launcher bridge"))).c_str());
                    return S_OK;
                })
                .get(),
            &token);
    }
    if (auto frame3 = Ref<ICoreWebView2Frame>(frame).query<ICoreWebView2Frame3>(IID_ICoreWebView2Frame3)) {
        frame3->add_PermissionRequested(make_handler<ICoreWebView2FramePermissionRequestedEventHandler>(
                                            IID_ICoreWebView2FramePermissionRequestedEventHandler,
                                            [](ICoreWebView2Frame*, ICoreWebView2PermissionRequestedEventArgs2* args) {
                                                args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                                                args->put_Handled(TRUE);
                                                return S_OK;
                                            })
                                            .get(),
                                        &token);
    }
}

}  // namespace

std::optional<FramedCall> unframe_call(std::string_view text) {
    const std::size_t cut = text.find(' ');
    if (cut == 0 || cut == std::string_view::npos || cut > 15) return std::nullopt;
    for (char c : text.substr(0, cut))
        if (c < '0' || c > '9') return std::nullopt;
    return FramedCall{std::string(text.substr(0, cut)), std::string(text.substr(cut + 1))};
}

namespace {
Result<std::string> folder_under(os::Os& os, const char* variable, std::string_view identifier) {
    auto base = os.env(variable);
    if (!base || base->empty()) return make_error(std::string("the environment has no ") + variable + " folder");
    return os::join_path(os, *base, std::string(identifier));
}
}  // namespace

Result<std::string> app_data_folder(os::Os& os, std::string_view identifier) {
    return folder_under(os, "APPDATA", identifier);
}

Result<std::string> web_data_folder(os::Os& os, std::string_view identifier) {
    return folder_under(os, "LOCALAPPDATA", identifier);
}

Result<int> run_app(const Builder::Parts& parts, const AppContext& context, os::Os& os,
                    const CreateEnvironment& create_environment, const CreateComposition& create_composition) {
    // Physical pixels everywhere: the overlay covers its monitor exactly.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    struct ComScope {
        bool owned;
        ~ComScope() {
            if (owned) CoUninitialize();
        }
    } com_scope{SUCCEEDED(com)};

    WvApp app(parts, context, os);
    if (auto ready = app.prepare(create_composition); !ready) return make_error(ready.error());
    // The main window exists, hidden and with its title, before the runtime is asked for
    // anything: a second start during this one's start-up finds it and hands over.
    auto main = app.make_window(context.main_window);
    if (!main) return make_error(main.error());
    auto environment = app.open_environment(create_environment);
    if (!environment) return make_error(environment.error());
    auto page = *environment ? app.open_page(*main) : Result<bool>(false);
    if (!page) return make_error(page.error());
    // Closed or asked to quit before it was ready: the quit is queued, the loop ends at once.
    if (!*page) return app.loop();
    if (parts.setup) parts.setup(app);
    const int code = app.loop();
    if (parts.teardown) parts.teardown(app);
    return code;
}

}  // namespace zoravin::shell::webview2
