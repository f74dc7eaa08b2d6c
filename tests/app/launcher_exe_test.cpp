// The built zoravin-launcher.exe under Wine, which has no WebView2 runtime: the player's message
// box and the fatal exit, the clean-up after an update, a copy updated into the fallback folder,
// and the resources Windows reads from the file; with the fake runtime's loader beside it in place
// of the SDK's, its own window during start-up (a second start hands over to it) and the failures
// the runtime reports.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/crypto.h"
#include "os/win32/command_line.h"
#include "support/forwarding_os.h"
#include "updater/updater.h"

namespace fs = std::filesystem;

namespace {

constexpr DWORD WAIT_LIMIT_MS = 120'000;  // only against a hang; the states below are waited for
constexpr wchar_t TITLE[] = L"ZORAVIN Launcher";
constexpr int MESSAGE_BOX_TEXT_ID = 0xFFFF;

fs::path own_folder() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(std::wstring(path, length)).parent_path();
}

struct Launched {
    PROCESS_INFORMATION info{};
    fs::path error_log;
};

struct WindowSearch {
    DWORD pid;
    const wchar_t* window_class;
    HWND found;
};

// A top-level window of `pid` titled like the launcher, of this class.
HWND find_titled(DWORD pid, const wchar_t* window_class) {
    WindowSearch search{pid, window_class, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<WindowSearch*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t title[64] = {}, kind[64] = {};
            GetWindowTextW(window, title, 64);
            GetClassNameW(window, kind, 64);
            if (owner != s.pid || std::wstring(title) != TITLE || std::wstring(kind) != s.window_class) return TRUE;
            s.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The launcher's message box (a visible dialog titled like the launcher).
HWND find_box(DWORD pid) {
    HWND box = find_titled(pid, L"#32770");
    return box && IsWindowVisible(box) ? box : nullptr;
}

// The launcher's own main window, shown or not.
HWND find_main_window(DWORD pid) { return find_titled(pid, L"ZoravinLauncherWebView"); }

class LauncherExe : public ::testing::Test {
protected:
    void SetUp() override {
        static int test_number = 0;
        folder_ = fs::temp_directory_path() /
                  ("zoravin-exe-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++test_number));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        exe_ = folder_ / "zoravin-launcher.exe";
        // As it ships: the executable and the WebView2 loader in one folder.
        fs::copy_file(own_folder() / "zoravin-launcher.exe", exe_);
        fs::copy_file(own_folder() / "WebView2Loader.dll", folder_ / "WebView2Loader.dll");
    }

    // The fake runtime's loader in place of the SDK's: its environment answers after `delay_ms`
    // with `result`.
    void use_fake_runtime(unsigned delay_ms, HRESULT result = S_OK) {
        fs::copy_file(own_folder() / "fake-webview2" / "WebView2Loader.dll", folder_ / "WebView2Loader.dll",
                      fs::copy_options::overwrite_existing);
        SetEnvironmentVariableW(L"ZORAVIN_FAKE_WEBVIEW2_DELAY_MS", std::to_wstring(delay_ms).c_str());
        SetEnvironmentVariableW(L"ZORAVIN_FAKE_WEBVIEW2_RESULT",
                                std::to_wstring(static_cast<unsigned long>(result)).c_str());
    }

    void TearDown() override {
        SetEnvironmentVariableW(L"ZORAVIN_FAKE_WEBVIEW2_DELAY_MS", nullptr);
        SetEnvironmentVariableW(L"ZORAVIN_FAKE_WEBVIEW2_RESULT", nullptr);
        for (auto& launched : started_) {
            if (WaitForSingleObject(launched.info.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(launched.info.hProcess, 9);
            WaitForSingleObject(launched.info.hProcess, WAIT_LIMIT_MS);
            CloseHandle(launched.info.hProcess);
            CloseHandle(launched.info.hThread);
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    Launched& start(const std::vector<std::wstring>& args = {}) {
        Launched launched;
        launched.error_log = folder_ / ("stderr-" + std::to_string(started_.size()) + ".txt");
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE log = CreateFileW(launched.error_log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(log, INVALID_HANDLE_VALUE);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = log;
        std::wstring command = zoravin::os::win32::build_command_line(exe_.wstring(), args);
        EXPECT_TRUE(CreateProcessW(exe_.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder_.c_str(),
                                   &startup, &launched.info));
        CloseHandle(log);
        started_.push_back(launched);
        return started_.back();
    }

    // The window `find` finds for the process, once it has one; nothing when it ended first.
    static HWND wait_for(const Launched& launched, HWND (*find)(DWORD)) {
        for (DWORD waited = 0; waited < WAIT_LIMIT_MS; waited += 50) {
            if (HWND found = find(launched.info.dwProcessId)) return found;
            if (WaitForSingleObject(launched.info.hProcess, 50) == WAIT_OBJECT_0) return nullptr;
        }
        return nullptr;
    }
    static HWND wait_for_box(const Launched& launched) { return wait_for(launched, find_box); }

    static std::wstring box_text(HWND box) {
        wchar_t text[1024] = {};
        GetDlgItemTextW(box, MESSAGE_BOX_TEXT_ID, text, 1024);
        return text;
    }

    static DWORD wait_for_exit(const Launched& launched) {
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(launched.info.hProcess, WAIT_LIMIT_MS) == WAIT_OBJECT_0)
            GetExitCodeProcess(launched.info.hProcess, &code);
        return code;
    }

    static std::string error_output(const Launched& launched) {
        std::ifstream in(launched.error_log, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path folder_, exe_;
    std::deque<Launched> started_;  // references stay valid while more are started
};

TEST_F(LauncherExe, WithoutTheRuntimeThePlayerIsToldWhatToInstallAndTheLauncherEnds) {
    auto& launcher = start();
    HWND box = wait_for_box(launcher);
    ASSERT_NE(box, nullptr) << "the launcher ended without telling the player";
    const std::wstring shown = box_text(box);
    EXPECT_NE(shown.find(L"ไม่พบ Microsoft Edge WebView2 Runtime"), std::wstring::npos);
    EXPECT_NE(shown.find(L"https://go.microsoft.com/fwlink/p/?LinkId=2124703"), std::wstring::npos);

    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(wait_for_exit(launcher), 1u);
    EXPECT_NE(error_output(launcher).find("failed to run ZORAVIN Launcher"), std::string::npos)
        << error_output(launcher);
}

TEST_F(LauncherExe, WithoutItsLoaderThePlayerIsToldWhichFileIsMissing) {
    fs::remove(folder_ / "WebView2Loader.dll");
    auto& launcher = start();
    HWND box = wait_for_box(launcher);
    ASSERT_NE(box, nullptr) << "the launcher ended without telling the player";
    const std::wstring shown = box_text(box);
    EXPECT_NE(shown.find(L"ไม่พบไฟล์ WebView2Loader.dll"), std::wstring::npos) << "names the file";
    EXPECT_EQ(shown.find(L"WebView2 Runtime"), std::wstring::npos) << "the runtime is not what is missing";

    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(wait_for_exit(launcher), 1u);
}

// The program's folder cannot be written, so the update goes to the per-user fallback folder:
// the real install (files and all) on this system, the download served from this build's own
// executable. The copy started there finds its loader and gets as far as the runtime.
TEST_F(LauncherExe, AnUpdateIntoTheFallbackFolderStartsThere) {
    class ReadOnlyProgramFolder final : public zoravin::fakes::ForwardingOs {
    public:
        ReadOnlyProgramFolder(fs::path exe, fs::path local, std::string download)
            : ForwardingOs(zoravin::os::real_os()), exe_(std::move(exe)), local_(std::move(local)),
              download_(std::move(download)) {}
        zoravin::Result<std::string> current_executable_path() override { return exe_.string(); }
        std::optional<std::string> env(std::string_view name) override {
            if (name == "LOCALAPPDATA") return local_.string();
            return ForwardingOs::env(name);
        }

    protected:
        zoravin::Result<std::unique_ptr<zoravin::os::FileWriter>> do_create_file_writer(
            const std::string& path) override {
            if (fs::path(path).parent_path() == exe_.parent_path()) return zoravin::make_error("access denied");
            return ForwardingOs::do_create_file_writer(path);
        }
        zoravin::Result<zoravin::os::HttpResult> send_http_get(const zoravin::os::HttpRequest&,
                                                               const zoravin::os::HttpHandlers& handlers) override {
            zoravin::os::HttpResult result;
            result.head.status = 200;
            result.head.content_length = download_.size();
            if (handlers.on_head) handlers.on_head(result.head);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(download_.data());
            for (std::size_t at = 0; at < download_.size(); at += 65'536)
                if (handlers.on_data)
                    handlers.on_data({bytes + at, std::min<std::size_t>(65'536, download_.size() - at)});
            return result;
        }

    private:
        fs::path exe_, local_;
        std::string download_;
    };
    std::ifstream built(exe_, std::ios::binary);
    const std::string download{std::istreambuf_iterator<char>(built), {}};
    ReadOnlyProgramFolder os(exe_, folder_ / "Local", download);
    namespace updater = zoravin::updater;
    updater::UpdaterSettings settings = updater::default_settings(os);
    updater::LauncherUpdateCheck offer;
    offer.update_available = true;
    offer.download_url = "https://" + settings.update_host + "/launcher/zoravin-launcher.exe";
    offer.sha256 = zoravin::crypto::to_hex(zoravin::crypto::sha256(zoravin::crypto::bytes_of(download)));
    offer.size = download.size();
    updater::OfferMemory offers;
    offers.remember(offer);

    auto installed =
        updater::run_update_install_task(os, settings, offers, {offer.download_url, offer.sha256, offer.size}, nullptr);
    ASSERT_TRUE(installed) << installed.error();
    const fs::path fallback = folder_ / "Local" / "ZoravinLauncher";
    EXPECT_EQ(fs::path(installed->executable), fallback / "zoravin-launcher.exe");
    EXPECT_TRUE(fs::exists(fallback / "WebView2Loader.dll"));

    exe_ = installed->executable;
    auto& launcher = start();
    HWND box = wait_for_box(launcher);
    ASSERT_NE(box, nullptr) << "the new copy ended without telling the player";
    const std::wstring shown = box_text(box);
    EXPECT_NE(shown.find(L"ไม่พบ Microsoft Edge WebView2 Runtime"), std::wstring::npos) << "the runtime's message";
    EXPECT_EQ(shown.find(L"WebView2Loader.dll"), std::wstring::npos) << "not the loader's";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(wait_for_exit(launcher), 1u);
}

// The main window exists, hidden and with its title, while the runtime is still being started:
// a second start finds it and hands over.
TEST_F(LauncherExe, ASecondStartDuringTheFirstsStartUpHandsOverToItsWindowAndEndsQuietly) {
    use_fake_runtime(2'000);
    auto& first = start();
    HWND window = wait_for(first, find_main_window);
    ASSERT_NE(window, nullptr) << error_output(first);
    EXPECT_FALSE(IsWindowVisible(window)) << "still starting";

    auto& second = start();
    EXPECT_EQ(wait_for_exit(second), 0u);
    EXPECT_EQ(error_output(second), "");
    EXPECT_EQ(find_main_window(second.info.dwProcessId), nullptr);

    EXPECT_EQ(WaitForSingleObject(first.info.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the first one keeps running";
    // Its close ends it as a player's would.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_for_exit(first), 0u) << error_output(first);
}

// A runtime that fails for another reason than being missing: the player reads why.
TEST_F(LauncherExe, ARuntimeThatCannotStartIsToldToThePlayerWithItsReason) {
    use_fake_runtime(100, E_ACCESSDENIED);
    auto& launcher = start();
    HWND box = wait_for_box(launcher);
    ASSERT_NE(box, nullptr) << "the launcher ended without telling the player: " << error_output(launcher);
    const std::wstring shown = box_text(box);
    EXPECT_NE(shown.find(L"ZORAVIN Launcher เปิดไม่สำเร็จ"), std::wstring::npos);
    EXPECT_NE(shown.find(L"(0x80070005)"), std::wstring::npos);
    EXPECT_EQ(shown.find(L"ไม่พบ Microsoft Edge WebView2 Runtime"), std::wstring::npos);

    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(wait_for_exit(launcher), 1u);
    EXPECT_NE(error_output(launcher).find("failed to run ZORAVIN Launcher: the WebView2 environment cannot be created"),
              std::string::npos)
        << error_output(launcher);
}

TEST_F(LauncherExe, AfterAnUpdateTheLeftoversBesideTheExecutableAreRemoved) {
    const std::vector<fs::path> leftovers = {folder_ / "zoravin-launcher.exe.old",
                                             folder_ / "ZORAVIN-LAUNCHER.EXE.1700000000.old",
                                             folder_ / "zoravin-launcher.exe.new"};
    const std::vector<fs::path> kept = {folder_ / "notes.old", folder_ / "zoravin-launcher.exe.bak"};
    for (const auto& path : leftovers) std::ofstream(path) << "x";
    for (const auto& path : kept) std::ofstream(path) << "x";

    auto& launcher = start({L"--cleanup-old", (folder_ / "ZORAVIN-LAUNCHER.EXE.1700000000.old").wstring()});
    HWND box = wait_for_box(launcher);
    ASSERT_NE(box, nullptr);
    // The clean-up runs beside start-up; the box keeps the process alive until it is done.
    auto remaining = [&] {
        int count = 0;
        for (const auto& path : leftovers) count += fs::exists(path);
        return count;
    };
    for (DWORD waited = 0; remaining() > 0 && waited < WAIT_LIMIT_MS; waited += 50) Sleep(50);
    EXPECT_EQ(remaining(), 0);
    for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;

    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(wait_for_exit(launcher), 1u);
}

TEST_F(LauncherExe, TheFileCarriesItsVersionIconGroupAndManifest) {
    HMODULE file = LoadLibraryExW(exe_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(file, nullptr);
    EXPECT_NE(FindResourceW(file, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16) /* RT_VERSION */), nullptr);
    EXPECT_NE(FindResourceW(file, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */), nullptr);
    HRSRC manifest = FindResourceW(file, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    ASSERT_NE(manifest, nullptr);
    std::string text(static_cast<const char*>(LockResource(LoadResource(file, manifest))),
                     SizeofResource(file, manifest));
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    // Sharp on every monitor, and Windows 10 and 11 behaviour rather than an older one's.
    EXPECT_NE(text.find(">PerMonitorV2</dpiAwareness>"), std::string::npos);
    EXPECT_NE(text.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"), std::string::npos);
    FreeLibrary(file);
}

}  // namespace
