// The clipboard on the simulated OS: UTF-16LE bytes as Windows stores them, a busy owner and
// scripted write failures.
#include "os/sim/sim_os.h"

#include "os/utf.h"

namespace zoravin::os {

bool SimOs::clipboard_has_text() {
    std::lock_guard guard(mutex_);
    return clipboard_.has_value();
}

Status SimOs::open_clipboard(WindowId /*owner*/) {
    std::lock_guard guard(mutex_);
    if (clock_ms_ < clipboard_busy_until_) return make_error("the clipboard is open in another program");
    if (clipboard_open_) return make_error("the clipboard is already open");
    clipboard_open_ = true;
    ++clipboard_opens_;
    return {};
}

void SimOs::close_clipboard() {
    std::lock_guard guard(mutex_);
    clipboard_open_ = false;
}

std::optional<std::string> SimOs::clipboard_text() {
    std::lock_guard guard(mutex_);
    if (!clipboard_open_ || !clipboard_) return std::nullopt;
    return utf::utf16le_to_utf8(*clipboard_);
}

ClipboardWrite SimOs::write_clipboard_text(std::string_view text) {
    std::lock_guard guard(mutex_);
    if (!clipboard_open_) return ClipboardWrite::SetFailed;
    if (clipboard_write_failure_) {
        // Failures after the empty step leave the clipboard empty, as on the real system.
        if (*clipboard_write_failure_ == ClipboardWrite::SetFailed) clipboard_.reset();
        return *clipboard_write_failure_;
    }
    clipboard_ = utf::utf8_to_utf16le_terminated(text);
    return ClipboardWrite::Ok;
}

}  // namespace zoravin::os
