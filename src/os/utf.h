// UTF-8 and UTF-16, converted in one place. Nothing here fails: malformed input gives U+FFFD
// for each maximal ill-formed piece (a lone surrogate, a truncated or invalid sequence).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zoravin::utf {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct Decoded {
    char32_t code_point = 0;  // REPLACEMENT_CHARACTER when the piece is ill-formed
    std::size_t length = 0;   // bytes taken, at least 1 unless the text is empty
};

// The code point that starts a UTF-8 text.
Decoded decode_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);

// Whether the text is well-formed UTF-8 (a U+FFFD written out in it is).
bool is_valid_utf8(std::string_view text);

// The text with each ill-formed piece replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// UTF-16 units to UTF-8, up to the first zero unit or the end.
std::string utf16_to_utf8(std::u16string_view units);

// UTF-8 to UTF-16 units, without a terminator.
std::u16string utf8_to_utf16(std::string_view text);

// The Windows clipboard's text format, UTF-16LE bytes, to UTF-8: up to the first zero unit or
// the end (an odd last byte is dropped).
std::string utf16le_to_utf8(std::span<const std::uint8_t> bytes);

// UTF-8 to UTF-16LE bytes with a terminating zero unit.
std::vector<std::uint8_t> utf8_to_utf16le_terminated(std::string_view text);

// ISO 8859-1 (X11's STRING type) to UTF-8.
std::string latin1_to_utf8(std::string_view text);

}  // namespace zoravin::utf
