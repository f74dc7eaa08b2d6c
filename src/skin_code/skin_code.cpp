#include "skin_code/skin_code.h"

#include <algorithm>

#include "build_settings.h"

namespace zoravin::skin_code {
namespace {

// UTF-8 forms of the Unicode white-space characters, so pasted texts trim the way the page's do.
constexpr std::array<std::string_view, 25> WHITE_SPACE = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Byte length of the white-space character at the start (or end) of `text`, 0 if none.
std::size_t leading_space(std::string_view text) {
    const auto first = static_cast<unsigned char>(text.front());
    if (first < 0x80) return is_ascii_space(first) ? 1 : 0;
    for (auto space : WHITE_SPACE) {
        if (space.size() > 1 && text.starts_with(space)) return space.size();
    }
    return 0;
}

std::size_t trailing_space(std::string_view text) {
    const auto last = static_cast<unsigned char>(text.back());
    if (last < 0x80) return is_ascii_space(last) ? 1 : 0;
    for (auto space : WHITE_SPACE) {
        if (space.size() > 1 && text.ends_with(space)) return space.size();
    }
    return 0;
}

std::string_view trim(std::string_view text) {
    while (!text.empty()) {
        const std::size_t n = leading_space(text);
        if (n == 0) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        const std::size_t n = trailing_space(text);
        if (n == 0) break;
        text.remove_suffix(n);
    }
    return text;
}

bool is_species_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int base64url_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// Body limits in characters: base64url of 30 to 180 bytes.
constexpr std::size_t MIN_BODY_CHARS = 40;
constexpr std::size_t MAX_BODY_CHARS = 240;
constexpr std::size_t MIN_CODE_BYTES = CODE_OVERHEAD + 1;
constexpr std::size_t MAX_CODE_BYTES = CODE_OVERHEAD + MAX_SPECIES_LENGTH;

}  // namespace

Result<Rgb> parse_color_code(std::string_view text) {
    std::string_view digits = trim(text);
    while (digits.starts_with('#')) digits.remove_prefix(1);
    bool hex = std::all_of(digits.begin(), digits.end(), [](char c) { return hex_value(c) >= 0; });
    Rgb rgb{};
    if (hex && digits.size() == 3) {
        for (std::size_t i = 0; i < 3; ++i) rgb[i] = static_cast<std::uint8_t>(hex_value(digits[i]) * 17);
        return rgb;
    }
    if (hex && digits.size() == 6) {
        for (std::size_t i = 0; i < 3; ++i) {
            rgb[i] = static_cast<std::uint8_t>(hex_value(digits[2 * i]) * 16 + hex_value(digits[2 * i + 1]));
        }
        return rgb;
    }
    return make_error(text::BAD_COLOR_PREFIX + std::string(text));
}

std::string format_palette_color(std::span<const std::uint8_t> record, std::size_t index) {
    static constexpr char HEX[] = "0123456789abcdef";
    const std::size_t offset = 3 + record[2] + 3 * index;
    std::string out(7, '#');  // short enough to stay inside the string, no allocation
    for (std::size_t i = 0; i < 3; ++i) {
        out[1 + 2 * i] = HEX[record[offset + i] >> 4];
        out[2 + 2 * i] = HEX[record[offset + i] & 0x0F];
    }
    return out;
}

SkinCodeKeys derive_skin_code_keys(std::string_view cipher_text, std::string_view tag_text) {
    return {crypto::sha256(crypto::bytes_of(cipher_text)),
            crypto::HmacSha256(crypto::sha256(crypto::bytes_of(tag_text)))};
}

const SkinCodeKeys& skin_code_keys() {
    static const SkinCodeKeys keys = derive_skin_code_keys(settings::SKIN_CODE_CIPHER_KEY, settings::SKIN_CODE_MAC_KEY);
    return keys;
}

void apply_skin_keystream(const crypto::Digest& cipher_key, const Nonce& nonce, std::span<std::uint8_t> data) {
    std::array<std::uint8_t, 32 + NONCE_SIZE + 4> input{};
    std::copy(cipher_key.begin(), cipher_key.end(), input.begin());
    std::copy(nonce.begin(), nonce.end(), input.begin() + 32);
    for (std::size_t start = 0; start < data.size(); start += 32) {
        auto counter = static_cast<std::uint32_t>(start / 32);
        for (std::size_t i = 0; i < 4; ++i) input[44 + i] = static_cast<std::uint8_t>(counter >> (24 - 8 * i));
        crypto::Digest block = crypto::sha256(input);
        for (std::size_t j = start; j < std::min(data.size(), start + 32); ++j) data[j] ^= block[j - start];
    }
}

Tag compute_hmac_sha256(const crypto::HmacSha256& tag_key, const Nonce& nonce,
                        std::span<const std::uint8_t> ciphertext) {
    crypto::Digest mac = tag_key.sign({crypto::bytes_of(CODE_PREFIX), nonce, ciphertext});
    Tag tag;
    std::copy_n(mac.begin(), tag.size(), tag.begin());
    return tag;
}

namespace {

void append_base64url(std::string& out, std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(ALPHABET[(group >> shift) & 63]);
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = bytes[i] << 16;
        if (rest == 2) group |= bytes[i + 1] << 8;
        for (std::size_t k = 0; k <= rest; ++k) out.push_back(ALPHABET[(group >> (18 - 6 * k)) & 63]);
    }
}

std::size_t base64url_length(std::size_t bytes) { return (bytes * 4 + 2) / 3; }

}  // namespace

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(base64url_length(bytes.size()));
    append_base64url(out, bytes);
    return out;
}

std::size_t base64url_decode(std::string_view text, std::span<std::uint8_t> out) {
    std::uint32_t bits = 0;
    int pending = 0;
    std::size_t n = 0;
    for (char c : text) {
        bits = (bits << 6) | static_cast<std::uint32_t>(base64url_value(c) & 63);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out[n++] = static_cast<std::uint8_t>(bits >> pending);
        }
    }
    return n;
}

std::vector<std::uint8_t> base64url_decode(std::string_view text) {
    std::vector<std::uint8_t> out(text.size() * 3 / 4);
    out.resize(base64url_decode(text, out));
    return out;
}

Result<std::string> encode_skin_code(const SkinCodePayload& payload, const NonceSource& nonce_source,
                                     const SkinCodeKeys& keys) {
    std::string_view species = trim(payload.species);
    if (species.empty() || species.size() > MAX_SPECIES_LENGTH ||
        !std::all_of(species.begin(), species.end(), [](char c) { return is_species_byte(c); })) {
        return make_error(text::BAD_SPECIES);
    }
    std::array<Rgb, COLOR_COUNT> colors;
    for (std::size_t i = 0; i < COLOR_COUNT; ++i) {
        auto rgb = parse_color_code(payload.palette.colors[i]);
        if (!rgb) return make_error(rgb.error());
        colors[i] = *rgb;
    }

    std::array<std::uint8_t, CODE_OVERHEAD + MAX_SPECIES_LENGTH> buffer;
    const std::span<std::uint8_t> code(buffer.data(), CODE_OVERHEAD + species.size());
    const std::span<std::uint8_t> record = code.subspan(NONCE_SIZE, RECORD_OVERHEAD + species.size());
    record[0] = RECORD_VERSION;
    record[1] = static_cast<std::uint8_t>((payload.female ? 1 : 0) | std::min<int>(payload.pattern, 15) << 1 |
                                          std::min<int>(payload.variation, 7) << 5);
    record[2] = static_cast<std::uint8_t>(species.size());
    std::copy(species.begin(), species.end(), record.begin() + 3);
    for (std::size_t i = 0; i < COLOR_COUNT; ++i) {
        std::copy(colors[i].begin(), colors[i].end(), record.begin() + 3 + species.size() + 3 * i);
    }

    Nonce nonce;
    if (!nonce_source || !nonce_source(nonce)) return make_error(text::NO_RANDOM);
    std::copy(nonce.begin(), nonce.end(), code.begin());
    apply_skin_keystream(keys.cipher, nonce, record);
    Tag tag = compute_hmac_sha256(keys.tag, nonce, record);
    std::copy(tag.begin(), tag.end(), code.end() - TAG_SIZE);
    std::string text;
    text.reserve(CODE_PREFIX.size() + base64url_length(code.size()));
    text.append(CODE_PREFIX);
    append_base64url(text, code);
    return text;
}

Result<std::string> encode_skin_code(os::Os& os, std::string_view raw_args) {
    auto payload = read_payload_argument(raw_args);
    if (!payload) return make_error(payload.error());
    return encode_skin_code(
        *payload, [&os](std::span<std::uint8_t> out) { return os.random_bytes(out); }, skin_code_keys());
}

Result<nlohmann::ordered_json> decode_skin_code(std::string_view code, const SkinCodeKeys& keys) {
    auto at = code.find(CODE_PREFIX);
    if (at == std::string_view::npos) return make_error(text::BAD_FORMAT);
    std::string_view rest = code.substr(at + CODE_PREFIX.size());
    // The body ends at the first character outside the alphabet.
    const auto end = std::find_if(rest.begin(), rest.end(), [](char c) { return base64url_value(c) < 0; });
    std::string_view body = rest.substr(0, static_cast<std::size_t>(end - rest.begin()));
    if (body.size() < MIN_BODY_CHARS || body.size() > MAX_BODY_CHARS) return make_error(text::BAD_FORMAT);
    if (body.size() % 4 == 1) return make_error(text::BAD_LENGTH);

    std::array<std::uint8_t, MAX_BODY_CHARS * 3 / 4> buffer;
    const std::span<std::uint8_t> bytes(buffer.data(), base64url_decode(body, buffer));
    if (bytes.size() < MIN_CODE_BYTES || bytes.size() > MAX_CODE_BYTES) return make_error(text::BAD_SIZE);

    Nonce nonce;
    std::copy_n(bytes.begin(), NONCE_SIZE, nonce.begin());
    const std::span<std::uint8_t> record = bytes.subspan(NONCE_SIZE, bytes.size() - NONCE_SIZE - TAG_SIZE);
    std::span<const std::uint8_t> tag(bytes.data() + bytes.size() - TAG_SIZE, TAG_SIZE);
    Tag expected = compute_hmac_sha256(keys.tag, nonce, record);
    if (!crypto::constant_time_equal(expected, tag)) return make_error(text::TAMPERED);

    apply_skin_keystream(keys.cipher, nonce, record);  // deciphered in place
    if (record[0] != RECORD_VERSION) return make_error(text::BAD_VERSION);
    std::size_t length = record[2];
    if (length == 0 || length > MAX_SPECIES_LENGTH || bytes.size() != length + CODE_OVERHEAD) {
        return make_error(text::BAD_STRUCTURE);
    }
    auto species_begin = record.begin() + 3;
    if (!std::all_of(species_begin, species_begin + static_cast<std::ptrdiff_t>(length), is_species_byte)) {
        return make_error(text::BAD_RECORD_SPECIES);
    }

    // Built in place, each object's room taken once: an initializer list would copy the palette.
    using Json = nlohmann::ordered_json;
    Json skin = Json::object();
    auto& fields = skin.get_ref<Json::object_t&>();
    fields.reserve(5);
    fields.emplace_back("species", std::string(species_begin, species_begin + static_cast<std::ptrdiff_t>(length)));
    std::uint8_t flags = record[1];
    fields.emplace_back("female", (flags & 1) != 0);
    fields.emplace_back("pattern", (flags >> 1) & 15);
    fields.emplace_back("variation", (flags >> 5) & 7);
    auto& palette = fields.emplace_back("palette", Json::object()).second.get_ref<Json::object_t&>();
    palette.reserve(COLOR_COUNT);
    for (std::size_t i = 0; i < COLOR_COUNT; ++i)
        palette.emplace_back(PALETTE_KEYS[i], format_palette_color(record, i));
    return skin;
}

Result<nlohmann::ordered_json> decode_skin_code(std::string_view code) {
    return decode_skin_code(code, skin_code_keys());
}

}  // namespace zoravin::skin_code
