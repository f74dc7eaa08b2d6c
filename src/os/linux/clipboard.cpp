// The clipboard on X11: the CLIPBOARD selection, its text kept as UTF-8.
#include "os/linux/linux_os.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// After the X11 headers: it takes back their `Status` macro.
#include "os/linux/x11.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "os/utf.h"

namespace zoravin::os {

namespace {

// ---------------------------------------------------------------------------------------------
// The CLIPBOARD selection, owned by a hidden window of ours. One thread owns the connection:
// it answers other programs' requests while we own the selection and runs our own requests,
// so any thread may use the clipboard.

class X11Clipboard {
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
                return utf::latin1_to_utf8(std::string(p->bytes.begin(), p->bytes.end()));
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

// What another program stored, as the seam hands text over: up to the first NUL, well formed.
std::string seam_text(std::string_view text) { return utf::to_valid_utf8(text.substr(0, text.find('\0'))); }

// Never destroyed: its thread serves other programs until the process ends.
X11Clipboard& X11_CLIPBOARD = *new X11Clipboard;
std::atomic<bool> CLIPBOARD_OPEN{false};

}  // namespace

bool LinuxOs::clipboard_has_text() { return X11_CLIPBOARD.has_text(); }

Status LinuxOs::open_clipboard(WindowId) {
    if (CLIPBOARD_OPEN.exchange(true)) return make_error("the clipboard is in use");
    return {};
}

void LinuxOs::close_clipboard() { CLIPBOARD_OPEN = false; }

// Like the Windows clipboard, data moves only while it is open.
std::optional<std::string> LinuxOs::clipboard_text() {
    if (!CLIPBOARD_OPEN) return std::nullopt;
    auto text = X11_CLIPBOARD.text();
    if (!text) return std::nullopt;
    return seam_text(*text);
}

ClipboardWrite LinuxOs::write_clipboard_text(std::string_view text) {
    if (!CLIPBOARD_OPEN) return ClipboardWrite::EmptyFailed;  // as EmptyClipboard fails on Windows
    if (!X11_CLIPBOARD.available()) return ClipboardWrite::EmptyFailed;
    return X11_CLIPBOARD.set_text(std::string(text)) ? ClipboardWrite::Ok : ClipboardWrite::SetFailed;
}

}  // namespace zoravin::os
