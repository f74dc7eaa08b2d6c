// A stand-in for the WebView2 runtime and DirectComposition on the SDK's own interfaces (the
// stubs are generated from their headers): an environment that hands out fake controllers and
// web views, which record what the shell asks of them and keep the handlers it registers so a
// test can fire them, and a composition device that records the visual tree it is given. As the
// runtime does, creations complete later, through the asking thread's message loop, and may fail.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/win32/text.h"
#include "shell/webview2/com.h"
#include "webview2_stubs.h"

namespace zoravin::shell::webview2::test {

inline std::string narrow(LPCWSTR text) { return text ? os::win32::from_wide(text) : std::string(); }
inline std::wstring wide(std::string_view text) { return os::win32::to_wide(text).value_or(L""); }

inline HRESULT copy_out(std::string_view text, LPWSTR* out) { return webview2::copy_out(wide(text), out); }

// IUnknown for stubs: answers for every interface of each stub's chain.
template <class... Stubs>
class Fake : public ComObject<Stubs...> {
protected:
    void* interface_for(REFIID riid) override {
        void* found = nullptr;
        ((found = found ? found : Stubs::implements(riid) ? static_cast<Stubs*>(this) : nullptr), ...);
        return found;
    }
};

// What every fake of one environment records, in order ("Navigate zoravin://...").
using Calls = std::shared_ptr<std::vector<std::string>>;

// Work the fake runtime does later on the calling thread, as the runtime's completions arrive:
// a message posted to a message-only window of that thread, or its timer after a delay.
class Later {
public:
    static void run(unsigned delay_ms, std::function<void()> work) {
        Later& later = of_thread();
        const UINT_PTR id = ++later.next_;
        later.work_[id] = std::move(work);
        if (delay_ms == 0) PostMessageW(later.window_, RUN, id, 0);
        else SetTimer(later.window_, id, delay_ms, nullptr);
    }
    // Runs the thread's messages until nothing is left to do later (bounded against a hang).
    static void settle() {
        Later& later = of_thread();
        const ULONGLONG deadline = GetTickCount64() + 30'000;
        MSG msg;
        while (!later.work_.empty() && GetTickCount64() < deadline) {
            if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            else MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    static bool pending() { return !of_thread().work_.empty(); }

private:
    static constexpr UINT RUN = WM_APP + 0x7A;
    Later() {
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = &Later::proc;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"ZoravinFakeWebView2Runtime";
        RegisterClassW(&window_class);
        window_ = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  window_class.hInstance, nullptr);
    }
    static Later& of_thread() {
        thread_local Later later;
        return later;
    }
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message != RUN && message != WM_TIMER) return DefWindowProcW(hwnd, message, wparam, lparam);
        if (message == WM_TIMER) KillTimer(hwnd, wparam);
        Later& later = of_thread();
        auto found = later.work_.find(wparam);
        if (found == later.work_.end()) return 0;
        auto work = std::move(found->second);
        later.work_.erase(found);
        work();
        return 0;
    }
    HWND window_ = nullptr;
    UINT_PTR next_ = 0;
    std::map<UINT_PTR, std::function<void()>> work_;
};

// How one kind of creation answers: after this long, with this result.
struct Completion {
    unsigned delay_ms = 0;
    HRESULT result = S_OK;
};

// Hands `made` (nothing when the completion fails) to `done` later, as the runtime would.
template <class Handler, class Made>
void complete_later(const Completion& how, Handler* done, Ref<Made> made) {
    Later::run(how.delay_ms, [done = Ref<Handler>(done), made, result = how.result] {
        done->Invoke(result, SUCCEEDED(result) ? made.get() : nullptr);
    });
}

// Every setting starts as the runtime's default (on) and records what the shell makes of it.
class FakeSettings final : public Fake<StubICoreWebView2Settings6> {
public:
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override { return set("dev tools", on); }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override { return set("status bar", on); }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override { return set("zoom control", on); }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override { return set("context menus", on); }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL on) override { return set("browser keys", on); }
    HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL on) override { return set("password saving", on); }
    HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL on) override { return set("autofill", on); }
    HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL on) override { return set("pinch zoom", on); }
    HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL on) override { return set("swipe navigation", on); }

    bool on(const std::string& name) const { return !values.contains(name) || values.at(name); }
    std::map<std::string, bool> values;

private:
    HRESULT set(const std::string& name, BOOL on) {
        values[name] = on != FALSE;
        return S_OK;
    }
};

// A right click's menu: its target and the runtime's items, which the shell may thin out or
// take over (no menu at all).
class FakeMenuItem final : public Fake<StubICoreWebView2ContextMenuItem> {
public:
    explicit FakeMenuItem(std::string name) : name(std::move(name)) {}
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override { return copy_out(name, out); }
    std::string name;
};

class FakeMenuItems final : public Fake<StubICoreWebView2ContextMenuItemCollection> {
public:
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* out) override {
        *out = static_cast<UINT32>(items.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 i, ICoreWebView2ContextMenuItem** out) override {
        if (i >= items.size()) return E_INVALIDARG;
        *out = items[i].get();
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 i) override {
        if (i >= items.size()) return E_INVALIDARG;
        items.erase(items.begin() + i);
        return S_OK;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& item : items) out.push_back(item->name);
        return out;
    }
    std::vector<Ref<FakeMenuItem>> items;
};

class FakeMenuTarget final : public Fake<StubICoreWebView2ContextMenuTarget> {
public:
    explicit FakeMenuTarget(bool editable) : editable(editable) {}
    HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* out) override {
        *out = editable ? TRUE : FALSE;
        return S_OK;
    }
    bool editable;
};

class FakeContextMenuArgs final : public Fake<StubICoreWebView2ContextMenuRequestedEventArgs> {
public:
    FakeContextMenuArgs(bool editable, const std::vector<std::string>& names)
        : target(make_com<FakeMenuTarget>(editable)) {
        for (const auto& name : names) menu->items.push_back(make_com<FakeMenuItem>(name));
    }
    HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** out) override {
        *out = menu.get();
        menu->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** out) override {
        *out = target.get();
        target->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL h) override {
        handled = h != FALSE;
        return S_OK;
    }
    Ref<FakeMenuTarget> target;
    Ref<FakeMenuItems> menu = make_com<FakeMenuItems>();
    bool handled = false;
};

class FakeWebView final : public Fake<StubICoreWebView2_11> {
public:
    explicit FakeWebView(Calls calls) : calls_(std::move(calls)) {}

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        *out = settings.get();
        settings->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        calls_->push_back("Navigate " + narrow(uri));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
        calls_->push_back("AddScriptToExecuteOnDocumentCreated");
        document_scripts.push_back(narrow(script));
        if (done) done->Invoke(S_OK, L"1");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
        executed.push_back(narrow(script));
        if (done) done->Invoke(S_OK, L"null");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        posted.push_back(narrow(text));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        resource_filters.push_back(narrow(uri));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        return keep(on_resource, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return keep(on_message, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return keep(on_navigation, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                      EventRegistrationToken* t) override {
        return keep(on_navigation_completed, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                          EventRegistrationToken* t) override {
        return keep(on_frame_navigation, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return keep(on_new_window, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                      EventRegistrationToken* t) override {
        return keep(on_permission, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        return keep(on_close, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler* h,
                                               EventRegistrationToken* t) override {
        return keep(on_frame_created, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* t) override {
        return keep(on_process_failed, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                                 EventRegistrationToken* t) override {
        return keep(on_content_loading, h, t);
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        calls_->push_back("Reload");
        ++reloads;
        return S_OK;
    }
    // The runtime's report that a process of this web view failed.
    void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    // A new document begins to load (a reload, a navigation): the earlier one is gone.
    void load_new_document() {
        if (on_content_loading) on_content_loading->Invoke(this, nullptr);
    }
    HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        return keep(on_context_menu, h, t);
    }

    Ref<FakeSettings> settings = make_com<FakeSettings>();
    std::vector<std::string> document_scripts, executed, posted, resource_filters;
    Ref<ICoreWebView2WebResourceRequestedEventHandler> on_resource;
    Ref<ICoreWebView2WebMessageReceivedEventHandler> on_message;
    Ref<ICoreWebView2NavigationStartingEventHandler> on_navigation, on_frame_navigation;
    Ref<ICoreWebView2NavigationCompletedEventHandler> on_navigation_completed;
    Ref<ICoreWebView2NewWindowRequestedEventHandler> on_new_window;
    Ref<ICoreWebView2PermissionRequestedEventHandler> on_permission;
    Ref<ICoreWebView2WindowCloseRequestedEventHandler> on_close;
    Ref<ICoreWebView2FrameCreatedEventHandler> on_frame_created;
    Ref<ICoreWebView2ProcessFailedEventHandler> on_process_failed;
    Ref<ICoreWebView2ContentLoadingEventHandler> on_content_loading;
    int reloads = 0;
    Ref<ICoreWebView2ContextMenuRequestedEventHandler> on_context_menu;

private:
    template <class H>
    HRESULT keep(Ref<H>& slot, H* handler, EventRegistrationToken* token) {
        slot = Ref<H>(handler);
        if (token) token->value = ++tokens_;
        return S_OK;
    }
    Calls calls_;
    std::int64_t tokens_ = 0;
};

// A controller of either kind: a window's own child web view, or a visual that the window
// composes (then also a composition controller).
class FakeController final : public Fake<StubICoreWebView2Controller2, StubICoreWebView2CompositionController> {
public:
    FakeController(HWND parent, Calls calls, bool composition)
        : parent(parent), composition(composition), view(make_com<FakeWebView>(std::move(calls))) {}

    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        *out = view.get();
        view->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT b) override {
        bounds = b;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override {
        closed = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
        background = c;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_RootVisualTarget(IUnknown* target) override {
        root_visual = Ref<IUnknown>(target);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendMouseInput(COREWEBVIEW2_MOUSE_EVENT_KIND kind,
                                             COREWEBVIEW2_MOUSE_EVENT_VIRTUAL_KEYS keys, UINT32 data,
                                             POINT at) override {
        mouse.push_back({kind, keys, data, at});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cursor(HCURSOR* out) override {
        *out = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_CursorChanged(ICoreWebView2CursorChangedEventHandler* h,
                                                EventRegistrationToken*) override {
        on_cursor = Ref<ICoreWebView2CursorChangedEventHandler>(h);
        return S_OK;
    }

    struct Mouse {
        COREWEBVIEW2_MOUSE_EVENT_KIND kind;
        COREWEBVIEW2_MOUSE_EVENT_VIRTUAL_KEYS keys;
        UINT32 data;
        POINT at;
    };
    HWND parent;
    bool composition;
    Ref<FakeWebView> view;
    RECT bounds{};
    bool closed = false;
    std::optional<COREWEBVIEW2_COLOR> background;
    Ref<IUnknown> root_visual;
    std::vector<Mouse> mouse;
    Ref<ICoreWebView2CursorChangedEventHandler> on_cursor;

protected:
    void* interface_for(REFIID riid) override {
        if (!composition && StubICoreWebView2CompositionController::implements(riid)) return nullptr;
        return Fake::interface_for(riid);
    }
};

class FakeResponse final : public Fake<StubICoreWebView2WebResourceResponse> {
public:
    std::string body, headers, reason;
    int status = 0;
};

class FakeEnvironment final : public Fake<StubICoreWebView2Environment3> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
        auto controller = make_com<FakeController>(parent, calls, false);
        if (SUCCEEDED(controller_completion.result)) controllers.push_back(controller);
        calls->push_back("CreateCoreWebView2Controller");
        complete_later(controller_completion, done, controller);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
        HWND parent, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* done) override {
        auto controller = make_com<FakeController>(parent, calls, true);
        if (SUCCEEDED(composition_completion.result)) controllers.push_back(controller);
        calls->push_back("CreateCoreWebView2CompositionController");
        complete_later(composition_completion, done, Ref<ICoreWebView2CompositionController>(controller.get()));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** out) override {
        auto response = make_com<FakeResponse>();
        response->status = status;
        response->reason = narrow(reason);
        response->headers = narrow(headers);
        if (content) {
            char chunk[4096];
            ULONG got = 0;
            while (SUCCEEDED(content->Read(chunk, sizeof chunk, &got)) && got > 0) response->body.append(chunk, got);
        }
        *out = response.get();
        response->AddRef();
        return S_OK;
    }

    Calls calls = std::make_shared<std::vector<std::string>>();
    // The controllers handed out, in order (a failed creation hands out none).
    std::vector<Ref<FakeController>> controllers;
    Completion controller_completion, composition_completion;
};

// --- event arguments --------------------------------------------------------------------------

class FakeRequest final : public Fake<StubICoreWebView2WebResourceRequest> {
public:
    explicit FakeRequest(std::string uri) : uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return copy_out(uri, out); }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override { return copy_out("GET", out); }
    std::string uri;
};

class FakeResourceArgs final : public Fake<StubICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit FakeResourceArgs(std::string uri) : request(make_com<FakeRequest>(std::move(uri))) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
        *out = request.get();
        request->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override {
        response = Ref<ICoreWebView2WebResourceResponse>(r);
        return S_OK;
    }
    // The response the shell gave, which the fake environment made.
    FakeResponse* served() const { return static_cast<FakeResponse*>(response.get()); }
    Ref<FakeRequest> request;
    Ref<ICoreWebView2WebResourceResponse> response;
};

class FakeMessageArgs final : public Fake<StubICoreWebView2WebMessageReceivedEventArgs> {
public:
    FakeMessageArgs(std::string source, std::string text) : source(std::move(source)), text(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return copy_out(source, out); }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override { return copy_out(text, out); }
    std::string source, text;
};

class FakeNavigationArgs final : public Fake<StubICoreWebView2NavigationStartingEventArgs> {
public:
    explicit FakeNavigationArgs(std::string uri) : uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return copy_out(uri, out); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL c) override {
        cancel = c;
        return S_OK;
    }
    std::string uri;
    BOOL cancel = FALSE;
};

class FakeNavigationCompletedArgs final : public Fake<StubICoreWebView2NavigationCompletedEventArgs> {
public:
    explicit FakeNavigationCompletedArgs(bool success) : success_(success) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override {
        *out = success_ ? TRUE : FALSE;
        return S_OK;
    }

private:
    bool success_;
};

class FakeNewWindowArgs final : public Fake<StubICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit FakeNewWindowArgs(std::string uri) : uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return copy_out(uri, out); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL h) override {
        handled = h;
        return S_OK;
    }
    std::string uri;
    BOOL handled = FALSE;
};

class FakePermissionArgs final : public Fake<StubICoreWebView2PermissionRequestedEventArgs2> {
public:
    FakePermissionArgs(std::string uri, COREWEBVIEW2_PERMISSION_KIND kind) : uri(std::move(uri)), kind(kind) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return copy_out(uri, out); }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
        *out = kind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE s) override {
        state = s;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL h) override {
        handled = h;
        return S_OK;
    }
    std::string uri;
    COREWEBVIEW2_PERMISSION_KIND kind;
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    BOOL handled = FALSE;
};

class FakeFrame final : public Fake<StubICoreWebView2Frame3> {
public:
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken*) override {
        on_message = Ref<ICoreWebView2FrameWebMessageReceivedEventHandler>(h);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2FramePermissionRequestedEventHandler* h,
                                                      EventRegistrationToken*) override {
        on_permission = Ref<ICoreWebView2FramePermissionRequestedEventHandler>(h);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        posted.push_back(narrow(text));
        return S_OK;
    }
    Ref<ICoreWebView2FrameWebMessageReceivedEventHandler> on_message;
    Ref<ICoreWebView2FramePermissionRequestedEventHandler> on_permission;
    std::vector<std::string> posted;
};

class FakeFrameCreatedArgs final : public Fake<StubICoreWebView2FrameCreatedEventArgs> {
public:
    explicit FakeFrameCreatedArgs(Ref<FakeFrame> frame) : frame(std::move(frame)) {}
    HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** out) override {
        *out = frame.get();
        frame->AddRef();
        return S_OK;
    }
    Ref<FakeFrame> frame;
};

class FakeProcessFailedArgs final : public Fake<StubICoreWebView2ProcessFailedEventArgs> {
public:
    explicit FakeProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
        *out = kind;
        return S_OK;
    }
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
};

inline void FakeWebView::fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (on_process_failed) on_process_failed->Invoke(this, make_com<FakeProcessFailedArgs>(kind).get());
}

// --- DirectComposition --------------------------------------------------------------------------

class FakeVisual final : public Fake<StubIDCompositionVisual> {
public:
    HRESULT STDMETHODCALLTYPE AddVisual(IDCompositionVisual* visual, BOOL, IDCompositionVisual*) override {
        children.push_back(Ref<IDCompositionVisual>(visual));
        return S_OK;
    }
    std::vector<Ref<IDCompositionVisual>> children;
};

class FakeTarget final : public Fake<StubIDCompositionTarget> {
public:
    FakeTarget(HWND window, BOOL topmost) : window(window), topmost(topmost) {}
    HRESULT STDMETHODCALLTYPE SetRoot(IDCompositionVisual* visual) override {
        root = Ref<IDCompositionVisual>(visual);
        return S_OK;
    }
    HWND window;
    BOOL topmost;
    Ref<IDCompositionVisual> root;
};

class FakeCompositionDevice final : public Fake<StubIDCompositionDevice> {
public:
    HRESULT STDMETHODCALLTYPE CreateTargetForHwnd(HWND window, BOOL topmost, IDCompositionTarget** out) override {
        auto target = make_com<FakeTarget>(window, topmost);
        targets.push_back(target);
        *out = target.get();
        target->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateVisual(IDCompositionVisual** out) override {
        auto visual = make_com<FakeVisual>();
        *out = visual.get();
        visual->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Commit() override {
        ++commits;
        return S_OK;
    }
    std::vector<Ref<FakeTarget>> targets;
    int commits = 0;
};

}  // namespace zoravin::shell::webview2::test
