// The built zoravin-launcher.exe under Wine, which has no WebView2 runtime: the player's message
// box and the fatal exit, the clean-up after an update, and the resources Windows reads from the
// file; with the fake runtime's loader beside it in place of the SDK's, its own window during
// start-up (a second start hands over to it) and the failures the runtime reports.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "os/win32/command_line.h"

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
    FreeLibrary(file);
}

}  // namespace
