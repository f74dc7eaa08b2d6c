#include "main/clipboard_commands.h"

#include <cstdint>
#include <string_view>

namespace zoravin {

namespace {

constexpr int CLIPBOARD_OPEN_ATTEMPTS = 5;
constexpr std::uint64_t CLIPBOARD_RETRY_MS = 12;

}  // namespace

Status open_clipboard_with_retry(os::Os& os, os::WindowId owner) {
    for (int attempt = 1;; ++attempt) {
        if (os.open_clipboard(owner)) return {};
        if (attempt == CLIPBOARD_OPEN_ATTEMPTS) return make_error(CLIPBOARD_BUSY);
        os.sleep_ms(CLIPBOARD_RETRY_MS);
    }
}

Result<std::string> read_clipboard_text(os::Os& os, os::WindowId owner) {
    if (!os.clipboard_has_text()) return std::string();
    if (auto opened = open_clipboard_with_retry(os, owner); !opened) return make_error(opened.error());
    auto text = os.clipboard_text();
    os.close_clipboard();
    return text.value_or(std::string());
}

Status write_clipboard_text(os::Os& os, os::WindowId owner, const std::string& text) {
    const std::string_view content = std::string_view(text).substr(0, text.find('\0'));
    if (auto opened = open_clipboard_with_retry(os, owner); !opened) return opened;
    auto written = os.write_clipboard_text(content);
    os.close_clipboard();
    switch (written) {
        case os::ClipboardWrite::Ok: return {};
        case os::ClipboardWrite::EmptyFailed: return make_error(CLIPBOARD_EMPTY_FAILED);
        case os::ClipboardWrite::AllocFailed: return make_error(CLIPBOARD_ALLOC_FAILED);
        case os::ClipboardWrite::LockFailed: return make_error(CLIPBOARD_LOCK_FAILED);
        case os::ClipboardWrite::SetFailed: return make_error(CLIPBOARD_SET_FAILED);
    }
    return make_error(CLIPBOARD_SET_FAILED);
}

}  // namespace zoravin
