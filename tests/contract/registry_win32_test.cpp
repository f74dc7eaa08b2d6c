// Windows-only checks of the real OS: the registry, command-line quoting, real windows and the
// clipboard's text format.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// clang-format off: needs windows.h first
#include <objbase.h>
#include <shellapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/os.h"
#include "os/win32/command_line.h"

namespace zoravin::os {
namespace {

// Checks the Windows implementation from the outside: one side of each exchange goes through
// real_os() or the command-line helpers, the other through plain Win32 calls. Registry values are
// written raw under the key below and read back through Os, and quoted command lines are split
// again by the system's parser. Windows are created here and driven through Os, with a message
// pump in between because requests only take effect once dispatched. The clipboard is tested in
// both directions, each side opening and closing it in turn.
constexpr wchar_t TEST_KEY[] = L"Software\\ZoravinLauncherTest";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears what an interrupted earlier run may have left; on a clean machine the key is
        // missing and the failure is ignored.
        RegDeleteTreeW(HKEY_CURRENT_USER, TEST_KEY);
        // The handle is opened for setting values only. Reading goes through real_os() and does
        // not depend on it.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, TEST_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        // The handle is null if SetUp failed to create the key.
        if (key_) RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, TEST_KEY);
    }
    // Stores exactly the given number of bytes, which lets a case write text without a terminator
    // or with half a character.
    void set(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
        ASSERT_EQ(RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    }
    // The size counts the terminator, as is usual for registry text: "abc" is stored as 4 units, 8
    // bytes.
    void set_text(const wchar_t* name, DWORD type, const std::wstring& text) {
        set(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    // Repeats the path of TEST_KEY as narrow text, so the two have to be changed together. An
    // empty optional means that there is no such text value.
    static std::optional<std::string> read(std::string_view value) {
        return real_os().registry_read_string(RegistryHive::CurrentUser, "Software\\ZoravinLauncherTest", value);
    }

    HKEY key_ = nullptr;
};

TEST_F(RegistryTest, ReadsTextValuesItWrote) {
    set_text(L"SteamPath", REG_SZ, L"c:/program files (x86)/steam");
    set_text(L"Thai", REG_SZ, L"\u0E17\u0E14\u0E2A\u0E2D\u0E1A");
    set_text(L"Expand", REG_EXPAND_SZ, L"%ProgramFiles%\\Steam");  // read as stored, not expanded
    // An empty name addresses the default value of the key.
    set_text(L"", REG_SZ, L"default value");
    // 3000 characters and the terminator take 6002 bytes, which shows that the reader is not tied
    // to a small fixed buffer.
    const std::wstring long_text(3000, L'x');
    set_text(L"Long", REG_SZ, long_text);

    EXPECT_EQ(read("SteamPath"), "c:/program files (x86)/steam");
    EXPECT_EQ(read("steampath"), "c:/program files (x86)/steam");  // names are case-insensitive
    EXPECT_EQ(read("Thai"), "\xE0\xB8\x97\xE0\xB8\x94\xE0\xB8\xAA\xE0\xB8\xAD\xE0\xB8\x9A");
    EXPECT_EQ(read("Expand"), "%ProgramFiles%\\Steam");
    EXPECT_EQ(read(""), "default value");
    EXPECT_EQ(read("Long"), std::string(3000, 'x'));
}

TEST_F(RegistryTest, ToleratesTextWithoutTerminatorOrWithOddLength) {
    // The registry stores the bytes it is given and does not enforce a terminator. "Bare" has 6
    // bytes and no NUL; "Odd" has 7, which is three whole characters and half of the "d", and that
    // half is dropped.
    const std::wstring text = L"abc";
    set(L"Bare", REG_SZ, text.data(), 3 * sizeof(wchar_t));
    set(L"Odd", REG_SZ, L"abcd", 7);
    set(L"Empty", REG_SZ, L"", 0);
    EXPECT_EQ(read("Bare"), "abc");
    EXPECT_EQ(read("Odd"), "abc");
    // A value of zero bytes is present but empty, so the answer is an empty string and not
    // nothing.
    EXPECT_EQ(read("Empty"), "");
}

// A value of another type, a missing value, a missing key and a name that is not UTF-8 all give
// the same empty answer, so a caller cannot tell them apart.
TEST_F(RegistryTest, AnswersNothingForMissingOrNonTextValues) {
    const DWORD number = 376210;
    set(L"Number", REG_DWORD, &number, sizeof(number));
    EXPECT_EQ(read("Number"), std::nullopt);
    EXPECT_EQ(read("Missing"), std::nullopt);
    EXPECT_EQ(real_os().registry_read_string(RegistryHive::CurrentUser, "Software\\ZoravinNoSuchKey", "x"),
              std::nullopt);
    EXPECT_EQ(read("\xFF\xFE"), std::nullopt);  // not UTF-8
}

// What the C runtime of the started program will see, as the system's own parser splits it.
std::vector<std::wstring> parse(const std::wstring& line) {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
    // The strings are copied first, because the pointers and the text they point to share one
    // block that LocalFree releases.
    std::vector<std::wstring> out(argv, argv + count);
    LocalFree(argv);
    return out;
}

TEST(CommandLine, RoundTripsThroughTheSystemParser) {
    // Picked for what quoting gets wrong: an empty argument that must not vanish, spaces, tabs and
    // newlines, quotes, and backslashes before a quote or at the end. The first case has no
    // arguments and must give the program name alone.
    const std::vector<std::vector<std::wstring>> cases = {
        {},
        {L"--cleanup-old", L"C:\\Program Files\\ZORAVIN Launcher\\zoravin.exe.old"},
        {L"-applaunch", L"376210"},
        {L""},
        {L"a b", L"\t", L"x\ny"},
        {L"say \"hi\"", L"\"", L"\"\""},
        {L"C:\\dir with space\\", L"C:\\plain\\", L"\\\\server\\share\\"},
        {L"back\\\"quote", L"a\\\\\"b", L"\\"},
        {L"\u0E17\u0E14\u0E2A\u0E2D\u0E1A", L"\\\\\\"},
    };
    const std::wstring program = L"C:\\Program Files\\ZORAVIN Launcher\\zoravin-launcher.exe";
    for (const auto& args : cases) {
        auto parsed = parse(win32::build_command_line(program, args));
        ASSERT_FALSE(parsed.empty());
        EXPECT_EQ(parsed.front(), program);
        // Drops the program name, checked just above, so that only the arguments are left to
        // compare.
        parsed.erase(parsed.begin());
        EXPECT_EQ(parsed, args) << "for the line "
                                << std::string(win32::build_command_line(program, args).begin(),
                                               win32::build_command_line(program, args).end());
    }
}

TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(win32::quote_argument(L"376210"), L"376210");
    // A trailing backslash stays single here, as no quotes are added and nothing follows it.
    EXPECT_EQ(win32::quote_argument(L"C:\\a\\b\\"), L"C:\\a\\b\\");
    // The space forces quotes, and the last backslash is then doubled: a single one before the
    // closing quote would be read as a literal quote, and the argument would not end there.
    EXPECT_EQ(win32::quote_argument(L"C:\\a b\\"), L"\"C:\\a b\\\\\"");
    // Without the quotes an empty argument would disappear from the line.
    EXPECT_EQ(win32::quote_argument(L""), L"\"\"");
}

// A quote cannot be expressed inside the program name and an empty name starts nothing, so both
// must come back as errors, just like a program that does not exist.
TEST(Spawn, RefusesProgramsThatCannotBeQuoted) {
    EXPECT_FALSE(real_os().spawn_detached("C:\\odd\"name.exe", {}));
    EXPECT_FALSE(real_os().spawn_detached("", {}));
    EXPECT_FALSE(real_os().spawn_detached("C:\\does\\not\\exist.exe", {"x"}));
}

// A visible top-level window of this process (a dialog the shell put up), if there is one.
HWND own_visible_window() {
    HWND found = nullptr;
    // The callback returns TRUE to keep looking and FALSE to stop at the first match. If nothing
    // matches, `found` stays null.
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(param) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Links are opened from pool threads that never set COM up, and a link that nothing handles is
// the caller's error to show: the shell puts up no dialog of its own, and the thread's COM is
// left as it was.
TEST(Opener, ALinkNothingHandlesFailsWithoutADialog) {
    // Filled in by the thread and read only after the join. It is optional because a Status exists
    // only once the call has returned.
    std::optional<Status> opened;
    HRESULT com_after = E_FAIL;
    std::atomic<bool> done = false;
    std::thread pool_thread([&] {
        opened = real_os().open_uri("zoravin-unhandled-scheme://nothing");
        // Serves as a probe: S_OK means that COM was not initialised on this thread. Had open_uri
        // left it set up, the answer would be S_FALSE or, for another apartment type, an error.
        com_after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // S_FALSE counts as success too and also has to be balanced.
        if (SUCCEEDED(com_after)) CoUninitialize();
        // Set last, as the loop below stops watching for dialogs once it sees this.
        done = true;
    });
    bool dialog = false;
    // Whatever the shell shows is closed again, so a failing run ends too.
    while (!done) {
        if (HWND shown = own_visible_window()) {
            dialog = true;
            // Two requests, because a message box without a cancel button ignores WM_CLOSE but
            // ends on its OK command.
            PostMessageW(shown, WM_CLOSE, 0, 0);
            PostMessageW(shown, WM_COMMAND, IDOK, 0);
        }
        Sleep(20);
    }
    pool_thread.join();
    EXPECT_FALSE(dialog) << "the shell showed a dialog";
    EXPECT_FALSE(*opened) << "an unhandled scheme is an error";
    EXPECT_EQ(com_after, S_OK) << "the thread's apartment ends with the call";
}

// A real top-level window of this process, made for the test.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZoravinContractWindow";
        // The result is not checked: from the second test on, the class is already registered and
        // the call fails, while the window can still be created from it.
        RegisterClassW(&wc);
        // Created without WS_VISIBLE, so it stays hidden until a test shows it.
        hwnd_ = CreateWindowExW(WS_EX_APPWINDOW, wc.lpszClassName, title_.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        // A WindowId is the numeric value of the window handle.
        id_ = static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(hwnd_));
    }
    void TearDown() override {
        // A test may already have closed the window.
        if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    }
    // Delivers posted and asynchronous requests to the window.
    static void pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }

    // The process id keeps a second run of the tests, or a window left by one, from matching. The
    // Thai part makes the title depend on correct conversion between UTF-16 and UTF-8.
    const std::wstring title_ = L"ZORAVIN \u0E17\u0E14\u0E2A\u0E2D\u0E1A " + std::to_wstring(GetCurrentProcessId());
    HWND hwnd_ = nullptr;
    WindowId id_ = 0;
};

TEST_F(WindowTest, FindsItsWindowByTitleAndOwner) {
    Os& os = real_os();
    // The same title as title_, spelled out in UTF-8 bytes.
    const std::string title =
        "ZORAVIN \xE0\xB8\x97\xE0\xB8\x94\xE0\xB8\xAA\xE0\xB8\xAD\xE0\xB8\x9A " + std::to_string(GetCurrentProcessId());
    EXPECT_EQ(os.windows_titled(title), std::vector<WindowId>{id_});
    EXPECT_EQ(os.window_process(id_), os.current_process_id());
    EXPECT_TRUE(os.is_window(id_));
    EXPECT_TRUE(os.windows_titled("ZORAVIN no such window").empty());

    // A second window with the same title: both are found, whichever is in front.
    HWND twin = CreateWindowExW(0, L"ZoravinContractWindow", title_.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(twin, nullptr);
    const auto both = os.windows_titled(title);
    EXPECT_EQ(both.size(), 2u);
    // Looked up one by one, because the order follows which window is in front and is not
    // promised.
    EXPECT_NE(std::find(both.begin(), both.end(), static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(twin))),
              both.end());
    EXPECT_NE(std::find(both.begin(), both.end(), id_), both.end());
    DestroyWindow(twin);
    EXPECT_FALSE(os.is_window(0));
    EXPECT_EQ(os.window_process(0), 0u);
}

// Visibility changes and closing are followed by pump() before their effect is checked, while the
// topmost flag is read straight after the call.
TEST_F(WindowTest, ShowsHidesAndCloses) {
    Os& os = real_os();
    ASSERT_TRUE(os.show_window(id_, ShowCommand::Show));
    pump();
    EXPECT_TRUE(os.is_visible(id_));
    ASSERT_TRUE(os.show_window(id_, ShowCommand::Hide));
    pump();
    EXPECT_FALSE(os.is_visible(id_));
    ASSERT_TRUE(os.set_z_order(id_, {.topmost = true}));
    EXPECT_TRUE(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST);
    ASSERT_TRUE(os.set_z_order(id_, {.topmost = false}));
    EXPECT_FALSE(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST);
    ASSERT_TRUE(os.post_close(id_));
    pump();  // DefWindowProc destroys the window on WM_CLOSE
    EXPECT_FALSE(os.is_window(id_));
    // The id now names a window that is gone, which has to be an error and not a silent success.
    EXPECT_FALSE(os.post_close(id_));
}

TEST_F(WindowTest, StyleRoundTripsAndKeepsOtherBits) {
    Os& os = real_os();
    const WindowStyle overlay{.mouse_transparent = true,
                              .tool_window = true,
                              .app_window = false,
                              .layered = true,
                              .no_activate = true};
    ASSERT_TRUE(os.set_window_style(id_, overlay));
    EXPECT_EQ(os.window_style(id_).value(), overlay);
    // The second call has to clear the four flags set by the first as well as set the new one,
    // because the comparison covers the whole struct.
    ASSERT_TRUE(os.set_window_style(id_, WindowStyle{.app_window = true}));
    EXPECT_EQ(os.window_style(id_).value(), WindowStyle{.app_window = true});
    EXPECT_FALSE(os.window_style(0));
}

// The clipboard as other programs see it: CF_UNICODETEXT, read and written here with Win32 itself.
std::u16string stored_units() {
    std::u16string units;
    if (!OpenClipboard(nullptr)) return units;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const void* locked = GlobalLock(data)) {
            units.assign(static_cast<const char16_t*>(locked), GlobalSize(data) / sizeof(char16_t));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return units;
}

// Stores the units exactly as given and adds no terminator, so the caller has to include one.
bool store_units(std::u16string_view units) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, units.size() * sizeof(char16_t));
    if (!memory) return false;
    std::memcpy(GlobalLock(memory), units.data(), units.size() * sizeof(char16_t));
    GlobalUnlock(memory);
    const bool stored = OpenClipboard(nullptr) && EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
    // After a successful SetClipboardData the system owns the memory; it is freed here only if the
    // hand-over did not happen.
    if (!stored) GlobalFree(memory);
    return stored;
}

TEST(Clipboard, TextIsStoredAsUtf16WithItsTerminator) {
    using namespace std::literals;
    Os& os = real_os();
    // The s suffix keeps the NUL written in the literal, so the empty text expects one unit. The
    // other case expects ten: six for the Thai word, a space, two for the emoji's surrogate pair
    // and the terminator.
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u"\0"s},
        {"สวัสดี \U0001F996", u"สวัสดี \U0001F996\0"s},
    };
    for (const auto& [text, units] : cases) {
        ASSERT_TRUE(os.open_clipboard(0));
        EXPECT_EQ(os.write_clipboard_text(text), ClipboardWrite::Ok);
        // Has to be closed before stored_units, which opens the clipboard for itself.
        os.close_clipboard();
        EXPECT_EQ(stored_units(), units) << text;
    }
}

TEST(Clipboard, OtherProgramsTextArrivesAsUtf8UpToItsTerminator) {
    using namespace std::literals;
    Os& os = real_os();
    // Text ends at the first NUL even if more follows, so "after" is dropped. The last literal is
    // split in two because "b" is a hex digit and would otherwise become part of the escape before
    // it.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"ไทย \U0001F996\0"s, "ไทย \U0001F996"},
        {u"cut\0after"s, "cut"},
        {u"a\xD83E"
         u"b\0"s,
         "a\uFFFDb"},  // a lone surrogate
    };
    for (const auto& [units, text] : cases) {
        ASSERT_TRUE(store_units(units));
        ASSERT_TRUE(os.open_clipboard(0));
        const auto read = os.clipboard_text();
        // Closed before the assertion, so a failed read does not leave the clipboard open.
        os.close_clipboard();
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, text);
    }
}

}  // namespace
}  // namespace zoravin::os
