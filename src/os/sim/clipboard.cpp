// The clipboard on the simulated OS: UTF-16LE bytes as Windows stores them, a busy owner and
// scripted write failures.
#include "os/sim/sim_os.h"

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

std::optional<std::vector<std::uint8_t>> SimOs::clipboard_text_bytes() {
    std::lock_guard guard(mutex_);
    if (!clipboard_open_) return std::nullopt;
    return clipboard_;
}

ClipboardWrite SimOs::write_clipboard_text(const std::u16string& units_with_terminator) {
    std::lock_guard guard(mutex_);
    if (!clipboard_open_) return ClipboardWrite::SetFailed;
    if (clipboard_write_failure_) {
        // Failures after the empty step leave the clipboard empty, as on the real system.
        if (*clipboard_write_failure_ == ClipboardWrite::SetFailed) clipboard_.reset();
        return *clipboard_write_failure_;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(units_with_terminator.size() * 2);
    for (char16_t unit : units_with_terminator) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    clipboard_ = std::move(bytes);
    return ClipboardWrite::Ok;
}

}  // namespace zoravin::os
