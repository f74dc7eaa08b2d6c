#include "main/clipboard_commands.h"

#include "os/utf.h"

namespace zoravin {

namespace {

constexpr int CLIPBOARD_OPEN_ATTEMPTS = 5;
constexpr std::uint64_t CLIPBOARD_RETRY_MS = 12;

}  // namespace

std::string clipboard_bytes_to_text(const std::vector<std::uint8_t>& bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) units += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return utf::utf16_to_utf8(units);
}

std::u16string to_clipboard_units(const std::string& text) {
    std::u16string units = utf::utf8_to_utf16(text);
    units += u'\0';
    return units;
}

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
    auto bytes = os.clipboard_text_bytes();
    os.close_clipboard();
    if (!bytes || bytes->size() <= 1) return std::string();
    return clipboard_bytes_to_text(*bytes);
}

Status write_clipboard_text(os::Os& os, os::WindowId owner, const std::string& text) {
    auto units = to_clipboard_units(text);
    if (auto opened = open_clipboard_with_retry(os, owner); !opened) return opened;
    auto written = os.write_clipboard_text(units);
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
