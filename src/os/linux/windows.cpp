// Windows on X11: found through the window manager's client list, shown, ordered and styled
// through EWMH requests (or the properties themselves when no window manager runs).
#include "os/linux/linux_os.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

// After the X11 headers: it takes back their `Status` macro.
#include "os/linux/x11.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "os/utf.h"

namespace zoravin::os {

namespace {

Error no_window(WindowId window) { return make_error("no window " + std::to_string(window)); }

std::vector<Window> children(Display* d, Window parent) {
    Window root = None, up = None, *list = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (XQueryTree(d, parent, &root, &up, &list, &count)) out.assign(list, list + count);
    if (list) XFree(list);
    return out;
}

std::optional<std::string> window_title(Display* d, Window w) {
    if (auto p = get_property(d, w, atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING")); p && p->format == 8)
        return std::string(p->bytes.begin(), p->bytes.end());
    XTextProperty text{};
    if (!XGetWMName(d, w, &text)) return std::nullopt;
    std::optional<std::string> out;
    if (text.encoding == XA_STRING && text.format == 8) {
        out = utf::latin1_to_utf8(std::string(reinterpret_cast<char*>(text.value), text.nitems));
    } else {
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(d, &text, &list, &count) >= Success && count > 0 && list) out = list[0];
        if (list) XFreeStringList(list);
    }
    if (text.value) XFree(text.value);
    return out;
}

std::vector<unsigned long> wm_state(Display* d, Window w) {
    return property_longs(get_property(d, w, atom(d, "_NET_WM_STATE"), XA_ATOM));
}

bool iconic(Display* d, Window w) {
    const Atom wm_state_atom = atom(d, "WM_STATE");
    const auto state = property_longs(get_property(d, w, wm_state_atom, wm_state_atom));
    if (!state.empty() && state[0] == IconicState) return true;
    const auto net = wm_state(d, w);
    return std::find(net.begin(), net.end(), atom(d, "_NET_WM_STATE_HIDDEN")) != net.end();
}

bool wm_running(Display* d) {
    return get_property(d, DefaultRootWindow(d), atom(d, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW).has_value();
}

// A window manager changes the state of mapped windows on request; otherwise the property
// itself is the state (read by the window manager when the window is mapped).
void change_wm_state(Display* d, Window w, bool add, std::vector<Atom> states) {
    XWindowAttributes attrs{};
    const bool mapped = XGetWindowAttributes(d, w, &attrs) && attrs.map_state != IsUnmapped;
    if (mapped && wm_running(d)) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = atom(d, "_NET_WM_STATE");
        e.xclient.format = 32;
        e.xclient.data.l[0] = add ? 1 : 0;
        e.xclient.data.l[1] = static_cast<long>(states[0]);
        e.xclient.data.l[2] = states.size() > 1 ? static_cast<long>(states[1]) : 0;
        e.xclient.data.l[3] = 2;
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        return;
    }
    auto current = wm_state(d, w);
    for (Atom a : states) {
        current.erase(std::remove(current.begin(), current.end(), a), current.end());
        if (add) current.push_back(a);
    }
    std::vector<long> longs(current.begin(), current.end());
    XChangeProperty(d, w, atom(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(longs.data()), static_cast<int>(longs.size()));
}

void activate(Display* d, Window w) {
    if (wm_running(d)) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = atom(d, "_NET_ACTIVE_WINDOW");
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // from a pager-like tool: not subject to focus-stealing rules
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    }
    XRaiseWindow(d, w);
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable)
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
}

// WS_EX_APPWINDOW and WS_EX_LAYERED have no effect on X11; remembered per window so that
// reading the style gives them back.
std::mutex& styles_mutex = *new std::mutex;
std::map<WindowId, std::pair<bool, bool>>& inert_styles = *new std::map<WindowId, std::pair<bool, bool>>;

}  // namespace

std::vector<WindowId> LinuxOs::windows_titled(std::string_view title) {
    return shared_display().with_display<std::vector<WindowId>>({}, [&](Display* d) {
        std::vector<WindowId> found;
        const auto add = [&](Window w) {
            if (auto t = window_title(d, w);
                t && *t == title && std::find(found.begin(), found.end(), w) == found.end())
                found.push_back(w);
        };
        const Window root = DefaultRootWindow(d);
        for (unsigned long w : property_longs(get_property(d, root, atom(d, "_NET_CLIENT_LIST"), XA_WINDOW))) add(w);
        // Hidden (withdrawn) windows are not in the client list; look at the top level too,
        // and one level down for window-manager frames.
        for (Window w : children(d, root)) {
            add(w);
            for (Window inner : children(d, w)) add(inner);
        }
        return found;
    });
}

ProcessId LinuxOs::window_process(WindowId window) {
    return shared_display().with_window<ProcessId>(window, 0, [&](Display* d, Window w) -> ProcessId {
        const auto pid = property_longs(get_property(d, w, atom(d, "_NET_WM_PID"), XA_CARDINAL));
        return pid.empty() ? 0 : static_cast<ProcessId>(pid[0]);
    });
}

bool LinuxOs::is_window(WindowId window) {
    return shared_display().with_window<bool>(window, false, [](Display*, Window) { return true; });
}

bool LinuxOs::is_minimised(WindowId window) {
    return shared_display().with_window<bool>(window, false, [&](Display* d, Window w) { return iconic(d, w); });
}

bool LinuxOs::is_visible(WindowId window) {
    return shared_display().with_window<bool>(window, false, [&](Display* d, Window w) {
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(d, w, &attrs)) return false;
        // Like a minimised window on Windows, an iconified one still counts as shown.
        return attrs.map_state != IsUnmapped || iconic(d, w);
    });
}

Status LinuxOs::show_window(WindowId window, ShowCommand command) {
    return shared_display().with_window<Status>(window, no_window(window), [&](Display* d, Window w) -> Status {
        const int screen = DefaultScreen(d);
        switch (command) {
            case ShowCommand::Hide: XWithdrawWindow(d, w, screen); break;
            case ShowCommand::Show: XMapWindow(d, w); break;
            case ShowCommand::Restore: XMapRaised(d, w); break;
            case ShowCommand::Minimise:
                if (!XIconifyWindow(d, w, screen)) return make_error("cannot minimise the window");
                break;
        }
        XSync(d, False);
        return {};
    });
}

Status LinuxOs::post_close(WindowId window) {
    return shared_display().with_window<Status>(window, no_window(window), [&](Display* d, Window w) -> Status {
        const Atom protocols = atom(d, "WM_PROTOCOLS");
        const Atom delete_window = atom(d, "WM_DELETE_WINDOW");
        const auto supported = property_longs(get_property(d, w, protocols, XA_ATOM));
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.format = 32;
        if (std::find(supported.begin(), supported.end(), delete_window) != supported.end()) {
            e.xclient.window = w;
            e.xclient.message_type = protocols;
            e.xclient.data.l[0] = static_cast<long>(delete_window);
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, w, False, NoEventMask, &e);
        } else {
            // Not a window that takes close requests itself: ask the window manager.
            e.xclient.window = w;
            e.xclient.message_type = atom(d, "_NET_CLOSE_WINDOW");
            e.xclient.data.l[0] = CurrentTime;
            e.xclient.data.l[1] = 2;
            XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        }
        XSync(d, False);
        return {};
    });
}

WindowId LinuxOs::foreground_window() {
    return shared_display().with_display<WindowId>(0, [&](Display* d) -> WindowId {
        const auto active =
            property_longs(get_property(d, DefaultRootWindow(d), atom(d, "_NET_ACTIVE_WINDOW"), XA_WINDOW));
        if (!active.empty()) return active[0];
        Window focus = None;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        return focus == None || focus == PointerRoot ? 0 : focus;
    });
}

Status LinuxOs::set_foreground(WindowId window) {
    return shared_display().with_window<Status>(window, no_window(window), [&](Display* d, Window w) -> Status {
        activate(d, w);
        XSync(d, False);
        return {};
    });
}

Status LinuxOs::bring_to_top(WindowId window) {
    return shared_display().with_window<Status>(window, no_window(window), [&](Display* d, Window w) -> Status {
        XRaiseWindow(d, w);
        XSync(d, False);
        return {};
    });
}

Status LinuxOs::set_z_order(WindowId window, const ZOrderChange& change) {
    return shared_display().with_window<Status>(window, no_window(window), [&](Display* d, Window w) -> Status {
        change_wm_state(d, w, change.topmost, {atom(d, "_NET_WM_STATE_ABOVE")});
        if (change.show) XMapWindow(d, w);
        if (change.topmost) XRaiseWindow(d, w);
        if (change.activate) activate(d, w);
        XSync(d, False);
        return {};
    });
}

Result<WindowStyle> LinuxOs::window_style(WindowId window) {
    return shared_display().with_window<Result<WindowStyle>>(window, no_window(window), [&](Display* d, Window w) {
        WindowStyle style;
        const auto state = wm_state(d, w);
        style.tool_window = std::find(state.begin(), state.end(), atom(d, "_NET_WM_STATE_SKIP_TASKBAR")) != state.end();
        if (XWMHints* hints = XGetWMHints(d, w)) {
            style.no_activate = (hints->flags & InputHint) && !hints->input;
            XFree(hints);
        }
        int event_base = 0, error_base = 0;
        if (XShapeQueryExtension(d, &event_base, &error_base)) {
            int count = 0, ordering = 0;
            if (XRectangle* rects = XShapeGetRectangles(d, w, ShapeInput, &count, &ordering)) XFree(rects);
            style.mouse_transparent = count == 0;
        }
        std::lock_guard lock(styles_mutex);
        if (auto it = inert_styles.find(window); it != inert_styles.end()) {
            style.app_window = it->second.first;
            style.layered = it->second.second;
        }
        return Result<WindowStyle>(style);
    });
}

Status LinuxOs::set_window_style(WindowId window, const WindowStyle& style) {
    return shared_display().with_window<Status>(window, no_window(window), [&](Display* d, Window w) -> Status {
        int event_base = 0, error_base = 0;
        if (XShapeQueryExtension(d, &event_base, &error_base)) {
            if (style.mouse_transparent)
                XShapeCombineRectangles(d, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
            else XShapeCombineMask(d, w, ShapeInput, 0, 0, None, ShapeSet);
        } else if (style.mouse_transparent) {
            return make_error("the X server has no shape extension");
        }
        change_wm_state(d, w, style.tool_window,
                        {atom(d, "_NET_WM_STATE_SKIP_TASKBAR"), atom(d, "_NET_WM_STATE_SKIP_PAGER")});
        XWMHints* hints = XGetWMHints(d, w);
        XWMHints fresh{};
        XWMHints* target = hints ? hints : &fresh;
        target->flags |= InputHint;
        target->input = style.no_activate ? False : True;
        XSetWMHints(d, w, target);
        if (hints) XFree(hints);
        XSync(d, False);
        // These two have no effect on X11; remembered so that reading the style gives them back.
        std::lock_guard lock(styles_mutex);
        inert_styles[window] = {style.app_window, style.layered};
        return {};
    });
}

}  // namespace zoravin::os
