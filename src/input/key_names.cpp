#include "input/key_names.h"

#include <array>

#include "os/utf.h"

namespace zoravin::input {

namespace {

struct NamedKey {
    std::string_view name;
    KeyCode code;
};

constexpr std::array<NamedKey, 3> MOUSE_KEYS{{{"Mouse1", 0x04}, {"Mouse3", 0x05}, {"Mouse4", 0x06}}};

constexpr std::array<NamedKey, 33> NAMED_KEYS{{
    {"Backspace", 0x08}, {"Tab", 0x09},          {"Enter", 0x0D},      {"CapsLock", 0x14},    {"Escape", 0x1B},
    {"Space", 0x20},     {"PageUp", 0x21},       {"PageDown", 0x22},   {"End", 0x23},         {"Home", 0x24},
    {"ArrowLeft", 0x25}, {"ArrowUp", 0x26},      {"ArrowRight", 0x27}, {"ArrowDown", 0x28},   {"Insert", 0x2D},
    {"Delete", 0x2E},    {"ShiftLeft", 0xA0},    {"ShiftRight", 0xA1}, {"ControlLeft", 0xA2}, {"ControlRight", 0xA3},
    {"AltLeft", 0xA4},   {"AltRight", 0xA5},     {"Semicolon", 0xBA},  {"Equal", 0xBB},       {"Comma", 0xBC},
    {"Minus", 0xBD},     {"Period", 0xBE},       {"Slash", 0xBF},      {"Backquote", 0xC0},   {"BracketLeft", 0xDB},
    {"Backslash", 0xDC}, {"BracketRight", 0xDD}, {"Quote", 0xDE},
}};

// A decimal byte as the page's settings may write it: digits with leading zeros and one
// optional plus sign; nothing for a sign alone, other characters or a value over 255.
std::optional<unsigned> parse_byte(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) return std::nullopt;
    }
    return value;
}

// One character after a prefix, within [first, last].
std::optional<KeyCode> family(std::string_view name, std::string_view prefix, char first, char last, KeyCode base) {
    if (name.size() != prefix.size() + 1 || !name.starts_with(prefix)) return std::nullopt;
    char c = name.back();
    if (c < first || c > last) return std::nullopt;
    return static_cast<KeyCode>(base + (c - first));
}

bool is_ascii_space(unsigned c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

bool is_unicode_space(std::uint32_t cp) {
    return is_ascii_space(cp) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        const utf::Decoded first = utf::decode_utf8(text);
        if (!is_unicode_space(first.code_point)) break;
        text.remove_prefix(first.length);
    }
    while (!text.empty()) {
        // The last code point starts at most three bytes before the end.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const utf::Decoded last = utf::decode_utf8(text.substr(start));
        if (last.length != text.size() - start || !is_unicode_space(last.code_point)) break;
        text.remove_suffix(last.length);
    }
    return text;
}

bool is_none(std::string_view text) {
    constexpr std::string_view NONE = "none";
    if (text.size() != NONE.size()) return false;
    for (std::size_t i = 0; i < NONE.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != NONE[i]) return false;
    }
    return true;
}

std::optional<KeyCode> hotkey_to_virtual_key(std::string_view name) {
    for (const auto& key : MOUSE_KEYS)
        if (key.name == name) return key.code;
    if (auto code = family(name, "Key", 'A', 'Z', 0x41)) return code;
    if (auto code = family(name, "Digit", '0', '9', 0x30)) return code;
    if (auto code = family(name, "Numpad", '0', '9', 0x60)) return code;
    if (name.starts_with("F")) {
        auto number = parse_byte(name.substr(1));
        if (number && *number >= 1 && *number <= 24) return static_cast<KeyCode>(0x6F + *number);
    }
    for (const auto& key : NAMED_KEYS)
        if (key.name == name) return key.code;
    return std::nullopt;
}

std::string virtual_key_to_hotkey(KeyCode code) {
    if (code == 0) return {};
    if (code >= 0x41 && code <= 0x5A) return "Key" + std::string(1, static_cast<char>(code));
    if (code >= 0x30 && code <= 0x39) return "Digit" + std::string(1, static_cast<char>(code));
    if (code >= 0x60 && code <= 0x69) return "Numpad" + std::string(1, static_cast<char>('0' + code - 0x60));
    if (code >= 0x70 && code <= 0x87) return "F" + std::to_string(code - 0x6F);
    if (code != ESCAPE_KEY) {
        for (const auto& key : MOUSE_KEYS)
            if (key.code == code) return std::string(key.name);
        for (const auto& key : NAMED_KEYS)
            if (key.code == code) return std::string(key.name);
    }
    return "VK_" + std::to_string(code);
}

Result<KeyCode> parse_hotkey(std::string_view text) {
    std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty() || is_none(trimmed)) return KeyCode{0};
    if (trimmed.starts_with("VK_")) {
        if (auto number = parse_byte(trimmed.substr(3))) return static_cast<KeyCode>(*number);
    }
    if (auto code = hotkey_to_virtual_key(trimmed)) return *code;
    if (trimmed.size() == 1) {
        char c = trimmed.front();
        if (c >= 'a' && c <= 'z') return static_cast<KeyCode>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<KeyCode>(c);
    }
    return make_error(std::string(UNSUPPORTED_HOTKEY_PREFIX) + std::string(trimmed));
}

}  // namespace zoravin::input
