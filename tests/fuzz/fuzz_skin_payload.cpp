// The encode command's argument reader on arbitrary text; a payload it accepts either encodes to
// a code that decodes again or is refused with one of the command's texts. Whatever its quick
// read of the page's own shape takes, the general reader reads the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "skin_code/skin_code.h"

using namespace zoravin;
using namespace zoravin::skin_code;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view raw(reinterpret_cast<const char*>(data), size);
    if (auto quick = read_plain_payload(raw)) {
        auto general = read_payload_any_shape(raw);
        if (!general || !(*general == *quick)) std::abort();
    }
    auto payload = read_payload_argument(raw);
    if (!payload) return 0;
    const SkinCodeKeys& keys = skin_code_keys();
    auto fixed_nonce = [](std::span<std::uint8_t> out) -> Status {
        std::fill(out.begin(), out.end(), 0x5A);
        return {};
    };
    auto code = encode_skin_code(*payload, fixed_nonce, keys);
    if (!code) return 0;
    auto skin = decode_skin_code(*code, keys);
    if (!skin) std::abort();
    if ((*skin)["pattern"] != std::min<int>(payload->pattern, 15) ||
        (*skin)["variation"] != std::min<int>(payload->variation, 7) || (*skin)["female"] != payload->female) {
        std::abort();
    }
    return 0;
}
