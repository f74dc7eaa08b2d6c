// The real OS on Linux: X11 for windows, keys and the clipboard, /proc for processes, flock for
// named mutexes, libcurl for HTTP, GIO for URI handlers and getrandom for randomness.
#include "os/os.h"
#include "os/strings.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#undef Status  // Xlib's macro; ours is zoravin::Status
#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>

extern char** environ;

namespace zoravin::os {
namespace {

// ---------------------------------------------------------------------------------------------
// Small helpers

std::string errno_text(int err) {
    char buf[256];
    // GNU strerror_r: thread-safe, returns the text (not always in buf).
    return strerror_r(err, buf, sizeof buf);
}

Error sys_error(std::string_view what, const std::string& path, int err) {
    std::string text(what);
    if (!path.empty()) text += " '" + path + "'";
    return make_error(text + ": " + errno_text(err));
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// UTF-16 up to the first terminator; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        append_utf8(out, u);
    }
    return out;
}

// UTF-8 to UTF-16LE bytes with a terminator; malformed sequences become U+FFFD.
std::vector<std::uint8_t> utf8_to_utf16le(std::string_view text) {
    std::vector<std::uint8_t> out;
    auto put = [&](char32_t unit) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        int len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
        char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        bool valid = len > 0 && i + len <= text.size();
        for (int k = 1; valid && k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (valid) {
            static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (!valid) {
            put(0xFFFD);
            ++i;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    put(0);
    return out;
}

std::string latin1_to_utf8(std::string_view text) {
    std::string out;
    for (char c : text) append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

// ---------------------------------------------------------------------------------------------
// X11 error trapping. Xlib's default handler ends the process on any error (a window that
// vanished between two calls is routine here), so errors on our own connections are counted
// instead; errors on other connections (the web-view toolkit's) go to the previous handler.

std::array<std::atomic<Display*>, 4> g_our_displays{};
XErrorHandler g_previous_handler = nullptr;
thread_local int t_x_errors = 0;

int on_x_error(Display* display, XErrorEvent* event) {
    for (auto& ours : g_our_displays)
        if (ours.load() == display) {
            ++t_x_errors;
            return 0;
        }
    return g_previous_handler ? g_previous_handler(display, event) : 0;
}

Display* open_our_display() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        g_previous_handler = XSetErrorHandler(on_x_error);
    });
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    for (auto& slot : g_our_displays) {
        Display* expected = nullptr;
        if (slot.compare_exchange_strong(expected, display)) return display;
    }
    XCloseDisplay(display);  // more connections than we ever open
    return nullptr;
}

struct Property {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    std::vector<unsigned char> bytes;  // format 32 items are longs, as Xlib hands them out
};

std::optional<Property> get_property(Display* d, Window w, Atom property, Atom type = AnyPropertyType,
                                     bool remove = false) {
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

// ---------------------------------------------------------------------------------------------
// Threads

struct ThreadStart {
    std::function<void()> body;
};

void* thread_main(void* arg) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    start->body();
    return nullptr;
}

Result<pthread_t> start_thread(std::function<void()> body, std::size_t stack_bytes, bool detached) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return make_error("cannot prepare a thread");
    if (stack_bytes > 0) {
        const std::size_t size = std::max<std::size_t>(stack_bytes, PTHREAD_STACK_MIN);
        if (const int err = pthread_attr_setstacksize(&attr, size); err != 0) {
            pthread_attr_destroy(&attr);
            return sys_error("cannot set the thread's stack size", "", err);
        }
    }
    if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* start = new ThreadStart{std::move(body)};
    pthread_t thread{};
    const int err = pthread_create(&thread, &attr, thread_main, start);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        delete start;
        return sys_error("cannot start a thread", "", err);
    }
    return thread;
}

// ---------------------------------------------------------------------------------------------
// Windows virtual-key codes to X key symbols and pointer buttons.

std::vector<KeySym> keysyms_for_vk(int vk) {
    if (vk >= 'A' && vk <= 'Z') return {static_cast<KeySym>(XK_a + (vk - 'A'))};
    if (vk >= '0' && vk <= '9') return {static_cast<KeySym>(XK_0 + (vk - '0'))};
    if (vk >= 0x70 && vk <= 0x87) return {static_cast<KeySym>(XK_F1 + (vk - 0x70))};
    if (vk >= 0x60 && vk <= 0x69) return {static_cast<KeySym>(XK_KP_0 + (vk - 0x60))};
    switch (vk) {
        case 0x08: return {XK_BackSpace};
        case 0x09: return {XK_Tab};
        case 0x0D: return {XK_Return, XK_KP_Enter};
        case 0x10: return {XK_Shift_L, XK_Shift_R};
        case 0x11: return {XK_Control_L, XK_Control_R};
        case 0x12: return {XK_Alt_L, XK_Alt_R, XK_ISO_Level3_Shift};
        case 0x13: return {XK_Pause};
        case 0x14: return {XK_Caps_Lock};
        case 0x1B: return {XK_Escape};
        case 0x20: return {XK_space};
        case 0x21: return {XK_Prior};
        case 0x22: return {XK_Next};
        case 0x23: return {XK_End};
        case 0x24: return {XK_Home};
        case 0x25: return {XK_Left};
        case 0x26: return {XK_Up};
        case 0x27: return {XK_Right};
        case 0x28: return {XK_Down};
        case 0x2C: return {XK_Print};
        case 0x2D: return {XK_Insert};
        case 0x2E: return {XK_Delete};
        case 0x5B: return {XK_Super_L};
        case 0x5C: return {XK_Super_R};
        case 0x5D: return {XK_Menu};
        case 0x6A: return {XK_KP_Multiply};
        case 0x6B: return {XK_KP_Add};
        case 0x6C: return {XK_KP_Separator};
        case 0x6D: return {XK_KP_Subtract};
        case 0x6E: return {XK_KP_Decimal};
        case 0x6F: return {XK_KP_Divide};
        case 0x90: return {XK_Num_Lock};
        case 0x91: return {XK_Scroll_Lock};
        case 0xA0: return {XK_Shift_L};
        case 0xA1: return {XK_Shift_R};
        case 0xA2: return {XK_Control_L};
        case 0xA3: return {XK_Control_R};
        case 0xA4: return {XK_Alt_L};
        case 0xA5: return {XK_Alt_R, XK_ISO_Level3_Shift};
        case 0xBA: return {XK_semicolon};
        case 0xBB: return {XK_equal};
        case 0xBC: return {XK_comma};
        case 0xBD: return {XK_minus};
        case 0xBE: return {XK_period};
        case 0xBF: return {XK_slash};
        case 0xC0: return {XK_grave};
        case 0xDB: return {XK_bracketleft};
        case 0xDC: return {XK_backslash};
        case 0xDD: return {XK_bracketright};
        case 0xDE: return {XK_apostrophe};
        case 0xE2: return {XK_less};
        default: return {};
    }
}

// X pointer button of a mouse virtual key (0: not a mouse key).
int button_for_vk(int vk) {
    switch (vk) {
        case 0x01: return 1;  // left
        case 0x02: return 3;  // right
        case 0x04: return 2;  // middle
        case 0x05: return 8;  // first side button
        case 0x06: return 9;  // second side button
        default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Key and button state, followed through XInput2 raw events on a connection of its own. The
// overlay polls several keys every few milliseconds; asking the server each time cost a round
// trip per key, while this reads memory. Every query first takes in the events the server has
// already sent, so a change is seen by the first query after it; a small thread also takes them
// in between queries so that they never pile up. Raw events arrive even while another client
// (a window manager, a game) grabs the keyboard or the pointer.

class InputState {
public:
    // Whether the key is down; nullopt when the server has no XInput2 (ask it directly then).
    std::optional<bool> key_down(int vk) {
        std::lock_guard lock(mutex_);
        if (!tried_) {
            tried_ = true;
            start();
        }
        if (!ready_) return d_ ? std::nullopt : std::optional<bool>(false);
        drain();
        if (const int button = button_for_vk(vk); button != 0) return buttons_[button];
        if (vk < 0 || vk >= static_cast<int>(codes_.size())) return false;
        for (const KeyCode code : codes_[vk])
            if (code != 0 && keys_[code]) return true;
        return false;
    }

private:
    // Runs once under the lock. Events are selected before the state is read, so a change
    // racing with the read arrives as an event after it and is applied in order.
    void start() {
        d_ = open_our_display();
        if (!d_) return;
        int event = 0, error = 0, major = 2, minor = 2;
        // 2.1 and later deliver raw events even while another client grabs.
        if (!XQueryExtension(d_, "XInputExtension", &opcode_, &event, &error) ||
            XIQueryVersion(d_, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1))
            return;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(d_, DefaultRootWindow(d_), &mask, 1);
        load_mappings();
        char keymap[32] = {};
        XQueryKeymap(d_, keymap);
        for (std::size_t code = 0; code < keys_.size(); ++code) keys_[code] = (keymap[code / 8] >> (code % 8)) & 1;
        Window root = None, child = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int state = 0;
        XQueryPointer(d_, DefaultRootWindow(d_), &root, &child, &rx, &ry, &wx, &wy, &state);
        buttons_[1] = state & Button1Mask;
        buttons_[2] = state & Button2Mask;
        buttons_[3] = state & Button3Mask;
        if (!start_thread([this] { run(); }, 0, true)) return;
        ready_ = true;
    }

    // Key codes of every virtual key and the pointer's button mapping, read again whenever the
    // server announces a new mapping.
    void load_mappings() {
        for (std::size_t vk = 0; vk < codes_.size(); ++vk) {
            codes_[vk] = {};
            const auto syms = keysyms_for_vk(static_cast<int>(vk));
            for (std::size_t i = 0; i < syms.size() && i < codes_[vk].size(); ++i)
                codes_[vk][i] = XKeysymToKeycode(d_, syms[i]);
        }
        button_map_ = {};
        unsigned char map[256] = {};
        const int n = XGetPointerMapping(d_, map, static_cast<int>(sizeof map));
        for (int i = 0; i < n && i + 1 < static_cast<int>(button_map_.size()); ++i) button_map_[i + 1] = map[i];
        for (int i = std::max(n, 0); i + 1 < static_cast<int>(button_map_.size()); ++i)
            button_map_[i + 1] = static_cast<unsigned char>(i + 1);
    }

    // Takes in every event already received, without waiting for more. Under the lock.
    void drain() {
        while (XPending(d_) > 0) {
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type != GenericEvent) {
                // A keyboard or pointer mapping changed (core or XKB notice).
                if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
                load_mappings();
                continue;
            }
            if (e.xcookie.extension != opcode_ || !XGetEventData(d_, &e.xcookie)) continue;
            const auto* raw = static_cast<const XIRawEvent*>(e.xcookie.data);
            const int type = e.xcookie.evtype;
            if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
                if (raw->detail >= 0 && raw->detail < static_cast<int>(keys_.size()))
                    keys_[raw->detail] = type == XI_RawKeyPress;
            } else if (type == XI_RawButtonPress || type == XI_RawButtonRelease) {
                const bool pressed = type == XI_RawButtonPress;
                // Raw events carry the physical button: the main three are read through the
                // pointer mapping like the core state; the side buttons have no core state.
                if (raw->detail >= 1 && raw->detail <= 3) {
                    const int logical = button_map_[raw->detail];
                    if (logical >= 1 && logical <= 3) buttons_[logical] = pressed;
                } else if (raw->detail == 8 || raw->detail == 9) {
                    buttons_[raw->detail] = pressed;
                }
            }
            XFreeEventData(d_, &e.xcookie);
        }
    }

    void run() {
        pollfd p{ConnectionNumber(d_), POLLIN, 0};
        for (;;) {
            if (poll(&p, 1, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return;  // the server is gone
            std::lock_guard lock(mutex_);
            drain();
        }
    }

    std::mutex mutex_;
    bool tried_ = false;
    bool ready_ = false;
    Display* d_ = nullptr;
    int opcode_ = 0;
    std::array<bool, 256> keys_{};                  // by key code
    std::array<bool, 10> buttons_{};                // 1 to 3 logical, 8 and 9 physical
    std::array<std::array<KeyCode, 3>, 256> codes_{};  // key codes of each virtual key
    std::array<unsigned char, 256> button_map_{};   // physical button -> logical button
};

// ---------------------------------------------------------------------------------------------
// The CLIPBOARD selection, owned by a hidden window of ours. One thread owns the connection:
// it answers other programs' requests while we own the selection and runs our own requests,
// so any thread may use the clipboard.

class Clipboard {
public:
    bool available() { return start(); }

    // Our text becomes the clipboard's content; false when the selection could not be taken.
    bool set_text(std::string utf8) {
        if (!start()) return false;
        return call<bool>([this, text = std::move(utf8)]() mutable {
            owned_ = std::move(text);
            XSetSelectionOwner(d_, clipboard_, window_, CurrentTime);
            const bool ours = XGetSelectionOwner(d_, clipboard_) == window_;
            if (!ours) owned_.reset();
            XFlush(d_);
            return ours;
        });
    }

    std::optional<std::string> text() {
        if (!start()) return std::nullopt;
        return call<std::optional<std::string>>([this]() -> std::optional<std::string> {
            const Window owner = XGetSelectionOwner(d_, clipboard_);
            if (owner == None) return std::nullopt;
            if (owner == window_) return owned_;
            if (auto p = convert(utf8_); p && p->type != incr_) return std::string(p->bytes.begin(), p->bytes.end());
            if (auto p = convert(XA_STRING); p && p->type != incr_)
                return latin1_to_utf8(std::string(p->bytes.begin(), p->bytes.end()));
            return std::nullopt;
        });
    }

    bool has_text() {
        if (!start()) return false;
        return call<bool>([this] {
            const Window owner = XGetSelectionOwner(d_, clipboard_);
            if (owner == None) return false;
            if (owner == window_) return owned_.has_value();
            for (unsigned long t : property_longs(convert(targets_)))
                if (t == utf8_ || t == XA_STRING || t == text_plain_utf8_) return true;
            return false;
        });
    }

private:
    bool start() {
        std::call_once(started_, [this] {
            d_ = open_our_display();
            if (!d_ || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
            window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
            XSelectInput(d_, window_, PropertyChangeMask);
            clipboard_ = atom(d_, "CLIPBOARD");
            utf8_ = atom(d_, "UTF8_STRING");
            targets_ = atom(d_, "TARGETS");
            incr_ = atom(d_, "INCR");
            text_plain_utf8_ = atom(d_, "text/plain;charset=utf-8");
            transfer_ = atom(d_, "ZORAVIN_SELECTION");
            XFlush(d_);
            ok_ = start_thread([this] { loop(); }, 0, true).ok();
        });
        return ok_;
    }

    template <class T, class F>
    T call(F&& body) {
        auto task = std::make_shared<std::packaged_task<T()>>(std::forward<F>(body));
        auto answer = task->get_future();
        {
            std::lock_guard lock(tasks_mutex_);
            tasks_.emplace_back([task] { (*task)(); });
        }
        const char byte = 1;
        [[maybe_unused]] auto n = write(wake_[1], &byte, 1);
        return answer.get();
    }

    void loop() {
        for (;;) {
            pollfd fds[2] = {{ConnectionNumber(d_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (!XPending(d_)) poll(fds, 2, -1);
            char drain[64];
            while (read(wake_[0], drain, sizeof drain) > 0) {
            }
            dispatch_pending();
            std::deque<std::function<void()>> tasks;
            {
                std::lock_guard lock(tasks_mutex_);
                tasks.swap(tasks_);
            }
            for (auto& task : tasks) task();
        }
    }

    void dispatch_pending() {
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            dispatch(e);
        }
    }

    void dispatch(XEvent& e) {
        if (e.type == SelectionRequest) serve(e.xselectionrequest);
        if (e.type == SelectionClear && e.xselectionclear.selection == clipboard_) owned_.reset();
        if (e.type == SelectionNotify && e.xselection.requestor == window_) {
            notified_ = true;
            notified_property_ = e.xselection.property;
        }
    }

    void serve(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;
        const Atom property = request.property == None ? request.target : request.property;
        if (request.selection == clipboard_ && owned_) {
            if (request.target == targets_) {
                const Atom offered[] = {targets_, utf8_, text_plain_utf8_};
                XChangeProperty(d_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 3);
                reply.property = property;
            } else if ((request.target == utf8_ || request.target == text_plain_utf8_) &&
                       owned_->size() < static_cast<std::size_t>(XExtendedMaxRequestSize(d_)) * 4 - 1024) {
                // Large texts would need the incremental protocol; they are refused instead.
                XChangeProperty(d_, request.requestor, property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(owned_->data()),
                                static_cast<int>(owned_->size()));
                reply.property = property;
            }
        }
        XSendEvent(d_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(d_);
    }

    // Asks the owner for the selection as `target`; runs on the clipboard thread.
    std::optional<Property> convert(Atom target) {
        notified_ = false;
        XDeleteProperty(d_, window_, transfer_);
        XConvertSelection(d_, clipboard_, target, transfer_, window_, CurrentTime);
        XFlush(d_);
        // A bound on a silent owner, not a rule of the clipboard.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        while (!notified_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            if (!XPending(d_)) {
                pollfd fd{ConnectionNumber(d_), POLLIN, 0};
                poll(&fd, 1, static_cast<int>(left.count()));
            }
            dispatch_pending();
        }
        if (notified_property_ == None) return std::nullopt;
        return get_property(d_, window_, transfer_, AnyPropertyType, true);
    }

    std::once_flag started_;
    bool ok_ = false;
    Display* d_ = nullptr;
    Window window_ = None;
    int wake_[2] = {-1, -1};
    Atom clipboard_ = None, utf8_ = None, targets_ = None, incr_ = None, text_plain_utf8_ = None, transfer_ = None;
    std::mutex tasks_mutex_;
    std::deque<std::function<void()>> tasks_;
    // Touched only on the clipboard thread.
    std::optional<std::string> owned_;
    bool notified_ = false;
    Atom notified_property_ = None;
};

// ---------------------------------------------------------------------------------------------
// Files

class LinuxFileWriter final : public FileWriter {
public:
    LinuxFileWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~LinuxFileWriter() override {
        if (fd_ >= 0) ::close(fd_);
    }
    Status write(std::span<const std::uint8_t> bytes) override {
        if (fd_ < 0) return make_error("the file is closed");
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return sys_error("cannot write", path_, errno);
            done += static_cast<std::size_t>(n);
        }
        return {};
    }
    Status flush_to_disk() override {
        if (fd_ < 0) return make_error("the file is closed");
        if (fsync(fd_) != 0) return sys_error("cannot flush", path_, errno);
        return {};
    }
    Status close() override {
        if (fd_ < 0) return {};
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return sys_error("cannot close", path_, errno);
        return {};
    }

private:
    int fd_;
    std::string path_;
};

Status write_all(int fd, std::string_view data, const std::string& path) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return sys_error("cannot write", path, errno);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---------------------------------------------------------------------------------------------
// The Linux Os

class LinuxOs final : public Os {
public:
    // --- windows ---------------------------------------------------------------------------------
    WindowId find_window_by_title(std::string_view title) override {
        return with_display<WindowId>(0, [&](Display* d) -> WindowId {
            const Window root = DefaultRootWindow(d);
            for (unsigned long w : property_longs(get_property(d, root, atom(d, "_NET_CLIENT_LIST"), XA_WINDOW)))
                if (window_title(d, w) == title) return w;
            // Hidden (withdrawn) windows are not in the client list; look at the top level too,
            // and one level down for window-manager frames.
            for (Window w : children(d, root)) {
                if (auto t = window_title(d, w); t && *t == title) return w;
                for (Window inner : children(d, w))
                    if (auto t = window_title(d, inner); t && *t == title) return inner;
            }
            return 0;
        });
    }

    ProcessId window_process(WindowId window) override {
        return with_window<ProcessId>(window, 0, [&](Display* d, Window w) -> ProcessId {
            const auto pid = property_longs(get_property(d, w, atom(d, "_NET_WM_PID"), XA_CARDINAL));
            return pid.empty() ? 0 : static_cast<ProcessId>(pid[0]);
        });
    }

    bool is_window(WindowId window) override {
        return with_window<bool>(window, false, [](Display*, Window) { return true; });
    }

    bool is_minimised(WindowId window) override {
        return with_window<bool>(window, false, [&](Display* d, Window w) { return iconic(d, w); });
    }

    bool is_visible(WindowId window) override {
        return with_window<bool>(window, false, [&](Display* d, Window w) {
            XWindowAttributes attrs{};
            if (!XGetWindowAttributes(d, w, &attrs)) return false;
            // Like a minimised window on Windows, an iconified one still counts as shown.
            return attrs.map_state != IsUnmapped || iconic(d, w);
        });
    }

    Status show_window(WindowId window, ShowCommand command) override {
        return with_window<Status>(window, no_window(window), [&](Display* d, Window w) -> Status {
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

    Status post_close(WindowId window) override {
        return with_window<Status>(window, no_window(window), [&](Display* d, Window w) -> Status {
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

    WindowId foreground_window() override {
        return with_display<WindowId>(0, [&](Display* d) -> WindowId {
            const auto active =
                property_longs(get_property(d, DefaultRootWindow(d), atom(d, "_NET_ACTIVE_WINDOW"), XA_WINDOW));
            if (!active.empty()) return active[0];
            Window focus = None;
            int revert = 0;
            XGetInputFocus(d, &focus, &revert);
            return focus == None || focus == PointerRoot ? 0 : focus;
        });
    }

    Status set_foreground(WindowId window) override {
        return with_window<Status>(window, no_window(window), [&](Display* d, Window w) -> Status {
            activate(d, w);
            XSync(d, False);
            return {};
        });
    }

    Status bring_to_top(WindowId window) override {
        return with_window<Status>(window, no_window(window), [&](Display* d, Window w) -> Status {
            XRaiseWindow(d, w);
            XSync(d, False);
            return {};
        });
    }

    Status set_z_order(WindowId window, const ZOrderChange& change) override {
        return with_window<Status>(window, no_window(window), [&](Display* d, Window w) -> Status {
            change_wm_state(d, w, change.topmost, {atom(d, "_NET_WM_STATE_ABOVE")});
            if (change.show) XMapWindow(d, w);
            if (change.topmost) XRaiseWindow(d, w);
            if (change.activate) activate(d, w);
            XSync(d, False);
            return {};
        });
    }

    Result<WindowStyle> window_style(WindowId window) override {
        return with_window<Result<WindowStyle>>(window, no_window(window), [&](Display* d, Window w) {
            WindowStyle style;
            const auto state = wm_state(d, w);
            style.tool_window =
                std::find(state.begin(), state.end(), atom(d, "_NET_WM_STATE_SKIP_TASKBAR")) != state.end();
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
            std::lock_guard lock(styles_mutex_);
            if (auto it = inert_styles_.find(window); it != inert_styles_.end()) {
                style.app_window = it->second.first;
                style.layered = it->second.second;
            }
            return Result<WindowStyle>(style);
        });
    }

    Status set_window_style(WindowId window, const WindowStyle& style) override {
        return with_window<Status>(window, no_window(window), [&](Display* d, Window w) -> Status {
            int event_base = 0, error_base = 0;
            if (XShapeQueryExtension(d, &event_base, &error_base)) {
                if (style.mouse_transparent)
                    XShapeCombineRectangles(d, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
                else
                    XShapeCombineMask(d, w, ShapeInput, 0, 0, None, ShapeSet);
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
            std::lock_guard lock(styles_mutex_);
            inert_styles_[window] = {style.app_window, style.layered};
            return {};
        });
    }

    // --- keyboard and mouse ------------------------------------------------------------------
    bool key_down(int virtual_key) override {
        if (const auto down = input_.key_down(virtual_key)) return *down;
        // No XInput2: ask the server.
        const int button = button_for_vk(virtual_key);
        if (button == 8 || button == 9) return false;
        return with_display<bool>(false, [&](Display* d) {
            if (button != 0) {
                Window root = None, child = None;
                int rx = 0, ry = 0, wx = 0, wy = 0;
                unsigned int mask = 0;
                XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
                const unsigned int bit = button == 1 ? Button1Mask : button == 2 ? Button2Mask : Button3Mask;
                return (mask & bit) != 0;
            }
            const auto syms = keysyms_for_vk(virtual_key);
            if (syms.empty()) return false;
            char keys[32] = {};
            XQueryKeymap(d, keys);
            for (KeySym sym : syms) {
                const KeyCode code = XKeysymToKeycode(d, sym);
                if (code != 0 && (keys[code / 8] & (1 << (code % 8)))) return true;
            }
            return false;
        });
    }

    void send_key_up(int virtual_key) override {
        with_display<bool>(false, [&](Display* d) {
            int event_base = 0, error_base = 0, major = 0, minor = 0;
            if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) return false;
            for (KeySym sym : keysyms_for_vk(virtual_key)) {
                if (const KeyCode code = XKeysymToKeycode(d, sym); code != 0) {
                    XTestFakeKeyEvent(d, code, False, CurrentTime);
                    XSync(d, False);  // done before the next key query, which reads our own copy
                    return true;
                }
            }
            return false;
        });
    }

    // --- clipboard ---------------------------------------------------------------------------
    bool clipboard_has_text() override { return clipboard_.has_text(); }

    Status open_clipboard(WindowId) override {
        if (clipboard_open_.exchange(true)) return make_error("the clipboard is in use");
        return {};
    }

    void close_clipboard() override { clipboard_open_ = false; }

    // Like the Windows clipboard, data moves only while it is open.
    std::optional<std::vector<std::uint8_t>> clipboard_text_bytes() override {
        if (!clipboard_open_) return std::nullopt;
        auto text = clipboard_.text();
        if (!text) return std::nullopt;
        return utf8_to_utf16le(*text);
    }

    ClipboardWrite write_clipboard_text(const std::u16string& units_with_terminator) override {
        if (!clipboard_open_) return ClipboardWrite::EmptyFailed;  // as EmptyClipboard fails on Windows
        std::string text = utf16_to_utf8(units_with_terminator);
        if (!clipboard_.available()) return ClipboardWrite::EmptyFailed;
        return clipboard_.set_text(std::move(text)) ? ClipboardWrite::Ok : ClipboardWrite::SetFailed;
    }

    // --- processes ---------------------------------------------------------------------------
    Result<MutexOpen> create_named_mutex(std::string_view name) override {
        auto dir = lock_directory();
        if (!dir) return make_error(dir.error());
        std::string file = *dir + "/zoravin-";
        for (char c : name) file.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ? c : '_');
        file += ".lock";
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return sys_error("cannot open the lock file", file, errno);
        MutexOpen result{static_cast<MutexHandle>(fd) + 1, false};
        while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) {
                result.already_existed = true;
                break;
            }
            const int err = errno;
            ::close(fd);
            return sys_error("cannot lock", file, err);
        }
        return result;
    }

    void close_mutex(MutexHandle handle) override {
        if (handle != 0) ::close(static_cast<int>(handle - 1));
    }

    ProcessId current_process_id() override { return static_cast<ProcessId>(getpid()); }

    Result<std::string> current_executable_path() override {
        auto path = read_link("/proc/self/exe");
        if (!path) return sys_error("cannot read the executable's path", "", errno);
        return *path;
    }

    Result<std::vector<ProcessEntry>> process_list() override {
        DIR* dir = opendir("/proc");
        if (!dir) return sys_error("cannot list", "/proc", errno);
        std::vector<ProcessEntry> out;
        while (dirent* entry = readdir(dir)) {
            char* end = nullptr;
            const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
            if (*entry->d_name == '\0' || *end != '\0' || pid == 0) continue;
            if (auto name = process_exe_name(static_cast<ProcessId>(pid)))
                out.push_back({static_cast<ProcessId>(pid), std::move(*name)});
        }
        closedir(dir);
        return out;
    }

    Status terminate_process(ProcessId pid, int) override {
        // Signals carry no exit code; the process ends as killed.
        if (pid == 0 || pid > static_cast<ProcessId>(INT_MAX)) return make_error("no such process");
        if (kill(static_cast<pid_t>(pid), SIGKILL) != 0) return sys_error("cannot end process", std::to_string(pid), errno);
        return {};
    }

    Status spawn_detached(const std::string& program, const std::vector<std::string>& args) override {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGCHLD);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        const bool search = program.find('/') == std::string::npos;
        const int err = search ? posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ)
                               : posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
        posix_spawnattr_destroy(&attr);
        if (err != 0) return sys_error("cannot start", program, err);
        // Reap it when it ends so no zombie is left behind.
        (void)start_thread(
            [pid] {
                while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            },
            64 * 1024, true);
        return {};
    }

    [[noreturn]] void exit_process(int code) override { _exit(code); }

    // --- threads and time --------------------------------------------------------------------
    Status spawn_detached_thread(std::function<void()> body, std::size_t stack_bytes) override {
        auto thread = start_thread(std::move(body), stack_bytes, true);
        if (!thread) return make_error(thread.error());
        return {};
    }

    Status run_thread_and_join(std::function<void()> body, std::size_t stack_bytes) override {
        auto thread = start_thread(std::move(body), stack_bytes, false);
        if (!thread) return make_error(thread.error());
        if (const int err = pthread_join(*thread, nullptr); err != 0) return sys_error("cannot join a thread", "", err);
        return {};
    }

    std::uint64_t now_ms() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000;
    }

    void sleep_ms(std::uint64_t ms) override {
        timespec left{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1'000'000)};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }

    // --- registry ----------------------------------------------------------------------------
    // Linux has no registry: only Steam's keys are answered, from the folder Steam uses here.
    std::optional<std::string> registry_read_string(RegistryHive hive, std::string_view key,
                                                    std::string_view value) override {
        const std::string k = strings::ascii_lower(key), v = strings::ascii_lower(value);
        const bool user_key = hive == RegistryHive::CurrentUser && k == "software\\valve\\steam" && v == "steampath";
        const bool machine_key = hive == RegistryHive::LocalMachine &&
                                 (k == "software\\wow6432node\\valve\\steam" || k == "software\\valve\\steam") &&
                                 v == "installpath";
        if (!user_key && !machine_key) return std::nullopt;
        return steam_folder();
    }

    // --- files -------------------------------------------------------------------------------
    Result<std::string> read_file(const std::string& path, std::uint64_t max_bytes) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return sys_error("cannot open", path, errno);
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            return sys_error("cannot read", path, EISDIR);
        }
        if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > max_bytes) {
            ::close(fd);
            return make_error("'" + path + "' is larger than " + std::to_string(max_bytes) + " bytes");
        }
        std::string out;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int err = errno;
                ::close(fd);
                return sys_error("cannot read", path, err);
            }
            if (n == 0) break;
            if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
                ::close(fd);
                return make_error("'" + path + "' is larger than " + std::to_string(max_bytes) + " bytes");
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return out;
    }

    Status write_file(const std::string& path, std::string_view data) override {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return sys_error("cannot create", path, errno);
        auto written = write_all(fd, data, path);
        if (::close(fd) != 0 && written) return sys_error("cannot close", path, errno);
        return written;
    }

    Status replace_file(const std::string& from, const std::string& to) override {
        // The new content reaches the disk before the name points at it.
        if (const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            fsync(fd);
            ::close(fd);
        }
        if (::rename(from.c_str(), to.c_str()) != 0) return sys_error("cannot replace", to, errno);
        return {};
    }

    Status rename_file(const std::string& from, const std::string& to) override {
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
        if (errno != EINVAL && errno != ENOSYS) return sys_error("cannot rename", from, errno);
        // File systems without the no-replace flag: a hard link also refuses an existing target.
        if (::link(from.c_str(), to.c_str()) != 0) return sys_error("cannot rename", from, errno);
        if (::unlink(from.c_str()) != 0) {
            const int err = errno;
            ::unlink(to.c_str());
            return sys_error("cannot rename", from, err);
        }
        return {};
    }

    Result<std::unique_ptr<FileWriter>> create_file_writer(const std::string& path) override {
        // Its one user writes a downloaded executable, which must be runnable.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
        if (fd < 0) return sys_error("cannot create", path, errno);
        return std::unique_ptr<FileWriter>(std::make_unique<LinuxFileWriter>(fd, path));
    }

    Status remove_file(const std::string& path) override {
        if (::unlink(path.c_str()) != 0) return sys_error("cannot remove", path, errno);
        return {};
    }

    Status create_directories(const std::string& path) override {
        if (path.empty()) return make_error("no folder given");
        std::size_t pos = 0;
        for (;;) {
            pos = path.find('/', pos + 1);
            const std::string part = path.substr(0, pos);
            if (!part.empty() && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return sys_error("cannot create the folder", part, errno);
            if (pos == std::string::npos) break;
        }
        if (!is_directory(path)) return sys_error("cannot create the folder", path, ENOTDIR);
        return {};
    }

    Result<std::vector<DirEntry>> list_directory(const std::string& path) override {
        DIR* dir = opendir(path.c_str());
        if (!dir) return sys_error("cannot list", path, errno);
        std::vector<DirEntry> out;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            bool folder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
                struct stat st {};
                folder = fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
            }
            out.push_back({name, folder});
        }
        closedir(dir);
        std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
        return out;
    }

    bool file_exists(const std::string& path) override {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    }

    bool directory_exists(const std::string& path) override { return is_directory(path); }

    Result<std::uint64_t> file_size(const std::string& path) override {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) return sys_error("cannot read the size of", path, errno);
        if (S_ISDIR(st.st_mode)) return sys_error("cannot read the size of", path, EISDIR);
        return static_cast<std::uint64_t>(st.st_size);
    }

    char path_separator() const override { return '/'; }

    // --- environment and shell ---------------------------------------------------------------
    std::optional<std::string> env(std::string_view name) override {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    }

    Status open_uri(const std::string& uri) override {
        const auto colon = uri.find(':');
        if (colon == std::string::npos || colon == 0) return make_error("not a URI: " + uri);
        const std::string scheme = strings::ascii_lower(uri.substr(0, colon));
        const bool scheme_ok =
            std::isalpha(static_cast<unsigned char>(scheme[0])) && std::all_of(scheme.begin(), scheme.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
            });
        if (!scheme_ok) return make_error("not a URI: " + uri);
        // Only the handler registered for the scheme may take it: a generic opener would pass
        // an unknown scheme to the browser and report success.
        GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.c_str());
        if (!app) return make_error("no application is registered for " + scheme + ": links");
        GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
        GError* error = nullptr;
        const gboolean launched = g_app_info_launch_uris(app, &uris, nullptr, &error);
        g_object_unref(app);
        if (!launched) {
            std::string text = error ? error->message : "the handler did not start";
            if (error) g_error_free(error);
            return make_error(text);
        }
        return {};
    }

    void notify_file_changed(const std::string&) override {}  // no desktop shell cache to refresh

    Status random_bytes(std::span<std::uint8_t> out) override {
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return sys_error("cannot read random bytes", "", errno);
            done += static_cast<std::size_t>(n);
        }
        return {};
    }

    // --- network -----------------------------------------------------------------------------
    Result<HttpResult> http_get(const HttpRequest& request, const HttpHandlers& handlers) override;

private:
    Display* display() {
        std::lock_guard lock(display_mutex_);
        if (!display_tried_) {
            display_tried_ = true;
            display_ = open_our_display();
        }
        return display_;
    }

    template <class T, class F>
    T with_display(T fallback, F&& body) {
        if (!display()) return fallback;
        std::lock_guard lock(display_mutex_);
        return body(display_);
    }

    // Runs `body` only for a window that exists now.
    template <class T, class F>
    T with_window(WindowId window, T fallback, F&& body) {
        if (window == 0 || window > 0xFFFFFFFFu || !display()) return fallback;
        std::lock_guard lock(display_mutex_);
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(display_, static_cast<Window>(window), &attrs)) return fallback;
        return body(display_, static_cast<Window>(window));
    }

    static Error no_window(WindowId window) { return make_error("no window " + std::to_string(window)); }

    static std::vector<Window> children(Display* d, Window parent) {
        Window root = None, up = None, *list = nullptr;
        unsigned int count = 0;
        std::vector<Window> out;
        if (XQueryTree(d, parent, &root, &up, &list, &count)) out.assign(list, list + count);
        if (list) XFree(list);
        return out;
    }

    static std::optional<std::string> window_title(Display* d, Window w) {
        if (auto p = get_property(d, w, atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING")); p && p->format == 8)
            return std::string(p->bytes.begin(), p->bytes.end());
        XTextProperty text{};
        if (!XGetWMName(d, w, &text)) return std::nullopt;
        std::optional<std::string> out;
        if (text.encoding == XA_STRING && text.format == 8) {
            out = latin1_to_utf8(std::string(reinterpret_cast<char*>(text.value), text.nitems));
        } else {
            char** list = nullptr;
            int count = 0;
            if (Xutf8TextPropertyToTextList(d, &text, &list, &count) >= Success && count > 0 && list) out = list[0];
            if (list) XFreeStringList(list);
        }
        if (text.value) XFree(text.value);
        return out;
    }

    static bool iconic(Display* d, Window w) {
        const Atom wm_state_atom = atom(d, "WM_STATE");
        const auto state = property_longs(get_property(d, w, wm_state_atom, wm_state_atom));
        if (!state.empty() && state[0] == IconicState) return true;
        const auto net = wm_state(d, w);
        return std::find(net.begin(), net.end(), atom(d, "_NET_WM_STATE_HIDDEN")) != net.end();
    }

    static std::vector<unsigned long> wm_state(Display* d, Window w) {
        return property_longs(get_property(d, w, atom(d, "_NET_WM_STATE"), XA_ATOM));
    }

    static bool wm_running(Display* d) {
        return get_property(d, DefaultRootWindow(d), atom(d, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW).has_value();
    }

    // A window manager changes the state of mapped windows on request; otherwise the property
    // itself is the state (read by the window manager when the window is mapped).
    static void change_wm_state(Display* d, Window w, bool add, std::vector<Atom> states) {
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

    static void activate(Display* d, Window w) {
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

    static std::optional<std::string> read_link(const std::string& path) {
        std::string buf(4096, '\0');
        const ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) return std::nullopt;
        buf.resize(static_cast<std::size_t>(n));
        return buf;
    }

    // The executable's file name; for programs run through Wine or Proton (whose executable is
    // the loader) the Windows program named by argv[0]. Never the kernel's short `comm` name.
    static std::optional<std::string> process_exe_name(ProcessId pid) {
        const std::string dir = "/proc/" + std::to_string(pid);
        std::string exe;
        if (auto target = read_link(dir + "/exe")) {
            static constexpr std::string_view kDeleted = " (deleted)";
            if (target->ends_with(kDeleted)) target->resize(target->size() - kDeleted.size());
            exe = target->substr(target->rfind('/') + 1);  // a Linux name may hold a backslash
        }
        static const char* const kLoaders[] = {"wine",           "wine64",           "wine-preloader",
                                               "wine64-preloader", "wine-preloader64", "wineloader"};
        const bool loader = std::any_of(std::begin(kLoaders), std::end(kLoaders), [&](const char* l) { return exe == l; });
        if (exe.empty() || loader) {
            // argv[0] is the first NUL-terminated piece of cmdline.
            const int fd = ::open((dir + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                char buf[4096];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                ::close(fd);
                if (n > 0) {
                    const std::string argv0(buf, strnlen(buf, static_cast<std::size_t>(n)));
                    if (auto name = strings::file_name_of(argv0); !name.empty()) exe = name;
                }
            }
        }
        if (exe.empty()) return std::nullopt;  // kernel threads and processes we may not inspect
        return exe;
    }

    static std::optional<std::string> home() {
        if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return std::string(pw->pw_dir);
        return std::nullopt;
    }

    static std::optional<std::string> steam_folder() {
        const auto h = home();
        if (!h) return std::nullopt;
        for (const char* leaf :
             {"/.steam/steam", "/.local/share/Steam", "/.var/app/com.valvesoftware.Steam/.local/share/Steam"}) {
            const std::string folder = *h + leaf;
            if (is_directory(folder) && is_directory(folder + "/steamapps")) return folder;
        }
        return std::nullopt;
    }

    // A private folder for lock files: the user's runtime folder, else one of our own in /tmp.
    static Result<std::string> lock_directory() {
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && is_directory(runtime))
            return std::string(runtime);
        const std::string dir = "/tmp/zoravin-" + std::to_string(getuid());
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return sys_error("cannot create", dir, errno);
        struct stat st {};
        // Someone else's folder (or a link planted in /tmp) must not hold our locks.
        if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
            return make_error("'" + dir + "' is not a private folder of this user");
        return dir;
    }

    std::mutex display_mutex_;
    Display* display_ = nullptr;
    bool display_tried_ = false;
    InputState input_;
    Clipboard clipboard_;
    std::atomic<bool> clipboard_open_{false};
    std::mutex styles_mutex_;
    std::map<WindowId, std::pair<bool, bool>> inert_styles_;
};

// ---------------------------------------------------------------------------------------------
// HTTP through libcurl's multi interface, so that silence can be bounded in milliseconds.

struct Transfer {
    const HttpHandlers* handlers = nullptr;
    CURL* easy = nullptr;
    HttpResponseHead head;
    std::string location;  // of the header block being read
    bool head_sent = false;
    bool aborted = false;
    bool request_sent = false;
    std::chrono::steady_clock::time_point last_activity;

    void stage(HttpStage reached) {
        if (handlers->on_stage) handlers->on_stage(reached);
    }
    // At the end of the response's header block.
    void send_head() {
        head_sent = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        stage(HttpStage::Answered);
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        head.status = static_cast<int>(status);
        if (length >= 0) head.content_length = static_cast<std::uint64_t>(length);
        head.location = location;
        if (handlers->on_head && !handlers->on_head(head)) aborted = true;
    }
};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_activity = std::chrono::steady_clock::now();
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) t->location.clear();  // a new header block
    if (strings::ascii_lower(line.substr(0, std::min<std::size_t>(line.size(), 9))) == "location:")
        t->location = std::string(trimmed(line.substr(9)));
    if (trimmed(line).empty() && !t->head_sent) {
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 100 && status < 200) return size * count;  // an interim answer; the real one follows
        t->send_head();
        if (t->aborted) return 0;
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_activity = std::chrono::steady_clock::now();
    if (!t->head_sent) t->send_head();
    if (t->aborted) return 0;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data), size * count);
    if (t->handlers->on_data && !t->handlers->on_data(bytes)) {
        t->aborted = true;
        return 0;
    }
    return size * count;
}

// The only sure sign that the request went out: silence is counted from there.
int on_debug(CURL*, curl_infotype type, char*, std::size_t, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (type == CURLINFO_HEADER_OUT && !t->request_sent) {
        t->request_sent = true;
        t->stage(HttpStage::Sent);
    }
    if (type == CURLINFO_HEADER_OUT || type == CURLINFO_HEADER_IN || type == CURLINFO_DATA_IN)
        t->last_activity = std::chrono::steady_clock::now();
    return 0;
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n", 0) != std::string_view::npos || text.find('\0') != std::string_view::npos; }

Result<HttpResult> LinuxOs::http_get(const HttpRequest& request, const HttpHandlers& handlers) {
    static std::once_flag once;
    static bool global_ok = false;
    std::call_once(once, [] { global_ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    if (!global_ok) return make_error("cannot start the HTTP library");
    for (const auto& [name, value] : request.headers)
        if (name.empty() || has_line_break(name) || has_line_break(value) || name.find(':') != std::string::npos)
            return make_error("bad request header '" + name + "'");

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
    if (!easy || !multi) return make_error("cannot start an HTTP request");
    curl_slist* header_list = nullptr;
    for (const auto& [name, value] : request.headers)
        header_list = curl_slist_append(header_list, (name + ": " + value).c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(header_list, curl_slist_free_all);

    Transfer t;
    t.handlers = &handlers;
    t.easy = easy.get();
    t.last_activity = std::chrono::steady_clock::now();
    char error_text[CURL_ERROR_SIZE] = {};
    const HttpTimeouts& to = request.timeouts;
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is the caller's to judge and follow.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, on_debug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, &t);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);  // feeds on_debug; nothing is printed
    if (headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    if (!request.extra_ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, request.extra_ca_file.c_str());
    if (to.resolve_ms + to.connect_ms > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(to.resolve_ms) + to.connect_ms);

    // Until the request is out, resolving, connecting and sending share their budgets; after
    // that the receive time-out bounds each silence.
    const long long before_sent = static_cast<long long>(std::max(0, to.resolve_ms)) + std::max(0, to.connect_ms) +
                                  std::max(0, to.send_ms);
    const long long silence = std::max(0, to.receive_ms);

    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) return make_error("cannot start an HTTP request");
    bool timed_out = false;
    for (;;) {
        int running = 0;
        if (const CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK) {
            curl_multi_remove_handle(multi.get(), e);
            return make_error(curl_multi_strerror(mc));
        }
        if (running == 0) break;
        long long wait = 100;
        if (const long long limit = t.request_sent ? silence : before_sent; limit > 0) {
            const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                     t.last_activity)
                                   .count();
            if (quiet >= limit) {
                timed_out = true;
                break;
            }
            wait = std::min(wait, limit - quiet);
        }
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::max(1LL, wait)), nullptr);
    }
    CURLcode code = CURLE_OK;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
        if (msg->msg == CURLMSG_DONE) code = msg->data.result;
    curl_multi_remove_handle(multi.get(), e);

    if (t.aborted) return HttpResult{t.head, true};
    if (timed_out) return make_error("the server did not answer in time");
    if (code != CURLE_OK) return make_error(*error_text ? std::string(error_text) : curl_easy_strerror(code));
    if (!t.head_sent) t.send_head();  // an answer without a body
    return HttpResult{t.head, t.aborted};
}

}  // namespace

Os& real_os() {
    // Never destroyed: detached threads may still use it while the process ends.
    static LinuxOs* os = new LinuxOs;
    return *os;
}

}  // namespace zoravin::os
