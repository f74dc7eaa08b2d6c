// Skin-code decoder on arbitrary text. The first byte picks the input's role: pasted text, or a
// record that is correctly enciphered and tagged first (so the record checks behind the tag are
// reached too). Whatever decodes must survive an encode/decode round trip unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "skin_code/skin_code.h"

using namespace zoravin;
using namespace zoravin::skin_code;

namespace {

std::string seal(std::span<const std::uint8_t> record) {
    Nonce nonce{};
    std::vector<std::uint8_t> cipher(record.begin(), record.end());
    apply_skin_keystream(skin_code_keys().cipher, nonce, cipher);
    Tag tag = compute_hmac_sha256(skin_code_keys().tag, nonce, cipher);
    std::vector<std::uint8_t> code(nonce.begin(), nonce.end());
    code.insert(code.end(), cipher.begin(), cipher.end());
    code.insert(code.end(), tag.begin(), tag.end());
    return std::string(CODE_PREFIX) + base64url_encode(code);
}

void check_round_trip(const nlohmann::ordered_json& skin) {
    SkinCodePayload payload{skin.at("species").get<std::string>(),
                            skin.at("female").get<bool>(),
                            skin.at("pattern").get<std::uint8_t>(),
                            skin.at("variation").get<std::uint8_t>(),
                            {}};
    for (std::size_t i = 0; i < COLOR_COUNT; ++i) {
        payload.palette.colors[i] = skin.at("palette").at(PALETTE_KEYS[i]).get<std::string>();
    }
    auto zero_nonce = [](std::span<std::uint8_t> out) -> Status {
        std::fill(out.begin(), out.end(), 0);
        return {};
    };
    auto code = encode_skin_code(payload, zero_nonce, skin_code_keys());
    if (!code) std::abort();
    auto again = decode_skin_code(*code, skin_code_keys());
    if (!again || *again != skin) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    std::string text = (data[0] & 1) ? seal(rest) : std::string(rest.begin(), rest.end());
    auto skin = decode_skin_code(text, skin_code_keys());
    if (skin) check_round_trip(*skin);
    return 0;
}
