#include "main/clipboard_commands.h"

namespace zoravin {

namespace {

constexpr int CLIPBOARD_OPEN_ATTEMPTS = 5;
constexpr std::uint64_t CLIPBOARD_RETRY_MS = 12;

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string clipboard_bytes_to_text(const std::vector<std::uint8_t>& bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto unit = char16_t(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) break;
        units += unit;
    }
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t unit = units[i];
        if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
            append_utf8(text, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            append_utf8(text, 0xFFFD);
        } else {
            append_utf8(text, unit);
        }
    }
    return text;
}

std::u16string to_clipboard_units(const std::string& text) {
    std::u16string units;
    units.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
        bool valid = lead < 0x80 || (lead >= 0xC2 && lead <= 0xF4);
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                valid = false;
                extra = k - 1;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += 1 + extra;
        if (!valid || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units += char16_t(0xD800 + (cp >> 10));
            units += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            units += char16_t(cp);
        }
    }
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
