#include "os/linux/x11.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace zoravin::os {

namespace {

// ---------------------------------------------------------------------------------------------
// X11 error trapping. Xlib's default handler ends the process on any error (a window that
// vanished between two calls is routine here), so errors on our own connections are counted
// instead; errors on other connections (the web-view toolkit's) go to the previous handler.

std::array<std::atomic<Display*>, 4> our_displays{};
XErrorHandler previous_error_handler = nullptr;
thread_local int x_errors_on_this_thread = 0;

int on_x_error(Display* display, XErrorEvent* event) {
    for (auto& ours : our_displays)
        if (ours.load() == display) {
            ++x_errors_on_this_thread;
            return 0;
        }
    return previous_error_handler ? previous_error_handler(display, event) : 0;
}

}  // namespace

Display* open_our_display() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        previous_error_handler = XSetErrorHandler(on_x_error);
    });
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    for (auto& slot : our_displays) {
        Display* expected = nullptr;
        if (slot.compare_exchange_strong(expected, display)) return display;
    }
    XCloseDisplay(display);  // more connections than we ever open
    return nullptr;
}

std::optional<Property> get_property(Display* d, Window w, Atom property, Atom type, bool remove) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, LONG_MAX / 4, remove ? True : False, type, &actual, &format, &count,
                           &after, &data) != Success)
        return std::nullopt;
    if (actual == None) {
        if (data) XFree(data);
        return std::nullopt;
    }
    Property p{actual, format, count, {}};
    const std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    if (data) p.bytes.assign(data, data + count * unit);
    if (data) XFree(data);
    return p;
}

std::vector<unsigned long> property_longs(const std::optional<Property>& p) {
    std::vector<unsigned long> out;
    if (!p || p->format != 32) return out;
    out.resize(p->count);
    std::memcpy(out.data(), p->bytes.data(), p->count * sizeof(long));
    return out;
}

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

Display* SharedDisplay::display() {
    std::lock_guard lock(mutex_);
    if (!tried_) {
        tried_ = true;
        display_ = open_our_display();
    }
    return display_;
}

SharedDisplay& shared_display() {
    // Never destroyed: detached threads may still use it while the process ends.
    static auto* shared = new SharedDisplay;
    return *shared;
}

}  // namespace zoravin::os
