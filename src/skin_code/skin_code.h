// Skin codes: one dinosaur skin packed into a small record, enciphered under a random nonce,
// signed with a truncated HMAC-SHA-256 tag and written as "ZV1-" + base64url. Players exchange
// them through the clipboard, so every copy of the program shares the two keys.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/crypto.h"
#include "os/os.h"
#include "os/result.h"

namespace zoravin::skin_code {

inline constexpr std::string_view CODE_PREFIX = "ZV1-";
inline constexpr std::uint8_t RECORD_VERSION = 'Z';
inline constexpr std::size_t NONCE_SIZE = 12;
inline constexpr std::size_t TAG_SIZE = 12;
inline constexpr std::size_t COLOR_COUNT = 10;
inline constexpr std::size_t MAX_SPECIES_LENGTH = 48;
// Record = version, flags, L, species, 10 colours; code = nonce + record + tag.
inline constexpr std::size_t RECORD_OVERHEAD = 3 + 3 * COLOR_COUNT;
inline constexpr std::size_t CODE_OVERHEAD = NONCE_SIZE + RECORD_OVERHEAD + TAG_SIZE;

// Keys of a palette, in palette order (colour 0 is body, 9 is eyes).
inline constexpr std::array<std::string_view, COLOR_COUNT> PALETTE_KEYS = {
    "body", "markings", "flank", "underbelly", "detail", "display", "teeth", "mouth", "claws", "eyes"};

// Thai texts the two commands answer with.
namespace text {
inline constexpr const char* BAD_SPECIES = "ชื่อสายพันธุ์ในโค้ดสกินไม่ถูกต้อง";
inline constexpr const char* BAD_COLOR_PREFIX = "รหัสสีไม่ถูกต้อง: ";
inline constexpr const char* NO_RANDOM = "ไม่สามารถสร้างกุญแจสุ่มสำหรับเข้ารหัสสกินได้";
inline constexpr const char* BAD_FORMAT = "รูปแบบโค้ดสกินไม่ถูกต้อง กรุณาวางโค้ดสกินที่เข้ารหัสจากโปรแกรม ZORAVIN (ZV1-...)";
inline constexpr const char* BAD_LENGTH = "ความยาวโค้ดสกินไม่ถูกต้อง";
inline constexpr const char* BAD_SIZE = "ขนาดของโค้ดสกินไม่ถูกต้อง";
inline constexpr const char* TAMPERED = "โค้ดสกินไม่ถูกต้องหรือถูกแก้ไข กรุณาคัดลอกโค้ดใหม่อีกครั้ง";
inline constexpr const char* BAD_VERSION = "เวอร์ชันของโค้ดสกินไม่รองรับ";
inline constexpr const char* BAD_STRUCTURE = "โครงสร้างโค้ดสกินไม่ถูกต้อง";
inline constexpr const char* BAD_RECORD_SPECIES = "สายพันธุ์ในโค้ดสกินไม่ถูกต้อง";
}  // namespace text

// Colour texts as the caller gave them; checked only when encoding.
struct SkinCodePalette {
    std::array<std::string, COLOR_COUNT> colors;
    bool operator==(const SkinCodePalette&) const = default;
};

struct SkinCodePayload {
    std::string species;
    bool female = false;
    std::uint8_t pattern = 0;
    std::uint8_t variation = 0;
    SkinCodePalette palette;
    bool operator==(const SkinCodePayload&) const = default;
};

using Rgb = std::array<std::uint8_t, 3>;
using Nonce = std::array<std::uint8_t, NONCE_SIZE>;
using Tag = std::array<std::uint8_t, TAG_SIZE>;

struct SkinCodeKeys {
    crypto::Digest cipher;
    crypto::HmacSha256 tag;
};

// --- reading the payload --------------------------------------------------------------------
// Reads "payload" from the raw text of the argument object: the payload and its palette each an
// object (all keys, unknown ones ignored) or an array in key order. A key repeated in any object
// of that text is refused. Errors are the reader's texts.
Result<SkinCodePayload> read_payload_argument(std::string_view raw_args);
// Its two halves: the quick read of the one shape the page writes (nothing for any other text),
// and the general reader, which answers every other text.
std::optional<SkinCodePayload> read_plain_payload(std::string_view raw_args);
Result<SkinCodePayload> read_payload_any_shape(std::string_view raw_args);

// "#AbC", " ##a1b2c3 " -> three bytes; the error text quotes the colour exactly as given.
Result<Rgb> parse_color_code(std::string_view text);
// "#rrggbb" of colour `index` of a record whose L byte is already checked.
std::string format_palette_color(std::span<const std::uint8_t> record, std::size_t index);

// --- cipher and signature -------------------------------------------------------------------
SkinCodeKeys derive_skin_code_keys(std::string_view cipher_text, std::string_view tag_text);
// The keys of the build's key texts, derived on first use.
const SkinCodeKeys& skin_code_keys();
// XOR with SHA-256(key || nonce || block counter) blocks; the same call enciphers and deciphers.
void apply_skin_keystream(const crypto::Digest& cipher_key, const Nonce& nonce, std::span<std::uint8_t> data);
// First 12 bytes of HMAC-SHA-256 over "ZV1-" || nonce || ciphertext.
Tag compute_hmac_sha256(const crypto::HmacSha256& tag_key, const Nonce& nonce,
                        std::span<const std::uint8_t> ciphertext);

// RFC 4648 URL-safe alphabet without padding.
std::string base64url_encode(std::span<const std::uint8_t> bytes);
// `text` must hold only alphabet characters and not have length 1 mod 4; the unused low bits of
// a final partial group are ignored.
std::vector<std::uint8_t> base64url_decode(std::string_view text);
// The same into `out`, which holds at least text.size() * 3 / 4 bytes; answers the byte count.
std::size_t base64url_decode(std::string_view text, std::span<std::uint8_t> out);

// --- the two commands -----------------------------------------------------------------------
// Fills the nonce; called once, after every check of the payload has passed.
using NonceSource = std::function<Status(std::span<std::uint8_t>)>;

Result<std::string> encode_skin_code(const SkinCodePayload& payload, const NonceSource& nonce_source,
                                     const SkinCodeKeys& keys);
Result<std::string> encode_skin_code(os::Os& os, std::string_view raw_args);

Result<nlohmann::ordered_json> decode_skin_code(std::string_view code, const SkinCodeKeys& keys);
Result<nlohmann::ordered_json> decode_skin_code(std::string_view code);

}  // namespace zoravin::skin_code
