// The OS seam's windows: top-level windows of any process, found, shown, ordered and styled.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "os/processes.h"
#include "os/result.h"

namespace zoravin::os {

// A top-level native window (HWND on Windows, the X11 window id on Linux); 0 is none.
using WindowId = std::uint64_t;

enum class ShowCommand { Hide, Show, Restore, Minimise };

// The extended window styles the overlay maintains (WS_EX_* on Windows). On Linux
// `mouse_transparent` is an empty input shape, `tool_window` keeps the window off the taskbar
// and `no_activate` refuses the focus; the other two have no effect there.
struct WindowStyle {
    bool mouse_transparent = false;  // WS_EX_TRANSPARENT
    bool tool_window = false;        // WS_EX_TOOLWINDOW
    bool app_window = false;         // WS_EX_APPWINDOW
    bool layered = false;            // WS_EX_LAYERED
    bool no_activate = false;        // WS_EX_NOACTIVATE
    bool operator==(const WindowStyle&) const = default;
};

// One SetWindowPos call that changes only the z-order band (no move, no size).
struct ZOrderChange {
    bool topmost = true;         // HWND_TOPMOST, or HWND_NOTOPMOST when false
    bool activate = false;       // without SWP_NOACTIVATE
    bool frame_changed = false;  // SWP_FRAMECHANGED
    bool show = false;           // SWP_SHOWWINDOW
};

class Windows {
public:
    virtual ~Windows() = default;
    // Every top-level window with exactly this title, hidden ones too, the frontmost first where
    // the system keeps an order: a window that merely carries a title must not hide another.
    virtual std::vector<WindowId> windows_titled(std::string_view title) = 0;
    virtual ProcessId window_process(WindowId window) = 0;  // 0 when unknown
    virtual bool is_window(WindowId window) = 0;
    virtual bool is_minimised(WindowId window) = 0;
    virtual bool is_visible(WindowId window) = 0;
    virtual Status show_window(WindowId window, ShowCommand command) = 0;
    virtual Status post_close(WindowId window) = 0;  // WM_CLOSE
    virtual WindowId foreground_window() = 0;
    virtual Status set_foreground(WindowId window) = 0;
    virtual Status bring_to_top(WindowId window) = 0;
    virtual Status set_z_order(WindowId window, const ZOrderChange& change) = 0;
    virtual Result<WindowStyle> window_style(WindowId window) = 0;
    virtual Status set_window_style(WindowId window, const WindowStyle& style) = 0;
};

}  // namespace zoravin::os
