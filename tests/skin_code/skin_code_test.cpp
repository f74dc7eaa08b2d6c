#include "skin_code/skin_code.h"

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_settings.h"
#include "os/sim/sim_os.h"

namespace zoravin::skin_code {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* TREX_PALETTE =
    R"({"body":"#83745d","markings":"#352f2a","flank":"#55483c","underbelly":"#cbbd9d","detail":"#2b2621",
        "display":"#633a37","teeth":"#cfc3ab","mouth":"#7c5252","claws":"#443f38","eyes":"#b8741a"})";

std::string args_with(const std::string& payload) { return R"({"payload":)" + payload + "}"; }

std::string payload_text(const std::string& species, const std::string& extra = R"("pattern":1)",
                         const std::string& palette = TREX_PALETTE) {
    return args_with(R"({"species":)" + Json(species).dump() + R"(,"female":false,)" + extra + R"(,"palette":)" +
                     palette + "}");
}

std::vector<std::uint8_t> nonce_bytes(std::uint8_t first) {
    std::vector<std::uint8_t> nonce(NONCE_SIZE);
    for (std::size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<std::uint8_t>(first + i);
    return nonce;
}

std::string encode_with_nonce(const std::string& raw_args, std::uint8_t first = 0) {
    os::SimOs os;
    os.set_random_bytes(nonce_bytes(first));
    auto code = encode_skin_code(os, raw_args);
    EXPECT_TRUE(code.ok()) << code.error();
    return code.ok() ? *code : std::string();
}

Json decoded(const std::string& code) {
    auto skin = decode_skin_code(code);
    EXPECT_TRUE(skin.ok()) << skin.error();
    return skin.ok() ? *skin : Json();
}

std::string decode_error(const std::string& code) {
    auto skin = decode_skin_code(code);
    return skin.ok() ? "decoded: " + skin->dump() : skin.error();
}

// A correctly enciphered and tagged code around any record bytes (plus `extra_bytes` zeros).
std::string seal(const std::vector<std::uint8_t>& record, std::size_t extra_bytes = 0) {
    const SkinCodeKeys& keys = skin_code_keys();
    Nonce nonce{};
    nonce.fill(7);
    std::vector<std::uint8_t> code(NONCE_SIZE + record.size() + extra_bytes + TAG_SIZE, 0);
    std::copy(nonce.begin(), nonce.end(), code.begin());
    std::copy(record.begin(), record.end(), code.begin() + NONCE_SIZE);
    std::span<std::uint8_t> cipher(code.data() + NONCE_SIZE, record.size() + extra_bytes);
    apply_skin_keystream(keys.cipher, nonce, cipher);
    Tag tag = compute_hmac_sha256(keys.tag, nonce, cipher);
    std::copy(tag.begin(), tag.end(), code.end() - TAG_SIZE);
    return std::string(CODE_PREFIX) + base64url_encode(code);
}

std::vector<std::uint8_t> record_of(std::uint8_t version, std::uint8_t flags, std::string_view species,
                                    std::uint8_t length_byte) {
    std::vector<std::uint8_t> record{version, flags, length_byte};
    for (char c : species) record.push_back(static_cast<std::uint8_t>(c));
    for (std::size_t i = 0; i < 3 * COLOR_COUNT; ++i) record.push_back(static_cast<std::uint8_t>(i * 8));
    return record;
}

// Codes computed independently from the record layout, keystream and tag rules, with the
// default key texts and the nonce bytes shown.
TEST(SkinCodeTest, EncodesKnownAnswersWithAnInjectedNonce) {
    if (std::string_view(settings::SKIN_CODE_CIPHER_KEY) != "zoravin.skin-code.v1.cipher" ||
        std::string_view(settings::SKIN_CODE_MAC_KEY) != "zoravin.skin-code.v1.mac") {
        GTEST_SKIP() << "built with other skin-code key texts";
    }
    struct Case {
        std::string raw_args;
        std::vector<std::uint8_t> nonce;
        std::string code;
    };
    const Case cases[] = {
        {args_with(R"({"species":"Tyrannosaurus","female":true,"pattern":3,"variation":2,"palette":)" +
                   std::string(TREX_PALETTE) + "}"),
         nonce_bytes(0),
         "ZV1-AAECAwQFBgcICQoLWUW0bmKjGtBYXotsvql0i6RN4z8SKtk-jCOqPmloNIHEC_OVkcPMVI0UkvoXzzf3xy_0ZOHeroMZ"
         "eg"},
        // Array forms, clamped pattern and variation, short and padded colour forms.
        {args_with(R"([" A ",false,255,200,["#000","000","#000000"," ##000 ","000","FFF","#fff","ffffff",)"
                   R"("#FfFfFf","\tFFF\n"]])"),
         std::vector<std::uint8_t>(NONCE_SIZE, 0xFF),
         "ZV1-________________QFBuR8TarenKFomU2qd5gbTD6hjMMQpQ8CFNWsuFY-eyza_oKELgUD46iWTkIw"},
        // No variation.
        {args_with(R"({"species":"Stego_2","female":false,"pattern":0,"palette":["#897559","#897559",)"
                   R"("#897559","#897559","#897559","#897559","#897559","#897559","#897559","#897559"]})"),
         nonce_bytes(100),
         "ZV1-ZGVmZ2hpamtsbW5vDFQaOT_s4XyayjFmVHzlMTfATdoSpF99jP0JQ_RLOe9DTdLdYkkQjyrFPqjgwKKgcfnBZQ"},
    };
    for (const auto& c : cases) {
        os::SimOs os;
        os.set_random_bytes(c.nonce);
        auto code = encode_skin_code(os, c.raw_args);
        ASSERT_TRUE(code.ok()) << code.error();
        EXPECT_EQ(*code, c.code);
        auto skin = decode_skin_code(c.code);
        EXPECT_TRUE(skin.ok()) << skin.error();
    }
}

TEST(SkinCodeTest, DecodesToTheNormalisedSkin) {
    struct Case {
        std::string payload;
        Json expected;
    };
    const Json trex = Json::parse(TREX_PALETTE);
    const Case cases[] = {
        {R"({"species":" Rex_1\t","female":true,"pattern":15,"variation":7,"palette":)" + std::string(TREX_PALETTE) +
             "}",
         {{"species", "Rex_1"}, {"female", true}, {"pattern", 15}, {"variation", 7}, {"palette", trex}}},
        {R"({"species":"Rex","female":false,"pattern":16,"variation":8,"palette":)" + std::string(TREX_PALETTE) + "}",
         {{"species", "Rex"}, {"female", false}, {"pattern", 15}, {"variation", 7}, {"palette", trex}}},
        {R"({"species":"Rex","female":true,"pattern":9,"palette":[" #FFF","##A1b2C3 ","#abc","000000",)"
         R"("\u3000#123456\u00a0","#0a0B0c","#FfF","fff","#999","#000"]})",
         {{"species", "Rex"},
          {"female", true},
          {"pattern", 9},
          {"variation", 0},
          {"palette",
           {{"body", "#ffffff"},
            {"markings", "#a1b2c3"},
            {"flank", "#aabbcc"},
            {"underbelly", "#000000"},
            {"detail", "#123456"},
            {"display", "#0a0b0c"},
            {"teeth", "#ffffff"},
            {"mouth", "#ffffff"},
            {"claws", "#999999"},
            {"eyes", "#000000"}}}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoded(encode_with_nonce(args_with(c.payload))), c.expected) << c.payload;
    }
}

TEST(SkinCodeTest, EveryCodeGetsAFreshNonce) {
    os::SimOs os;
    auto first_nonce = nonce_bytes(1), second_nonce = nonce_bytes(2);
    first_nonce.insert(first_nonce.end(), second_nonce.begin(), second_nonce.end());
    os.set_random_bytes(first_nonce);
    auto first = encode_skin_code(os, payload_text("Rex"));
    auto second = encode_skin_code(os, payload_text("Rex"));
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(*first, *second);
    EXPECT_EQ(decoded(*first), decoded(*second));
}

TEST(SkinCodeTest, SpeciesLengthSetsTheCodeLength) {
    for (std::size_t length : {1u, 2u, 3u, 47u, 48u}) {
        std::string code = encode_with_nonce(payload_text(std::string(length, 'S')));
        EXPECT_EQ(code.size() - CODE_PREFIX.size(), ((length + CODE_OVERHEAD) * 4 + 2) / 3) << length;
        EXPECT_EQ(decoded(code)["species"], std::string(length, 'S'));
    }
    EXPECT_EQ(encode_with_nonce(payload_text(std::string(48, 'x'))).size(), 4u + 140u);
    EXPECT_EQ(encode_with_nonce(payload_text("x")).size(), 4u + 78u);
}

// Counts nonce draws: a refused payload must never reach the random generator.
struct CountingNonce {
    int draws = 0;
    NonceSource source() {
        return [this](std::span<std::uint8_t>) -> Status {
            ++draws;
            return {};
        };
    }
};

TEST(SkinCodeTest, RefusesBadSpeciesBeforeDrawingANonce) {
    const std::string bad[] = {"",         "   ",  std::string(49, 'a'),   "Tyranno-saurus", "Tyranno saurus",
                               "ไดโนเสาร์", "Rex!", std::string("Re\0x", 4)};
    for (const auto& species : bad) {
        SkinCodePayload payload{species, false, 0, 0, {}};
        payload.palette.colors.fill("#123");
        CountingNonce nonce;
        auto code = encode_skin_code(payload, nonce.source(), skin_code_keys());
        ASSERT_FALSE(code.ok()) << species;
        EXPECT_EQ(code.error(), text::BAD_SPECIES) << species;
        EXPECT_EQ(nonce.draws, 0);
    }
}

TEST(SkinCodeTest, RefusesTheFirstBadColourAsGiven) {
    struct Case {
        std::size_t index;
        std::string color;
    };
    const Case cases[] = {{0, "abcd"}, {9, "#12"},     {4, "#ggg"},  {3, ""},       {2, " #12345 "},
                          {1, "#"},    {5, "1234567"}, {6, "#12 3"}, {7, "０００"}, {8, "#abcdef0"}};
    for (const auto& c : cases) {
        SkinCodePayload payload{"Rex", true, 1, 1, {}};
        payload.palette.colors.fill("#abcdef");
        payload.palette.colors[c.index] = c.color;
        CountingNonce nonce;
        auto code = encode_skin_code(payload, nonce.source(), skin_code_keys());
        ASSERT_FALSE(code.ok()) << c.color;
        EXPECT_EQ(code.error(), "รหัสสีไม่ถูกต้อง: " + c.color);
        EXPECT_EQ(nonce.draws, 0);
    }
    SkinCodePayload both{"Rex", true, 1, 1, {}};
    both.palette.colors.fill("#abcdef");
    both.palette.colors[0] = "body?";
    both.palette.colors[9] = "eyes?";
    auto code = encode_skin_code(both, CountingNonce().source(), skin_code_keys());
    ASSERT_FALSE(code.ok());
    EXPECT_EQ(code.error(), "รหัสสีไม่ถูกต้อง: body?");
}

TEST(SkinCodeTest, ReportsAFailingRandomGenerator) {
    SkinCodePayload payload{"Rex", true, 1, 1, {}};
    payload.palette.colors.fill("#abcdef");
    auto failing = [](std::span<std::uint8_t>) -> Status { return make_error("no entropy"); };
    auto code = encode_skin_code(payload, failing, skin_code_keys());
    ASSERT_FALSE(code.ok());
    EXPECT_EQ(code.error(), "ไม่สามารถสร้างกุญแจสุ่มสำหรับเข้ารหัสสกินได้");
}

TEST(SkinCodeTest, ReadsTheCodeOutOfSurroundingText) {
    const std::string code = encode_with_nonce(payload_text("Carno"));
    const Json skin = decoded(code);
    for (const std::string& text :
         {"ดูสกินนี้ " + code + " สวยไหม", code + "==", "\n" + code + "\n", "xxZV1" + code + "!", code + ".ZV1-AAAA"}) {
        EXPECT_EQ(decoded(text), skin) << text;
    }
}

TEST(SkinCodeTest, DecodeChecksFormatLengthAndSizeInOrder) {
    const std::string code = encode_with_nonce(payload_text("Carno"));
    const std::string body = code.substr(CODE_PREFIX.size());
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"", text::BAD_FORMAT},
        {body, text::BAD_FORMAT},
        {"zv1-" + body, text::BAD_FORMAT},
        {"ZV1-" + std::string(39, 'A'), text::BAD_FORMAT},
        {"ZV1-" + std::string(241, 'A'), text::BAD_FORMAT},
        {"ZV1-" + std::string(20, 'A') + "=" + std::string(60, 'A'), text::BAD_FORMAT},
        // Only the first prefix counts, even when a valid code follows.
        {"ZV1-short " + code, text::BAD_FORMAT},
        {"ZV1-" + std::string(41, 'A'), text::BAD_LENGTH},
        {"ZV1-" + std::string(237, 'A'), text::BAD_LENGTH},
        {"ZV1-" + std::string(40, 'A'), text::BAD_SIZE},
        {"ZV1-" + std::string(76, 'A'), text::BAD_SIZE},   // 57 bytes
        {"ZV1-" + std::string(142, 'A'), text::BAD_SIZE},  // 106 bytes
        {"ZV1-" + std::string(240, 'A'), text::BAD_SIZE},
        {"ZV1-" + std::string(78, 'A'), text::TAMPERED},   // 58 bytes
        {"ZV1-" + std::string(140, 'A'), text::TAMPERED},  // 105 bytes
        {code.substr(0, code.size() - 4), text::TAMPERED},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_error(c.text), c.error) << c.text;
}

// Species lengths 1, 2 and 3 leave 2, 4 and 0 unused low bits in the last character.
TEST(SkinCodeTest, AnyChangedCharacterIsTamperingExceptUnusedLowBits) {
    constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (std::size_t length : {1u, 2u, 3u}) {
        const std::string code = encode_with_nonce(payload_text(std::string(length, 'T'), R"("pattern":5)"));
        const Json skin = decoded(code);
        const std::size_t bytes = length + CODE_OVERHEAD;
        const unsigned unused_bits = (bytes % 3) == 1 ? 4 : (bytes % 3) == 2 ? 2 : 0;
        for (std::size_t pos = CODE_PREFIX.size(); pos < code.size(); ++pos) {
            const auto value = static_cast<unsigned>(ALPHABET.find(code[pos]));
            for (unsigned mask : {1u, 2u, 4u, 8u, 16u, 32u, 63u}) {
                std::string changed = code;
                changed[pos] = ALPHABET[value ^ mask];
                if (pos + 1 == code.size() && mask < (1u << unused_bits)) {
                    EXPECT_EQ(decoded(changed), skin) << changed;
                } else {
                    EXPECT_EQ(decode_error(changed), text::TAMPERED) << "length " << length << " at " << pos;
                }
            }
        }
    }
}

TEST(SkinCodeTest, ChecksTheDecipheredRecordInOrder) {
    struct Case {
        std::string code;
        const char* error;
    };
    const Case cases[] = {
        {seal(record_of('Y', 0, "Rex", 3)), text::BAD_VERSION},
        {seal(record_of('z', 0, "Rex", 0)), text::BAD_VERSION},
        {seal(record_of('Z', 0, "Rex", 0)), text::BAD_STRUCTURE},
        {seal(record_of('Z', 0, "Rex", 4)), text::BAD_STRUCTURE},
        {seal(record_of('Z', 0, "Rex", 2)), text::BAD_STRUCTURE},
        {seal(record_of('Z', 0, "Rex", 3), 1), text::BAD_STRUCTURE},
        {seal(record_of('Z', 0, std::string(48, 'a'), 49)), text::BAD_STRUCTURE},
        {seal(record_of('Z', 0, std::string(40, 'a'), 255)), text::BAD_STRUCTURE},
        {seal(record_of('Z', 0, "Re-x", 4)), text::BAD_RECORD_SPECIES},
        {seal(record_of('Z', 0, "Re x", 4)), text::BAD_RECORD_SPECIES},
        {seal(record_of('Z', 0, std::string("R\0x", 3), 3)), text::BAD_RECORD_SPECIES},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_error(c.code), c.error) << c.code;
}

TEST(SkinCodeTest, ReadsEveryFlagBitAndColourByte) {
    struct Case {
        std::uint8_t flags;
        bool female;
        int pattern, variation;
    };
    const Case cases[] = {{0x00, false, 0, 0}, {0x01, true, 0, 0},  {0x1E, false, 15, 0},
                          {0xE0, false, 0, 7}, {0xFF, true, 15, 7}, {0x4B, true, 5, 2}};
    for (const auto& c : cases) {
        Json skin = decoded(seal(record_of('Z', c.flags, "Ptera_9", 7)));
        EXPECT_EQ(skin["species"], "Ptera_9");
        EXPECT_EQ(skin["female"], c.female);
        EXPECT_EQ(skin["pattern"], c.pattern);
        EXPECT_EQ(skin["variation"], c.variation);
        EXPECT_EQ(skin["palette"]["body"], "#000810");
        EXPECT_EQ(skin["palette"]["eyes"], "#d8e0e8");
    }
}

TEST(SkinCodeTest, CodesOfOtherKeysAreRefused) {
    SkinCodePayload payload{"Rex", true, 1, 1, {}};
    payload.palette.colors.fill("#abcdef");
    auto nonce = [](std::span<std::uint8_t> out) -> Status {
        std::fill(out.begin(), out.end(), 3);
        return {};
    };
    auto ours = encode_skin_code(payload, nonce, skin_code_keys());
    auto other_tag =
        encode_skin_code(payload, nonce, derive_skin_code_keys(settings::SKIN_CODE_CIPHER_KEY, "another program"));
    ASSERT_TRUE(ours.ok() && other_tag.ok());
    EXPECT_TRUE(decode_skin_code(*ours).ok());
    EXPECT_EQ(decode_error(*other_tag), text::TAMPERED);
    // Same tag key, another cipher key: the tag passes but the record deciphers to noise.
    auto other_cipher =
        encode_skin_code(payload, nonce, derive_skin_code_keys("another program", settings::SKIN_CODE_MAC_KEY));
    ASSERT_TRUE(other_cipher.ok());
    EXPECT_EQ(decode_error(*other_cipher), text::BAD_VERSION);
}

TEST(SkinCodeTest, Base64UrlRoundTripsEveryTailLength) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 70; ++i) {
        std::string text = base64url_encode(bytes);
        EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
        EXPECT_NE(text.size() % 4, 1u);
        EXPECT_EQ(base64url_decode(text), bytes);
        bytes.push_back(static_cast<std::uint8_t>(i * 37 + 251));
    }
    EXPECT_EQ(base64url_encode(std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}), "-_-_");
}

}  // namespace
}  // namespace zoravin::skin_code
