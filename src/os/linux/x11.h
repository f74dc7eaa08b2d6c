// X11 pieces the window, key and clipboard facilities share: connections of our own (whose
// errors are counted instead of ending the process), window properties, atoms, and the one
// connection the window and key calls share.
#pragma once

#include <X11/Xlib.h>
#undef Status  // Xlib's macro; ours is zoravin::Status

#include <mutex>
#include <optional>
#include <vector>

namespace zoravin::os {

// A new connection to the display in $DISPLAY whose errors never end the process; nullptr
// when there is none.
Display* open_our_display();

struct Property {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    std::vector<unsigned char> bytes;  // format 32 items are longs, as Xlib hands them out
};

std::optional<Property> get_property(Display* d, Window w, Atom property, Atom type = AnyPropertyType,
                                     bool remove = false);
std::vector<unsigned long> property_longs(const std::optional<Property>& p);
Atom atom(Display* d, const char* name);

// The connection the window and key calls share, opened on first use; one call at a time.
class SharedDisplay {
public:
    Display* display();

    template <class T, class F>
    T with_display(T fallback, F&& body) {
        if (!display()) return fallback;
        std::lock_guard lock(mutex_);
        return body(display_);
    }

    // Runs `body` only for a window that exists now.
    template <class T, class F>
    T with_window(std::uint64_t window, T fallback, F&& body) {
        if (window == 0 || window > 0xFFFFFFFFu || !display()) return fallback;
        std::lock_guard lock(mutex_);
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(display_, static_cast<Window>(window), &attrs)) return fallback;
        return body(display_, static_cast<Window>(window));
    }

private:
    std::mutex mutex_;
    Display* display_ = nullptr;
    bool tried_ = false;
};

SharedDisplay& shared_display();

}  // namespace zoravin::os
