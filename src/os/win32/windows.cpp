// Windows on Win32.
#include "os/win32/win32_os.h"

#include "os/win32/text.h"

namespace zoravin::os {

using win32::last_error;
using win32::to_hwnd;
using win32::to_id;
using win32::to_wide;

namespace {

Result<LONG_PTR> read_ex_style(WindowId window) {
    if (!window || !IsWindow(to_hwnd(window))) return make_error("no such window");
    SetLastError(0);
    const LONG_PTR bits = GetWindowLongPtrW(to_hwnd(window), GWL_EXSTYLE);
    if (bits == 0 && GetLastError() != 0) return last_error("GetWindowLongPtr(GWL_EXSTYLE) failed");
    return bits;
}

}  // namespace

std::vector<WindowId> Win32Os::windows_titled(std::string_view title) {
    std::vector<WindowId> found;
    auto wide = to_wide(title);
    if (!wide) return found;
    for (HWND w = FindWindowExW(nullptr, nullptr, nullptr, wide->c_str()); w;
         w = FindWindowExW(nullptr, w, nullptr, wide->c_str()))
        found.push_back(to_id(w));
    return found;
}

ProcessId Win32Os::window_process(WindowId window) {
    if (!window) return 0;
    DWORD pid = 0;
    if (!GetWindowThreadProcessId(to_hwnd(window), &pid)) return 0;
    return pid;
}

bool Win32Os::is_window(WindowId window) { return window && IsWindow(to_hwnd(window)); }

bool Win32Os::is_minimised(WindowId window) { return window && IsIconic(to_hwnd(window)); }

bool Win32Os::is_visible(WindowId window) { return window && IsWindowVisible(to_hwnd(window)); }

Status Win32Os::show_window(WindowId window, ShowCommand command) {
    int show = SW_SHOW;
    switch (command) {
        case ShowCommand::Hide: show = SW_HIDE; break;
        case ShowCommand::Show: show = SW_SHOW; break;
        case ShowCommand::Restore: show = SW_RESTORE; break;
        case ShowCommand::Minimise: show = SW_MINIMIZE; break;
    }
    if (!is_window(window)) return make_error("no such window");
    // The answer is the earlier visibility for this thread's own windows, not a failure.
    ShowWindowAsync(to_hwnd(window), show);
    return {};
}

Status Win32Os::post_close(WindowId window) {
    // A null window would post to this thread's own queue and "succeed".
    if (!window) return make_error("no such window");
    if (!PostMessageW(to_hwnd(window), WM_CLOSE, 0, 0)) return last_error("PostMessage(WM_CLOSE) failed");
    return {};
}

WindowId Win32Os::foreground_window() { return to_id(GetForegroundWindow()); }

Status Win32Os::set_foreground(WindowId window) {
    if (!window) return make_error("no such window");
    if (!SetForegroundWindow(to_hwnd(window))) return make_error("SetForegroundWindow refused");
    return {};
}

Status Win32Os::bring_to_top(WindowId window) {
    if (!window) return make_error("no such window");
    if (!BringWindowToTop(to_hwnd(window))) return last_error("BringWindowToTop failed");
    return {};
}

Status Win32Os::set_z_order(WindowId window, const ZOrderChange& change) {
    if (!window) return make_error("no such window");
    UINT flags = SWP_NOMOVE | SWP_NOSIZE;
    if (!change.activate) flags |= SWP_NOACTIVATE;
    if (change.frame_changed) flags |= SWP_FRAMECHANGED;
    if (change.show) flags |= SWP_SHOWWINDOW;
    if (!SetWindowPos(to_hwnd(window), change.topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, flags))
        return last_error("SetWindowPos failed");
    return {};
}

Result<WindowStyle> Win32Os::window_style(WindowId window) {
    auto ex = read_ex_style(window);
    if (!ex) return make_error(ex.error());
    const LONG_PTR bits = *ex;
    WindowStyle style;
    style.mouse_transparent = (bits & WS_EX_TRANSPARENT) != 0;
    style.tool_window = (bits & WS_EX_TOOLWINDOW) != 0;
    style.app_window = (bits & WS_EX_APPWINDOW) != 0;
    style.layered = (bits & WS_EX_LAYERED) != 0;
    style.no_activate = (bits & WS_EX_NOACTIVATE) != 0;
    return style;
}

Status Win32Os::set_window_style(WindowId window, const WindowStyle& style) {
    auto ex = read_ex_style(window);
    if (!ex) return make_error(ex.error());
    // Only the five managed bits change; the window's other extended styles stay.
    constexpr LONG_PTR MANAGED =
        WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_APPWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE;
    LONG_PTR bits = *ex & ~MANAGED;
    if (style.mouse_transparent) bits |= WS_EX_TRANSPARENT;
    if (style.tool_window) bits |= WS_EX_TOOLWINDOW;
    if (style.app_window) bits |= WS_EX_APPWINDOW;
    if (style.layered) bits |= WS_EX_LAYERED;
    if (style.no_activate) bits |= WS_EX_NOACTIVATE;
    SetLastError(0);
    if (!SetWindowLongPtrW(to_hwnd(window), GWL_EXSTYLE, bits) && GetLastError() != 0)
        return last_error("SetWindowLongPtr(GWL_EXSTYLE) failed");
    return {};
}
}  // namespace zoravin::os
