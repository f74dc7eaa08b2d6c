// The WebView2 shell's glue, run for real (Win32 windows, the message loop, COM) against a fake
// runtime built on the SDK's interfaces: what it registers, serves, answers, cancels and grants.
#include "shell/webview2/webview2_shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "overlay/overlay_window.h"
#include "overlay/runtime.h"
#include "shell/first_show.h"
#include "shell/page_scripts.h"
#include "support/fake_shell.h"
#include "support/forwarding_os.h"
#include "webview2/fake_webview2.h"

namespace zoravin::shell::webview2 {
namespace {

using namespace test;
namespace fs = std::filesystem;

// script-src is the last directive here, so script hashes added to it make the header end in
// script-src 'self' 'sha256-global' 'sha256-page', the text the asset test searches for.
constexpr std::string_view POLICY = "default-src 'self'; script-src 'self'";
constexpr std::string_view INDEX = "<!doctype html><title>launcher</title>";

// A fixed table keyed by path with its leading slash and in plain characters. "/map/zones
// file.json" holds a real space, so a request for /map/zones%20file.json finds it only if the URI
// was decoded before the lookup.
class Assets final : public AssetSource {
public:
    std::optional<std::string> get(std::string_view key) const override {
        auto it = files_.find(std::string(key));
        if (it == files_.end()) return std::nullopt;
        return it->second;
    }
    // The views point into the keys of files_. They stay valid as long as this object, because
    // nothing changes the map after construction.
    std::vector<std::string_view> keys() const override {
        std::vector<std::string_view> all;
        for (const auto& [key, body] : files_) all.push_back(key);
        return all;
    }
    // The page hash is given for "/index.html" alone. A response that carries both hashes
    // therefore shows that the page was looked up under its table key, whatever route the URI
    // named.
    std::vector<std::string> script_hashes(std::string_view page) const override {
        if (page == "/index.html") return {"'sha256-global'", "'sha256-page'"};
        return {"'sha256-global'"};
    }

private:
    std::map<std::string, std::string> files_{{"/index.html", std::string(INDEX)},
                                              {"/_app/start.js", "export {};"},
                                              {"/map/zones file.json", "[]"}};
};

// The real OS, but with its own per-user folders and an opener that only records.
class TestOs final : public fakes::ForwardingOs {
public:
    explicit TestOs(fs::path root) : ForwardingOs(os::real_os()), root_(std::move(root)) {}
    // Redirects just the two per-user folders, so what the shell stores lands under root_ and goes
    // when the fixture removes that folder. Other variables come from the real environment.
    std::optional<std::string> env(std::string_view name) override {
        if (name == "APPDATA") return (root_ / "Roaming").string();
        if (name == "LOCALAPPDATA") return (root_ / "Local").string();
        return ForwardingOs::env(name);
    }
    Status open_uri(const std::string& uri) override {
        std::lock_guard guard(mutex_);
        opened_.push_back(uri);
        changed_.notify_all();
        return {};
    }
    // The monotonic clock, moved on by the test.
    std::uint64_t now_ms() override { return ForwardingOs::now_ms() + skipped_ms; }
    // The URLs opened, once `count` have been (links open on a pool thread, which a busy machine
    // under Wine may start late) or a minute has passed.
    std::vector<std::string> opened(std::size_t count) {
        // The predicate is checked before the first wait, so links that are already open return at
        // once. When the minute runs out the list is handed back as it is, and a missing link
        // shows up as a failed comparison instead of a hang.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return opened_.size() >= count; });
        return opened_;
    }

    // Added to the real clock and so never turns it back as long as a test only raises it. It has
    // no lock, unlike opened_; the renderer test changes it on the main thread.
    std::uint64_t skipped_ms = 0;

private:
    fs::path root_;
    // Guards opened_, which a pool thread fills while the main thread waits in opened().
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> opened_;
};

// Holds everything an application run needs: the context, the OS, and the two factories that stand
// for the runtime and for DirectComposition. The factories capture this and read the members when
// they are called, so a test can swap environment_ or change a result between runs, or even during
// one.
class WebView2ShellTest : public ::testing::Test {
protected:
    WebView2ShellTest() {
        context_.identity.identifier = "com.zoravin.launcher.preview";
        context_.identity.version = "1.4.26";
        context_.main_window.label = "main";
        context_.main_window.title = "ZORAVIN Launcher";
        context_.main_window.url = "index.html";
        // Sizes of the page, not of the window: the resize test finds the resize edge added on
        // both sides, so the minimum of 940 by 600 becomes 940 + 2 * edge by 600 + 2 * edge.
        context_.main_window.width = 1440;
        context_.main_window.height = 840;
        context_.main_window.min_width = 940;
        context_.main_window.min_height = 600;
        context_.main_window.maximizable = false;
        context_.main_window.decorations = false;
        context_.main_window.background = Color{14, 9, 25, 255};
        context_.security_policy = std::string(POLICY);
        // One capability covers both labels, so an overlay made by a test has the same permissions
        // as the main window.
        context_.capabilities = {{{"main", "ingame-overlay"},
                                  {std::string(permission::CORE_DEFAULT), std::string(permission::OPENER_DEFAULT)}}};
        // The context borrows the table. assets_ is declared before context_ and so is destroyed
        // after it.
        context_.assets = &assets_;
    }
    ~WebView2ShellTest() override {
        // The overload that takes an error code does not throw. A file that is still in use leaves
        // the folder behind, where an exception leaving the destructor would end the whole test
        // program.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Runs the application on the fake runtime: `body` in the setup hook, `after` once the main
    // thread has run what `body` left for it; then the application exits.
    void run(std::function<void(App&)> body, std::function<void(App&)> after = {}) {
        Builder::Parts parts;
        parts.opener = true;
        // Grants two kinds and leaves the rest to the default, so the permission test can tell a
        // grant by this function from a refusal because of the page's origin, which must win even
        // for these two kinds.
        parts.permissions = [](PermissionKind kind) {
            return kind == PermissionKind::Microphone || kind == PermissionKind::ClipboardRead
                       ? PermissionDecision::Grant
                       : PermissionDecision::Default;
        };
        // The return value says whether the command was taken. "held" moves the invocation out and
        // leaves it unanswered until a test resolves it, "known" is answered on the spot, and any
        // other name returns false with the invocation untouched.
        parts.invoke = [this](std::unique_ptr<Invocation>& invocation) {
            if (invocation->command() == "held") {
                held_.push_back(std::move(invocation));
                return true;
            }
            if (invocation->command() != "known") return false;
            invoked_.push_back(invocation->window_label());
            invocation->resolve(Json{{"done", true}});
            return true;
        };
        parts.window_events = [this](Window& window, WindowEvent event) {
            events_.push_back(window.label() + (event == WindowEvent::Destroyed ? " destroyed" : " close requested"));
        };
        bool set_up = false;
        parts.setup = [&](App& app) {
            set_up = true;
            body(app);
            // Posted after body has run, so it queues behind whatever body itself posted. The exit
            // request is what ends the run: the main window is still open here and would keep the
            // loop going.
            app.post_to_main([&] {
                if (after) after(app);
                app.request_exit(0);
            });
        };
        // Blocks until the application has ended, which is why the callbacks above may hold
        // references to locals and parameters of this function. A failed ASSERT below leaves run()
        // alone; the calling test carries on with its own checks.
        auto code = run_app(parts, context_, os_, create_, compose_);
        ASSERT_TRUE(code) << code.error();
        EXPECT_EQ(*code, 0);
        // An application can end with code 0 before setup, as when its window is closed during
        // start. The expectations inside body would then be skipped without a sign, so the flag is
        // checked too.
        EXPECT_TRUE(set_up) << "the application ended before it was ready";
    }

    // The label has to be one the capability names. transparent makes the shell build the window
    // as a composed visual, and visible = false keeps it hidden even after its page has loaded.
    static WindowConfig overlay_config() {
        WindowConfig overlay;
        overlay.label = "ingame-overlay";
        overlay.title = "ZORAVIN In-Game Overlay";
        overlay.url = "index.html?mode=ingame-overlay";
        overlay.transparent = true;
        overlay.decorations = false;
        overlay.resizable = false;
        overlay.maximizable = false;
        overlay.always_on_top = true;
        overlay.focused = false;
        overlay.visible = false;
        return overlay;
    }

    // Controllers are numbered in the order they were made: 0 is the main window's and 1 the
    // overlay's. at() throws for one that was never made, so a wrong index fails the test instead
    // of reading past the end.
    FakeController& controller(std::size_t i) { return *environment_->controllers.at(i).get(); }
    FakeWebView& view(std::size_t i = 0) { return *controller(i).view.get(); }
    ICoreWebView2* view_ptr(std::size_t i = 0) { return &view(i); }

    // The process id keeps test programs that run side by side out of each other's folders. This
    // member must stay above os_, whose initialiser copies it.
    fs::path root_ = fs::temp_directory_path() / ("zoravin-webview2-test-" + std::to_string(GetCurrentProcessId()));
    Assets assets_;
    AppContext context_;
    TestOs os_{root_};
    // Keeps the log of calls and the controllers of one run. A test that runs the application
    // several times puts a new one here before each run, so that controller(0) means the current
    // main window again.
    Ref<FakeEnvironment> environment_ = make_com<FakeEnvironment>();
    std::string data_folder_;
    Ref<ICoreWebView2EnvironmentOptions> options_;
    Completion environment_completion_;
    // If set, runs from the message loop while the shell waits for the environment, which lets a
    // test act in the middle of the start.
    std::function<void()> while_creating_environment_;
    // S_OK says just that the creation has begun. Its outcome reaches the handler later, with the
    // delay and result in environment_completion_, so the shell has to pump messages until then.
    CreateEnvironment create_ = [this](PCWSTR folder, ICoreWebView2EnvironmentOptions* options,
                                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
        data_folder_ = narrow(folder);
        // Keeps its own reference, so the options can still be read after the application has
        // ended.
        options_ = Ref<ICoreWebView2EnvironmentOptions>(options);
        // Queued ahead of the completion and without delay, so with a delay such as 300 ms on the
        // environment the hook runs well inside the wait.
        if (while_creating_environment_) Later::run(0, while_creating_environment_);
        complete_later(environment_completion_, done, environment_);
        return S_OK;
    };
    Ref<FakeCompositionDevice> device_ = make_com<FakeCompositionDevice>();
    HRESULT composition_result_ = S_OK;
    int devices_made_ = 0;
    CreateComposition compose_ = [this](IDCompositionDevice** out) {
        // Read on each call, so a test can let the first attempt fail and a later one succeed. A
        // failure returns before the counter, and devices_made_ counts just the devices handed
        // out.
        if (FAILED(composition_result_)) return composition_result_;
        ++devices_made_;
        *out = device_.get();
        // An out parameter gives the caller a reference of its own. Without this, the caller's
        // Release would take away the one device_ holds.
        device_->AddRef();
        return S_OK;
    };
    std::vector<std::string> invoked_, events_;
    std::vector<std::unique_ptr<Invocation>> held_;  // answered when the test says
};

// This process's top-level window with this title (other tests' programs may run beside it).
HWND own_window_titled(const wchar_t* title) {
    // The last match is passed back as the window to search after, which steps past windows of the
    // same title in other processes. The search ends with null when no further window has the
    // title.
    for (HWND window = FindWindowExW(nullptr, nullptr, nullptr, title); window;
         window = FindWindowExW(nullptr, window, nullptr, title)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid == GetCurrentProcessId()) return window;
    }
    return nullptr;
}

// Answers the next message box of this process with `button` from another thread (the box is
// modal on the main thread) and hands back its text.
class BoxAnswer {
public:
    // The thread starts at construction, so the object has to exist before the box comes up. It
    // looks every 20 ms for up to a minute; if no box appears, it ends with the text left empty.
    explicit BoxAnswer(int button)
        : thread_([this, button] {
              const ULONGLONG deadline = GetTickCount64() + 60'000;
              while (GetTickCount64() < deadline) {
                  if (HWND box = find()) {
                      // Holds 1023 characters and the terminator; a longer text is cut. It is read
                      // before the button is posted, because the answer destroys the box.
                      wchar_t text[1024] = {};
                      GetDlgItemTextW(box, 0xFFFF, text, 1024);
                      text_ = narrow(text);
                      // Posted, not sent, so this thread does not wait for the main thread to
                      // handle the button and for all that follows from it.
                      PostMessageW(box, WM_COMMAND, button, 0);
                      return;
                  }
                  Sleep(20);
              }
          }) {}
    // Destroying a std::thread that can still be joined ends the program, so a box nobody asked
    // about is waited for here, for up to a minute.
    ~BoxAnswer() {
        if (thread_.joinable()) thread_.join();
    }
    // The box's text, once it has been answered.
    std::string text() {
        // The join also makes text_ readable without a lock. GetDlgItemTextW sends a message to
        // the box's own thread, so a join on the main thread before the box has been read would
        // leave the two threads waiting for each other; the tests call this after the box has been
        // answered.
        if (thread_.joinable()) thread_.join();
        return text_;
    }

private:
    static HWND find() {
        struct Search {
            HWND found = nullptr;
        } search;
        // The callback has to be a plain function pointer and so cannot capture; the result
        // travels through the LPARAM instead. Returning FALSE stops the enumeration at the first
        // match.
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                DWORD pid = 0;
                GetWindowThreadProcessId(window, &pid);
                wchar_t kind[16] = {};
                GetClassNameW(window, kind, 16);
                // #32770 is the window class of dialogs, message boxes among them. A box that is
                // not visible yet is passed over and found by a later look.
                if (pid != GetCurrentProcessId() || std::wstring(kind) != L"#32770" || !IsWindowVisible(window))
                    return TRUE;
                reinterpret_cast<Search*>(param)->found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    std::string text_;
    // Declared last so that text_ is already constructed when the thread starts and can write to
    // it.
    std::thread thread_;
};

TEST_F(WebView2ShellTest, RegistersTheAppSchemeAsSecureAndKeepsDataInThePerUserFolders) {
    std::string app_data;
    run([&](App& app) { app_data = app.app_data_dir(); });
    EXPECT_EQ(data_folder_, (root_ / "Local" / "com.zoravin.launcher.preview").string());
    // create_ just notes the path, so the folder must have been made by the shell before it asked
    // for the environment.
    EXPECT_TRUE(fs::is_directory(data_folder_));
    // The overlay's layouts: the roaming folder joined with the identifier.
    EXPECT_EQ(app_data, (root_ / "Roaming" / "com.zoravin.launcher.preview").string());

    auto options4 = options_.query<ICoreWebView2EnvironmentOptions4>(IID_ICoreWebView2EnvironmentOptions4);
    ASSERT_TRUE(options4);
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
    ASSERT_EQ(options4->GetCustomSchemeRegistrations(&count, &schemes), S_OK);
    ASSERT_EQ(count, 1u);
    // put() takes over the reference that came in the array. The array itself is separate memory
    // of the COM allocator and is freed on its own, as are the strings below.
    Ref<ICoreWebView2CustomSchemeRegistration> scheme;
    *scheme.put() = schemes[0];
    CoTaskMemFree(schemes);
    LPWSTR name = nullptr;
    scheme->get_SchemeName(&name);
    EXPECT_EQ(narrow(name), "zoravin");
    CoTaskMemFree(name);
    BOOL secure = FALSE, authority = FALSE;
    scheme->get_TreatAsSecure(&secure);
    scheme->get_HasAuthorityComponent(&authority);
    EXPECT_TRUE(secure);
    EXPECT_TRUE(authority);
    UINT32 origin_count = 0;
    LPWSTR* origins = nullptr;
    ASSERT_EQ(scheme->GetAllowedOrigins(&origin_count, &origins), S_OK);
    ASSERT_EQ(origin_count, 1u);
    EXPECT_EQ(narrow(origins[0]), "zoravin://localhost");
    CoTaskMemFree(origins[0]);
    CoTaskMemFree(origins);
}

TEST_F(WebView2ShellTest, TheBridgeIsInPlaceBeforeTheFirstNavigation) {
    run([](App&) {});
    const auto& calls = *environment_->calls;
    // The log keeps the order of the calls, so comparing positions compares times. Both entries
    // must be found first: a missing navigation would give end(), and the script would then count
    // as earlier than it.
    const auto script = std::find(calls.begin(), calls.end(), "AddScriptToExecuteOnDocumentCreated");
    const auto navigate = std::find(calls.begin(), calls.end(), "Navigate zoravin://localhost/index.html");
    ASSERT_NE(script, calls.end());
    ASSERT_NE(navigate, calls.end());
    EXPECT_LT(script, navigate);
    ASSERT_EQ(view().document_scripts.size(), 1u);
    const std::string& bridge = view().document_scripts[0];
    EXPECT_NE(bridge.find("window.__ZORAVIN__"), std::string::npos);
    EXPECT_NE(bridge.find("window.chrome.webview"), std::string::npos);
    // The script carries the label of its window, so it is built for each window and not shared.
    EXPECT_NE(bridge.find("label: \"main\""), std::string::npos);
    EXPECT_NE(bridge.find(link_click_script()), std::string::npos) << "the opener's link script comes with it";
    EXPECT_FALSE(view().settings->on("dev tools"));
    // The window's colour behind the page.
    ASSERT_TRUE(controller(0).background);
    // The configured colour is {14, 9, 25, 255} in the order red, green, blue, alpha, while the
    // runtime's structure begins with alpha. Red and blue differ, so a mix-up of the channels
    // would show here.
    EXPECT_EQ(controller(0).background->A, 255);
    EXPECT_EQ(controller(0).background->R, 14);
    EXPECT_EQ(controller(0).background->B, 25);
}

TEST_F(WebView2ShellTest, ServesTheAssetTableWithThePolicyAndThePageForUnknownRoutes) {
    struct Case {
        std::string uri;
        int status;
        std::string body, type;
        bool policy;
    };
    const std::string page_type = "Content-Type: text/html; charset=utf-8";
    // The query and the fragment play no part in the lookup. /dashboard/news is not in the table
    // and still gives the page with status 200, so a route of the page survives a reload; a host
    // other than localhost gets 404 and no body.
    const std::vector<Case> cases{
        {"zoravin://localhost/", 200, std::string(INDEX), page_type, true},
        {"zoravin://localhost/index.html?mode=ingame-overlay", 200, std::string(INDEX), page_type, true},
        {"zoravin://localhost/dashboard/news#top", 200, std::string(INDEX), page_type, true},
        {"zoravin://localhost/_app/start.js", 200, "export {};", "Content-Type: text/javascript; charset=utf-8", false},
        {"zoravin://localhost/map/zones%20file.json", 200, "[]", "Content-Type: application/json; charset=utf-8",
         false},
        {"zoravin://elsewhere/index.html", 404, "", "", false},
    };
    // The requests outlive the run, so the responses can be compared after the application has
    // ended.
    std::vector<Ref<FakeResourceArgs>> requests;
    run([&](App&) {
        for (const auto& c : cases) {
            requests.push_back(make_com<FakeResourceArgs>(c.uri));
            view().on_resource->Invoke(view_ptr(), requests.back().get());
        }
    });
    EXPECT_EQ(view().resource_filters, std::vector<std::string>{"zoravin:*"});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].uri);
        FakeResponse* response = requests[i]->served();
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->status, cases[i].status);
        EXPECT_EQ(response->body, cases[i].body);
        // The content type must be the first header line. For the 404 there is no line break to
        // find, substr then takes the whole string, and an empty header text matches the empty
        // type.
        EXPECT_EQ(response->headers.substr(0, response->headers.find("\r\n")), cases[i].type);
        const std::string policy =
            "Content-Security-Policy: default-src 'self'; script-src 'self' 'sha256-global' 'sha256-page'";
        // Compared both ways: the page must carry the policy with its hashes, and scripts, data
        // and the 404 must not.
        EXPECT_EQ(response->headers.find(policy) != std::string::npos, cases[i].policy) << response->headers;
    }
}

TEST_F(WebView2ShellTest, CommandsComeOnlyFromTheMainFrameOfTheAppsOrigin) {
    const std::string invoke = R"({"kind":"invoke","name":"known","args":"{}"})";
    auto frame = make_com<FakeFrame>();
    run(
        [&](App&) {
            // Plays the runtime delivering a message: source is the address of the sending
            // document, and text is "<call id> <secret> <json>" when the bridge has written it.
            auto send = [&](std::string source, std::string text) {
                view().on_message->Invoke(view_ptr(),
                                          make_com<FakeMessageArgs>(std::move(source), std::move(text)).get());
            };
            // The window's bridge signs every message with the secret its script holds.
            const std::string secret = fakes::bridge_secret_in(view().document_scripts.at(0));
            ASSERT_FALSE(secret.empty());
            send("zoravin://localhost/index.html", "7 " + secret + " " + invoke);
            send("https://evil.example/", "8 " + secret + " " + invoke);
            // This address begins with the text of the app's origin, so a comparison of prefixes
            // would let it pass. The whole host has to match.
            send("zoravin://localhost.evil.example/", "9 " + secret + " " + invoke);
            send("zoravin://localhost/index.html", secret + " " + invoke);  // no call id: nothing to answer
            send("zoravin://localhost/index.html", "6 " + invoke);          // unsigned: not the bridge's own
            view().on_frame_created->Invoke(view_ptr(), make_com<FakeFrameCreatedArgs>(frame).get());
            ASSERT_TRUE(frame->on_message);
            // A frame's call is unsigned like call 6 above, yet it is answered with a refusal on
            // the frame itself.
            frame->on_message->Invoke(
                frame.get(), make_com<FakeMessageArgs>("zoravin://localhost/index.html", "10 " + invoke).get());
        },
        [&](App&) {
            // Of all the messages sent, call 7 alone may reach the handler, so the list has
            // exactly one entry.
            EXPECT_EQ(invoked_, std::vector<std::string>{"main"});
            // Refusals are answered at once, the command once its handler has answered.
            std::map<std::string, Json> answers;
            // Works because these ids have one digit: "7 {...}" splits into the key "7" and the
            // JSON from position 2. The frame's id 10 has two digits, and its answer is cut at
            // position 3 below.
            for (const auto& text : view().posted) answers[text.substr(0, 1)] = Json::parse(text.substr(2));
            // Calls 7, 8 and 9. The message without an id and the unsigned one get no answer, or
            // there would be more.
            ASSERT_EQ(view().posted.size(), 3u);
            EXPECT_EQ(answers["7"], (Json{{"ok", true}, {"value", {{"done", true}}}}));
            const Json refused{{"ok", false}, {"error", "the page's origin may not use the launcher bridge"}};
            EXPECT_EQ(answers["8"], refused);
            EXPECT_EQ(answers["9"], refused);
            ASSERT_EQ(frame->posted.size(), 1u);
            EXPECT_EQ(frame->posted[0].substr(0, 3), "10 ");
            EXPECT_FALSE(Json::parse(frame->posted[0].substr(3)).at("ok"));
        });
}

TEST_F(WebView2ShellTest, NavigationLeavesTheAppsOriginNeverInTheWindowOrItsFrames) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"zoravin://localhost/index.html", false},
        {"zoravin://localhost/index.html?mode=ingame-overlay", false},
        {"about:blank", false},
        {"https://evil.example/", true},
        {"zoravin://localhost.evil/", true},
        {"file:///C:/Windows/win.ini", true},
        {"http://127.0.0.1:8081/", true},
    };
    run([&](App&) {
        // The window and its frames raise separate events, and both handlers have to give the same
        // verdict for each address.
        for (auto* handler : {view().on_navigation.get(), view().on_frame_navigation.get()}) {
            for (const auto& [uri, cancelled] : cases) {
                auto args = make_com<FakeNavigationArgs>(uri);
                handler->Invoke(view_ptr(), args.get());
                EXPECT_EQ(args->cancel != FALSE, cancelled) << uri;
            }
        }
    });
}

TEST_F(WebView2ShellTest, OnlyTheAppsOwnPagesAreGrantedTheMicrophoneAndClipboard) {
    struct Case {
        std::string uri;
        COREWEBVIEW2_PERMISSION_KIND kind;
        COREWEBVIEW2_PERMISSION_STATE state;
    };
    // The camera and the location are not decided by the permission function and stay at the
    // runtime's default on the app's pages. On a foreign page even the two granted kinds are
    // denied, so the origin counts before the kind.
    const std::vector<Case> cases{
        {"zoravin://localhost/index.html", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE,
         COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {"zoravin://localhost/index.html", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ,
         COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {"zoravin://localhost/index.html", COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
        {"zoravin://localhost/index.html", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION,
         COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
        {"https://evil.example/", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {"https://evil.example/", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, COREWEBVIEW2_PERMISSION_STATE_DENY},
    };
    auto frame = make_com<FakeFrame>();
    auto frame_request =
        make_com<FakePermissionArgs>("zoravin://localhost/index.html", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE);
    run([&](App&) {
        for (const auto& c : cases) {
            auto args = make_com<FakePermissionArgs>(c.uri, c.kind);
            view().on_permission->Invoke(view_ptr(), args.get());
            EXPECT_EQ(args->state, c.state) << c.uri << " kind " << c.kind;
        }
        // A frame, even of the app's origin, gets nothing, and its request goes no further.
        view().on_frame_created->Invoke(view_ptr(), make_com<FakeFrameCreatedArgs>(frame).get());
        ASSERT_TRUE(frame->on_permission);
        frame->on_permission->Invoke(frame.get(), frame_request.get());
    });
    EXPECT_EQ(frame_request->state, COREWEBVIEW2_PERMISSION_STATE_DENY);
    // The runtime raises a frame's request on the frame first and then on its web view, unless it
    // is marked as handled. The web view's handler grants the microphone to this very address, so
    // without the mark the denial could be overturned.
    EXPECT_TRUE(frame_request->handled);
}

TEST_F(WebView2ShellTest, NewWindowsOpenWithTheSystemsHandlerOnlyForItsSchemes) {
    std::vector<Ref<FakeNewWindowArgs>> requests;
    std::vector<std::string> opened;
    run([&](App&) {
        // The two refused addresses come before the link that does open, so one wrongly passed on
        // would already have been queued by the time that link is awaited.
        for (const char* uri : {"file:///C:/Windows/win.ini", "javascript:alert(1)", "https://example.com/news"}) {
            requests.push_back(make_com<FakeNewWindowArgs>(uri));
            view().on_new_window->Invoke(view_ptr(), requests.back().get());
        }
        // Awaited while the app runs: links open on its blocking pool, which drops what is still
        // queued when the app ends.
        opened = os_.opened(1);
    });
    // Marked as handled even when the address is refused; otherwise the runtime would open a
    // window of its own for it.
    for (auto& request : requests) EXPECT_TRUE(request->handled) << request->uri << ": no window of its own";
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/news"});
}

TEST_F(WebView2ShellTest, EventsReachEveryWindowAndTheOverlayIsTransparent) {
    run(
        [&](App& app) {
            const WindowConfig overlay = overlay_config();
            auto created = app.create_window(overlay);
            ASSERT_TRUE(created) << created.error();
            // The second request fails and leaves the first window as it was, so a label always
            // leads to one window.
            EXPECT_FALSE(app.create_window(overlay)) << "one window per label";
            // From the main thread at once, from another thread through it.
            app.emit_all("overlay-runtime-state", Json{{"visibleNow", true}});
            // Joined before body returns, so this event is already queued on the main thread when
            // after is posted and has run by the time after checks for it.
            std::thread([&app] { app.emit_all("talk-key", Json{{"down", true}}); }).join();
        },
        [&](App& app) {
            const std::string first = dispatch_event_script("overlay-runtime-state", R"({"visibleNow":true})");
            const std::string second = dispatch_event_script("talk-key", R"({"down":true})");
            // Both windows must have run the same two scripts in the order of the calls, although
            // the second event took the detour through the main thread.
            for (std::size_t i : {0u, 1u}) EXPECT_EQ(view(i).executed, (std::vector<std::string>{first, second})) << i;
            ASSERT_TRUE(controller(1).background);
            EXPECT_EQ(controller(1).background->A, 0);
            EXPECT_TRUE(std::count(environment_->calls->begin(), environment_->calls->end(),
                                   "Navigate zoravin://localhost/index.html?mode=ingame-overlay"));
            auto window = app.get_window("ingame-overlay");
            ASSERT_TRUE(window);
            EXPECT_FALSE(*window->is_visible());
            EXPECT_EQ(GetWindowLongPtrW(reinterpret_cast<HWND>(window->native_handle()), GWL_EXSTYLE) & WS_EX_TOPMOST,
                      WS_EX_TOPMOST);
            ASSERT_TRUE(window->set_ignore_cursor_events(true));
            const auto style = GetWindowLongPtrW(reinterpret_cast<HWND>(window->native_handle()), GWL_EXSTYLE);
            // Windows passes the mouse through to windows of other programs when both styles are
            // set, so the two are checked together.
            EXPECT_EQ(style & (WS_EX_TRANSPARENT | WS_EX_LAYERED), WS_EX_TRANSPARENT | WS_EX_LAYERED);
        });
}

// The main window stays hidden until its page has loaded, so it never shows an empty frame; a
// failed load shows it too, and a page that never finishes gets it after the fallback time.
TEST_F(WebView2ShellTest, TheMainWindowShowsOnceItsPageHasLoaded) {
    struct Case {
        const char* name;
        std::function<void(App&, FakeWebView&)> then;
        bool shown;
    };
    // Makes a step that reports the end of the navigation with the given outcome, as the runtime
    // would.
    auto completed = [](bool success) {
        return [success](App&, FakeWebView& view) {
            view.on_navigation_completed->Invoke(&view, make_com<FakeNavigationCompletedArgs>(success).get());
        };
    };
    const std::vector<Case> cases{
        {"loaded", completed(true), true},
        {"failed", completed(false), true},
        {"hidden by a caller before the load finished",
         [&](App& app, FakeWebView& view) {
             // A hide() asked for while the page loads is a decision of the caller, and the end of
             // the load must not undo it.
             ASSERT_TRUE(app.get_window("main")->hide());
             completed(true)(app, view);
         },
         false},
        {"not loaded within the fallback time",
         [](App& app, FakeWebView&) {
             auto hwnd = reinterpret_cast<HWND>(app.get_window("main")->native_handle());
             const ULONGLONG deadline = GetTickCount64() + FIRST_SHOW_FALLBACK_MS * 3;
             // Setup occupies the main thread, so the normal loop does not run here. The step
             // pumps messages itself, or the fallback could not come due; it gives up after three
             // times the fallback time.
             for (MSG msg; !IsWindowVisible(hwnd) && GetTickCount64() < deadline;) {
                 if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                 else Sleep(10);
             }
         },
         true},
    };
    for (const auto& c : cases) {
        // A new environment for each case, so that view(0) is the web view of the window this run
        // has made.
        environment_ = make_com<FakeEnvironment>();
        run([&](App& app) {
            auto main = app.get_window("main");
            ASSERT_TRUE(main);
            EXPECT_FALSE(*main->is_visible()) << c.name << ": hidden while its page loads";
            c.then(app, view(0));
            EXPECT_EQ(*main->is_visible(), c.shown) << c.name;
        });
    }
    // A window created hidden stays hidden when its page has loaded.
    environment_ = make_com<FakeEnvironment>();
    run([&](App& app) {
        ASSERT_TRUE(app.create_window(overlay_config()));
        completed(true)(app, view(1));
        EXPECT_FALSE(*app.get_window("ingame-overlay")->is_visible());
    });
}

TEST_F(WebView2ShellTest, TheOverlayIsAComposedVisualThatTakesTheMouseOnlyWhileEditing) {
    run([&](App& app) {
        auto created = app.create_window(overlay_config());
        ASSERT_TRUE(created) << created.error();
        auto overlay = *created;
        const HWND hwnd = reinterpret_cast<HWND>(overlay->native_handle());
        const HWND main = reinterpret_cast<HWND>(app.get_window("main")->native_handle());
        auto ex_style = [](HWND window) { return GetWindowLongPtrW(window, GWL_EXSTYLE); };

        // The main window keeps a child web view over its own surface.
        ASSERT_EQ(environment_->controllers.size(), 2u);
        EXPECT_FALSE(controller(0).composition);
        EXPECT_FALSE(controller(0).root_visual);
        EXPECT_EQ(ex_style(main) & (WS_EX_NOREDIRECTIONBITMAP | WS_EX_LAYERED), 0);

        // The overlay: no surface of its own, its web view a visual on top of the window, drawn
        // over a fully transparent background; layered at full opacity from the start.
        EXPECT_TRUE(controller(1).composition);
        EXPECT_EQ(controller(1).parent, hwnd);
        ASSERT_TRUE(controller(1).background);
        EXPECT_EQ(controller(1).background->A, 0);
        EXPECT_EQ(ex_style(hwnd) & (WS_EX_NOREDIRECTIONBITMAP | WS_EX_LAYERED | WS_EX_TOPMOST),
                  WS_EX_NOREDIRECTIONBITMAP | WS_EX_LAYERED | WS_EX_TOPMOST);
        BYTE alpha = 0;
        DWORD flags = 0;
        // The call fails for a layered window whose attributes were never set, and Windows does
        // not draw such a window at all. Success therefore shows that the opacity was given at
        // creation.
        ASSERT_TRUE(GetLayeredWindowAttributes(hwnd, nullptr, &alpha, &flags));
        EXPECT_EQ(alpha, 255);
        EXPECT_EQ(flags & LWA_ALPHA, static_cast<DWORD>(LWA_ALPHA));
        ASSERT_EQ(device_->targets.size(), 1u);
        FakeTarget& target = *device_->targets[0].get();
        EXPECT_EQ(target.window, hwnd);
        EXPECT_TRUE(target.topmost);
        ASSERT_TRUE(target.root);
        auto& root = static_cast<FakeVisual&>(*target.root.get());
        ASSERT_EQ(root.children.size(), 1u);
        // The chain is window, target, root visual, child visual, and the web view draws into that
        // child. The comparison is of IUnknown pointers, which is how COM tells whether two
        // interfaces are the same object.
        EXPECT_EQ(controller(1).root_visual.get(), static_cast<IUnknown*>(root.children[0].get()));
        // DirectComposition shows changes to its visuals only after a commit; without one the tree
        // above would exist and nothing would be drawn.
        EXPECT_GE(device_->commits, 1);

        // Editing: the overlay takes the mouse and hands it on to the page.
        ASSERT_TRUE(overlay->set_ignore_cursor_events(false));
        EXPECT_EQ(ex_style(hwnd) & WS_EX_TRANSPARENT, 0);
        // Sent, not posted, so the window has dealt with the message when the call returns. The
        // point (10, 20) is in client coordinates and must reach the page unchanged.
        SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
        EXPECT_EQ(GetCapture(), hwnd) << "a drag stays with the page";
        SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 20));
        EXPECT_EQ(GetCapture(), nullptr);
        ASSERT_EQ(controller(1).mouse.size(), 2u);
        EXPECT_EQ(controller(1).mouse[0].kind, COREWEBVIEW2_MOUSE_EVENT_KIND_LEFT_BUTTON_DOWN);
        EXPECT_EQ(controller(1).mouse[0].keys, COREWEBVIEW2_MOUSE_EVENT_VIRTUAL_KEYS_LEFT_BUTTON);
        EXPECT_EQ(controller(1).mouse[0].at.x, 10);
        EXPECT_EQ(controller(1).mouse[0].at.y, 20);
        EXPECT_EQ(controller(1).mouse[1].kind, COREWEBVIEW2_MOUSE_EVENT_KIND_LEFT_BUTTON_UP);

        // Playing: transparent to the mouse, nothing goes on to the page (a press it still held
        // ends); the overlay's styles of either mode keep the window without a surface.
        SendMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 20));
        ASSERT_EQ(controller(1).mouse.size(), 3u);
        // The switch has to give up the capture, or the mouse would stay tied to a window that is
        // meant to let it through. The count is still 3 after the move below, so neither the
        // switch nor the move sent the page anything.
        ASSERT_TRUE(overlay->set_ignore_cursor_events(true));
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(ex_style(hwnd) & (WS_EX_TRANSPARENT | WS_EX_LAYERED), WS_EX_TRANSPARENT | WS_EX_LAYERED);
        SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(30, 40));
        EXPECT_EQ(controller(1).mouse.size(), 3u);
        os::WindowStyle click_through;
        // The window styles as the overlay's code sets them through the OS. They say nothing about
        // the missing surface, so the check below shows that writing them keeps a style they do
        // not mention.
        click_through.mouse_transparent = click_through.layered = click_through.tool_window =
            click_through.no_activate = true;
        ASSERT_TRUE(os_.set_window_style(overlay->native_handle(), click_through));
        EXPECT_EQ(ex_style(hwnd) & WS_EX_NOREDIRECTIONBITMAP, WS_EX_NOREDIRECTIONBITMAP);

        // The main window's web view takes the mouse itself.
        SendMessageW(main, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        EXPECT_TRUE(controller(0).mouse.empty());
    });
    // One device for the overlay; the main window needs none.
    EXPECT_EQ(devices_made_, 1);
}

// The overlay's own window code on this shell: the window it builds is the composed one, and the
// styles it gives either mode keep it without a surface and layered at full opacity.
TEST_F(WebView2ShellTest, TheOverlayCodeShowsTheComposedWindowClickThroughAndThenEditable) {
    overlay::OverlayRuntime runtime;
    // Takes the runtime by reference, so the runtime is declared first and destroyed last. The
    // flags set on it below take effect with the next call of apply_overlay_window.
    overlay::OverlayWindow window_code{runtime};
    run([&](App& app) {
        runtime.OVERLAY_ENABLED = true;
        runtime.OVERLAY_ALWAYS_SHOW = true;
        // No overlay exists yet, so this first call also builds it. The later calls find it by its
        // label and just change its styles.
        EXPECT_TRUE(window_code.apply_overlay_window(os_, app).visible_now);
        auto overlay = app.get_window("ingame-overlay");
        ASSERT_TRUE(overlay);
        const HWND hwnd = reinterpret_cast<HWND>(overlay->native_handle());
        EXPECT_TRUE(controller(1).composition);
        EXPECT_TRUE(IsWindowVisible(hwnd));
        auto ex_style = [hwnd] { return GetWindowLongPtrW(hwnd, GWL_EXSTYLE); };
        auto layered_alpha = [hwnd] {
            BYTE alpha = 0;
            DWORD flags = 0;
            // -1 stands for a window without an opacity of its own, which keeps that case apart
            // from an opacity of 0.
            return GetLayeredWindowAttributes(hwnd, nullptr, &alpha, &flags) && (flags & LWA_ALPHA) ? int(alpha) : -1;
        };
        constexpr LONG_PTR CLICK_THROUGH = WS_EX_NOREDIRECTIONBITMAP | WS_EX_LAYERED | WS_EX_TRANSPARENT |
                                           WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST;
        EXPECT_EQ(ex_style() & CLICK_THROUGH, CLICK_THROUGH);
        EXPECT_EQ(layered_alpha(), 255);
        SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
        EXPECT_TRUE(controller(1).mouse.empty());

        runtime.OVERLAY_EDIT_MODE = true;
        EXPECT_TRUE(window_code.apply_overlay_window(os_, app).edit_mode);
        EXPECT_EQ(ex_style() & (WS_EX_TRANSPARENT | WS_EX_NOACTIVATE), 0);
        // The tool window style stays in both modes. Only the click-through and no-activate styles
        // come and go with editing.
        EXPECT_EQ(ex_style() & (WS_EX_NOREDIRECTIONBITMAP | WS_EX_LAYERED | WS_EX_TOOLWINDOW),
                  WS_EX_NOREDIRECTIONBITMAP | WS_EX_LAYERED | WS_EX_TOOLWINDOW);
        EXPECT_EQ(layered_alpha(), 255);
        SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
        // Exactly one: the move sent while the window was click-through was dropped and not kept
        // for later.
        EXPECT_EQ(controller(1).mouse.size(), 1u);

        runtime.OVERLAY_EDIT_MODE = false;
        (void)window_code.apply_overlay_window(os_, app);
        EXPECT_EQ(ex_style() & CLICK_THROUGH, CLICK_THROUGH);
        EXPECT_EQ(layered_alpha(), 255);
        // Still the main window's controller and one for the overlay: a change of mode does not
        // build the window anew, which would load its page again.
        EXPECT_EQ(environment_->controllers.size(), 2u) << "the same window throughout";
    });
}

TEST_F(WebView2ShellTest, WithoutDirectCompositionTheOverlayIsNotBuiltAndTheLauncherGoesOn) {
    // Makes compose_ fail before it hands out a device. The main window is not affected, as it
    // does not use composition.
    composition_result_ = E_NOTIMPL;
    run([&](App& app) {
        auto created = app.create_window(overlay_config());
        ASSERT_FALSE(created);
        EXPECT_NE(created.error().find("DirectComposition"), std::string::npos) << created.error();
        // The failed attempt leaves no window behind under its label; otherwise the second attempt
        // below would be refused as a duplicate.
        EXPECT_FALSE(app.get_window("ingame-overlay"));
        EXPECT_TRUE(app.get_window("main"));
        // A later pass tries again.
        composition_result_ = S_OK;
        EXPECT_TRUE(app.create_window(overlay_config()));
    });
}

TEST_F(WebView2ShellTest, ClosingTheLastWindowEndsTheLoopAndClosesItsWebView) {
    // Set up by hand, because run() asks for the exit itself. Here the loop has to end because the
    // last window has gone.
    Builder::Parts parts;
    parts.window_events = [this](Window& window, WindowEvent event) {
        events_.push_back(window.label() + (event == WindowEvent::Destroyed ? " destroyed" : " close requested"));
    };
    // window.close() in the page: the window closes as by its close button.
    parts.setup = [this](App&) { view().on_close->Invoke(view_ptr(), nullptr); };
    auto code = run_app(parts, context_, os_, create_, compose_);
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(events_, (std::vector<std::string>{"main close requested", "main destroyed"}));
    EXPECT_TRUE(controller(0).closed);
}

// The runtime completes its creations later, through the message loop; whatever the launcher
// does meanwhile, a late completion finds nothing of a wait that has ended.
TEST_F(WebView2ShellTest, ClosingMainWhileTheOverlaysWebViewIsBeingMadeEndsCleanly) {
    // Long enough for the close message below to be handled while create_window still waits for
    // the web view.
    environment_->composition_completion.delay_ms = 300;
    // The event handler needs the application, which exists only from setup on. It is set there
    // before the close message is posted, so the handler never sees it null.
    App* running = nullptr;
    std::string overlay_error;
    Builder::Parts parts;
    parts.window_events = [&](Window& window, WindowEvent event) {
        events_.push_back(window.label() + (event == WindowEvent::Destroyed ? " destroyed" : " close requested"));
        // As the launcher does: the main window's close takes the overlay with it.
        if (window.label() == "main" && event == WindowEvent::CloseRequested)
            if (auto overlay = running->get_window("ingame-overlay")) (void)overlay->destroy();
    };
    parts.setup = [&](App& app) {
        running = &app;
        // Posted before create_window is called, so the message loop that runs inside that call
        // delivers it.
        PostMessageW(reinterpret_cast<HWND>(app.get_window("main")->native_handle()), WM_CLOSE, 0, 0);
        auto overlay = app.create_window(overlay_config());
        ASSERT_FALSE(overlay);
        overlay_error = overlay.error();
    };
    auto code = run_app(parts, context_, os_, create_, compose_);
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0);
    EXPECT_NE(overlay_error.find("went before its web view was ready"), std::string::npos) << overlay_error;
    EXPECT_EQ(events_,
              (std::vector<std::string>{"main close requested", "ingame-overlay destroyed", "main destroyed"}));

    ASSERT_TRUE(Later::pending()) << "the overlay's controller is still on its way";
    // Delivers the completion that is still under way, after the application has returned. The
    // handler must cope without the window it was meant for, and has to close the controller it
    // receives, as nobody else would.
    Later::settle();
    ASSERT_EQ(environment_->controllers.size(), 2u);
    EXPECT_TRUE(controller(1).closed) << "a controller made for nobody is closed";
}

TEST_F(WebView2ShellTest, ClosingOrQuittingWhileTheEnvironmentIsBeingMadeEndsCleanly) {
    // Both steps run from the message loop during the wait for the environment. A posted quit has
    // to end the whole start, not merely the inner wait.
    const std::vector<std::pair<const char*, std::function<void()>>> cases{
        {"the main window closed", [] { PostMessageW(own_window_titled(L"ZORAVIN Launcher"), WM_CLOSE, 0, 0); }},
        {"a quit asked", [] { PostQuitMessage(0); }},
    };
    for (const auto& [name, interrupt] : cases) {
        SCOPED_TRACE(name);
        environment_ = make_com<FakeEnvironment>();
        environment_completion_.delay_ms = 300;
        while_creating_environment_ = interrupt;
        bool set_up = false;
        Builder::Parts parts;
        parts.setup = [&](App&) { set_up = true; };
        auto code = run_app(parts, context_, os_, create_, compose_);
        // Leaving during the start counts as a normal end with code 0, not as an error, although
        // setup was never reached.
        ASSERT_TRUE(code) << code.error();
        EXPECT_EQ(*code, 0);
        EXPECT_FALSE(set_up);
        ASSERT_TRUE(Later::pending()) << "the environment is still on its way";
        Later::settle();
        // The late environment arrives once nobody waits for it. An empty log shows that no web
        // view was asked of it.
        EXPECT_TRUE(environment_->calls->empty()) << "a late environment is not used";
    }
}

// Before the runtime is asked for anything, the main window is there (hidden, with its title),
// so that a second start finds it.
TEST_F(WebView2ShellTest, TheMainWindowExistsHiddenWhileTheEnvironmentIsBeingMade) {
    environment_completion_.delay_ms = 100;
    HWND found = nullptr;
    // Starts as true, so a hook that never ran fails the check below instead of passing it.
    bool visible = true;
    while_creating_environment_ = [&] {
        found = own_window_titled(L"ZORAVIN Launcher");
        visible = found && IsWindowVisible(found);
    };
    std::uint64_t main = 0;
    run([&](App& app) { main = app.get_window("main")->native_handle(); });
    // The same handle before and after: the early window becomes the main window and is not
    // replaced by another.
    EXPECT_EQ(reinterpret_cast<std::uint64_t>(found), main);
    EXPECT_FALSE(visible);
}

TEST_F(WebView2ShellTest, ACreationTheRuntimeFailsIsAnErrorThatNamesItsResult) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* error;
    };
    // Each step sets a delay in milliseconds and a failing result. The message must give that
    // result as eight hex digits, so E_ACCESSDENIED reads 0x80070005.
    const std::vector<Case> cases{
        {"environment",
         [&] {
             environment_completion_ = {50, E_ACCESSDENIED};
         },
         "the WebView2 environment cannot be created (0x80070005)"},
        {"main controller",
         [&] {
             environment_->controller_completion = {50, E_OUTOFMEMORY};
         },
         "cannot create the web view of main (0x8007000E)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        environment_ = make_com<FakeEnvironment>();
        // Clears the failure of the case before, which would otherwise stop this one at the
        // environment. The reset comes before c.fail(), which writes its own failure into the
        // fresh objects.
        environment_completion_ = {};
        c.fail();
        Builder::Parts parts;
        auto code = run_app(parts, context_, os_, create_, compose_);
        // Without its main window the application cannot go on, so the failure comes back as the
        // result of run_app. The overlay's failure below is returned by create_window instead, and
        // the run ends with code 0.
        ASSERT_FALSE(code);
        EXPECT_EQ(code.error(), c.error);
    }
    // The overlay's failure leaves the launcher running.
    environment_ = make_com<FakeEnvironment>();
    environment_completion_ = {};
    environment_->composition_completion = {50, E_FAIL};
    run([&](App& app) {
        auto overlay = app.create_window(overlay_config());
        ASSERT_FALSE(overlay);
        EXPECT_EQ(overlay.error(), "cannot create the web view of ingame-overlay (0x80004005)");
        EXPECT_FALSE(app.get_window("ingame-overlay"));
        EXPECT_TRUE(app.get_window("main"));
    });
}

// A renderer that ends or hangs: the page is loaded again at once; a second time within a
// minute the player is asked, and may retry; a minute later it reloads again by itself.
TEST_F(WebView2ShellTest, ARendererThatFailsIsReloadedOnceAndThenThePlayerIsAsked) {
    // Filled just before the second failure, so nothing would answer a box shown for the first
    // one, which must bring none.
    std::optional<BoxAnswer> retry;
    App* running = nullptr;
    const ULONGLONG deadline = GetTickCount64() + 60'000;
    // Runs once the player's retry has been handled (the box is modal: what is posted while it
    // is up runs inside it).
    std::function<void()> once_retried = [&] {
        // Posts itself again until the retry has reloaded the page, or until the minute is over.
        // It cannot simply wait, because the main thread has to keep running the box and its
        // answer.
        if (view().reloads < 2 && GetTickCount64() < deadline) return running->post_to_main(once_retried);
        EXPECT_NE(retry->text().find("หยุดทำงานซ้ำภายในหนึ่งนาที"), std::string::npos) << retry->text();
        EXPECT_EQ(view().reloads, 2) << "the player's retry";
        view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
        // The reloads so far: 1 by itself, 2 by the player, 3 by itself. The retry starts the
        // count afresh, or this failure would bring up the box again.
        EXPECT_EQ(view().reloads, 3) << "after a retry, the next failure reloads by itself";
        // Moves the clock 61 seconds past the third reload, just over the minute within which
        // another failure would be put to the player.
        os_.skipped_ms += 61'000;
        view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
        EXPECT_EQ(view().reloads, 4) << "a minute later, again by itself";
        // Processes the runtime starts again itself change nothing.
        view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
        EXPECT_EQ(view().reloads, 4);
        running->request_exit(0);
    };
    Builder::Parts parts;
    parts.setup = [&](App& app) {
        running = &app;
        view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
        EXPECT_EQ(view().reloads, 1);
        retry.emplace(IDRETRY);
        view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
        // Still 1 when the call returns, so the question is asked later, from the message loop,
        // and not inside the failure event. A hang counts like an exit here.
        EXPECT_EQ(view().reloads, 1) << "not again without the player";
        app.post_to_main(once_retried);
    };
    auto code = run_app(parts, context_, os_, create_, compose_);
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0);
}

TEST_F(WebView2ShellTest, ThePlayerWhoDoesNotRetryAFailedRendererClosesItsWindow) {
    BoxAnswer cancel(IDCANCEL);
    Builder::Parts parts;
    parts.window_events = [this](Window& window, WindowEvent event) {
        events_.push_back(window.label() + (event == WindowEvent::Destroyed ? " destroyed" : " close requested"));
    };
    parts.setup = [this](App&) {
        // Two failures in a row, well within a minute: the first reloads the page, the second
        // brings up the box that is answered with cancel.
        for (int i = 0; i < 2; ++i) view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    };
    auto code = run_app(parts, context_, os_, create_, compose_);
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0);
    // The text is empty if no box was ever found, so this shows that the player was asked before
    // the window closed.
    EXPECT_FALSE(cancel.text().empty());
    EXPECT_EQ(view().reloads, 1);
    EXPECT_EQ(events_, (std::vector<std::string>{"main close requested", "main destroyed"}));
}

// The browser process takes every web view with it: the player is told once and the launcher
// ends as when its main window is closed.
TEST_F(WebView2ShellTest, WhenTheBrowserProcessEndsThePlayerIsToldAndTheLauncherCloses) {
    BoxAnswer told(IDOK);
    App* running = nullptr;
    Builder::Parts parts;
    parts.window_events = [&](Window& window, WindowEvent event) {
        events_.push_back(window.label() + (event == WindowEvent::Destroyed ? " destroyed" : " close requested"));
        // As the launcher does when its main window has gone.
        if (window.label() == "main" && event == WindowEvent::Destroyed) running->request_exit(0);
    };
    parts.setup = [&](App& app) {
        running = &app;
        ASSERT_TRUE(app.create_window(overlay_config()));
        // Both web views report the same end of the browser process. The helper answers a single
        // box, so a second one would leave the main thread waiting with nobody to press its
        // button.
        for (std::size_t i : {0u, 1u}) view(i).fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    };
    auto code = run_app(parts, context_, os_, create_, compose_);
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0);
    EXPECT_NE(told.text().find("ZORAVIN Launcher จะปิดลง"), std::string::npos) << told.text();
    // Only the first event is fixed: the main window is closed in the usual way, through its close
    // request.
    EXPECT_EQ(events_.front(), "main close requested");
    EXPECT_TRUE(controller(0).closed);
}

// Call ids restart in every document: an answer goes only to the document that asked.
TEST_F(WebView2ShellTest, AnAnswerForAnEarlierDocumentIsDroppedAfterAReload) {
    // As the window's bridge sends it: the call id, the window's secret, the message.
    auto send = [&](const std::string& message) {
        // Both calls use the id 1, so the id cannot tell the documents apart. The secret belongs
        // to the window and still holds after the reload.
        const std::string text = "1 " + fakes::bridge_secret_in(view().document_scripts.at(0)) + " " + message;
        view().on_message->Invoke(view_ptr(), make_com<FakeMessageArgs>("zoravin://localhost/index.html", text).get());
    };
    run(
        [&](App&) {
            send(R"({"kind":"invoke","name":"held","args":"{}"})");
            view().load_new_document();
            send(R"({"kind":"invoke","name":"known","args":"{}"})");
            ASSERT_EQ(held_.size(), 1u);
            // Resolved after the new document has asked with the same id. Passed on, this answer
            // would settle the new document's call with a value meant for the old one.
            held_[0]->resolve("the earlier document's clipboard");
        },
        [&](App&) {
            // One answer, the one to "known"; the late answer to "held" has been dropped.
            ASSERT_EQ(view().posted.size(), 1u);
            EXPECT_EQ(Json::parse(view().posted[0].substr(2)), (Json{{"ok", true}, {"value", {{"done", true}}}}));
        });
}

TEST_F(WebView2ShellTest, TheEnvironmentLetsAudioStartWithoutAGestureOnTheSdksRuntime) {
    run([](App&) {});
    ASSERT_TRUE(options_);
    CoString arguments, version;
    ASSERT_EQ(options_->get_AdditionalBrowserArguments(arguments.put()), S_OK);
    EXPECT_EQ(arguments.wide(), L"--autoplay-policy=no-user-gesture-required");
    ASSERT_EQ(options_->get_TargetCompatibleBrowserVersion(version.put()), S_OK);
    EXPECT_EQ(version.wide(), wide(ZORAVIN_WEBVIEW2_TARGET_VERSION));
    // The comparison above would also hold if both sides were empty, so the constant is checked on
    // its own.
    EXPECT_FALSE(std::string(ZORAVIN_WEBVIEW2_TARGET_VERSION).empty());
}

TEST_F(WebView2ShellTest, EveryWindowIsAnAppNotABrowser) {
    run([](App& app) { ASSERT_TRUE(app.create_window(overlay_config())); });
    ASSERT_EQ(environment_->controllers.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "main" : "overlay");
        const FakeSettings& settings = *view(i).settings.get();
        for (const char* off : {"dev tools", "status bar", "zoom control", "browser keys", "password saving",
                                "autofill", "pinch zoom", "swipe navigation"})
            EXPECT_FALSE(settings.on(off)) << off;
        // Text fields keep their own menu.
        EXPECT_TRUE(settings.on("context menus"));
        ASSERT_TRUE(view(i).on_context_menu);
    }

    // Holds the items an app has no use for, browser commands and a separator among them, next to
    // the four editing commands a text field keeps.
    const std::vector<std::string> menu{"back", "forward", "reload", "separator", "saveAs",     "print",
                                        "cut",  "copy",    "paste",  "selectAll", "spellCheck", "inspectElement"};
    struct Case {
        std::string where;
        bool editable;
        bool handled;
        std::vector<std::string> left;
    } cases[] = {
        {"the page", false, true, menu},
        {"a text field", true, false, {"cut", "copy", "paste", "selectAll"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // A new menu for each case, because the handler removes items from the one it is given.
        auto args = make_com<FakeContextMenuArgs>(c.editable, menu);
        EXPECT_EQ(view().on_context_menu->Invoke(view_ptr(), args.get()), S_OK);
        EXPECT_EQ(args->handled, c.handled) << "a taken-over menu shows nothing";
        EXPECT_EQ(args->menu->names(), c.left);
    }
}

TEST_F(WebView2ShellTest, TheMainWindowResizesFromItsEdgesDownToItsMinimumAndNeverMaximises) {
    HWND main = nullptr;
    RECT outer{}, client{}, view_bounds{};
    LONG_PTR style = 0;
    MINMAXINFO limits{};
    std::map<std::string, LRESULT> hits;
    bool maximised = true;
    run([&](App& app) {
        auto window = app.get_window("main");
        main = reinterpret_cast<HWND>(window->native_handle());
        // A size this desktop's screen holds.
        ASSERT_TRUE(window->set_size_logical(1000, 700));
        style = GetWindowLongPtrW(main, GWL_STYLE);
        GetWindowRect(main, &outer);
        GetClientRect(main, &client);
        view_bounds = controller(0).bounds;
        // limits starts as zeros, and the window fills in its smallest size when asked, as Windows
        // has it do during a resize.
        SendMessageW(main, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        const LONG mid_x = (outer.left + outer.right) / 2, mid_y = (outer.top + outer.bottom) / 2;
        auto hit = [&](LONG x, LONG y) { return SendMessageW(main, WM_NCHITTEST, 0, MAKELPARAM(x, y)); };
        // Hit tests use screen coordinates. right and bottom of a RECT lie just outside it, hence
        // the - 1. The point 10 pixels below the top is past the edge and belongs to the page,
        // which receives the mouse there like anywhere else.
        hits = {{"left", hit(outer.left, mid_y)},         {"right", hit(outer.right - 1, mid_y)},
                {"top", hit(mid_x, outer.top)},           {"bottom", hit(mid_x, outer.bottom - 1)},
                {"top left", hit(outer.left, outer.top)}, {"bottom right", hit(outer.right - 1, outer.bottom - 1)},
                {"the page", hit(mid_x, mid_y)},          {"the title bar", hit(mid_x, outer.top + 10)}};
        // The command is sent directly, so it arrives although the window has no maximise button;
        // the window has to refuse it by itself.
        SendMessageW(main, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        maximised = IsZoomed(main) != FALSE;
    });
    EXPECT_TRUE(style & WS_THICKFRAME) << "resizable";
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(maximised);
    const std::map<std::string, LRESULT> expected{
        {"left", HTLEFT},       {"right", HTRIGHT},          {"top", HTTOP},
        {"bottom", HTBOTTOM},   {"top left", HTTOPLEFT},     {"bottom right", HTBOTTOMRIGHT},
        {"the page", HTCLIENT}, {"the title bar", HTCLIENT},
    };
    EXPECT_EQ(hits, expected);
    // The page keeps the size it is given inside the edge, at this desktop's scale of 1.
    const LONG edge = RESIZE_EDGE;
    EXPECT_EQ(view_bounds.left, edge);
    EXPECT_EQ(view_bounds.top, edge);
    // The edge is added around the page, not taken from it: asked for 1000 wide, the window has a
    // client width of 1000 + 2 * edge, and the page reaches from edge to 1000 + edge.
    EXPECT_EQ(view_bounds.right - view_bounds.left, 1000);
    EXPECT_EQ(view_bounds.bottom - view_bounds.top, 700);
    EXPECT_EQ(client.right - client.left, 1000 + 2 * edge) << "the frameless window is all client";
    EXPECT_EQ(limits.ptMinTrackSize.x, 940 + 2 * edge);
    EXPECT_EQ(limits.ptMinTrackSize.y, 600 + 2 * edge);
}

TEST(WebView2Framing, CallIdsAreDigitsBeforeTheFirstSpace) {
    EXPECT_EQ(unframe_call("12 {\"a\":\"b c\"}")->id, "12");
    // Split at the first space only; the space inside "b c" stays part of the message.
    EXPECT_EQ(unframe_call("12 {\"a\":\"b c\"}")->message, "{\"a\":\"b c\"}");
    // An id followed by a space is enough: an empty message is still a call that can be answered.
    EXPECT_EQ(unframe_call("3 ")->message, "");
    // In turn: nothing at all, no digits before the space, a letter in the id, no id and no space,
    // digits without a space, and an id of 16 digits, which is too long.
    for (const char* bad : {"", " {}", "x1 {}", "{}", "1{}", "1234567890123456 {}"})
        EXPECT_FALSE(unframe_call(bad)) << bad;
}

}  // namespace
}  // namespace zoravin::shell::webview2
