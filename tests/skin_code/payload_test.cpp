#include <gtest/gtest.h>

#include "skin_code/skin_code.h"

namespace zoravin::skin_code {
namespace {

constexpr const char* PALETTE =
    R"({"body":"#111","markings":"#222","flank":"#333","underbelly":"#444","detail":"#555",)"
    R"("display":"#666","teeth":"#777","mouth":"#888","claws":"#999","eyes":"#aaa"})";
constexpr const char* PALETTE_ARRAY = R"(["#111","#222","#333","#444","#555","#666","#777","#888","#999","#aaa"])";

std::string read_error(const std::string& raw_args) {
    auto payload = read_payload_argument(raw_args);
    return payload.ok() ? "read: " + payload->species : payload.error();
}

std::string args(const std::string& payload) { return R"({"payload":)" + payload + "}"; }

TEST(SkinPayloadTest, ReadsTheObjectAndTheArrayFormAlike) {
    const std::string forms[] = {
        args(R"({"species":"Rex","female":true,"pattern":4,"variation":3,"palette":)" + std::string(PALETTE) + "}"),
        args(R"({"palette":)" + std::string(PALETTE_ARRAY) +
             R"(,"variation":3,"pattern":4,"female":true,"species":"Rex","extra":{"a":[1,2]}})"),
        args(R"(["Rex",true,4,3,)" + std::string(PALETTE_ARRAY) + "]"),
        args(R"(["Rex",true,4,3,)" + std::string(PALETTE) + "]"),
        R"({"other":1,"payload":["Rex",true,4,3,)" + std::string(PALETTE_ARRAY) + "]}",
    };
    for (const auto& raw : forms) {
        auto payload = read_payload_argument(raw);
        ASSERT_TRUE(payload.ok()) << raw << ": " << payload.error();
        EXPECT_EQ(payload->species, "Rex");
        EXPECT_TRUE(payload->female);
        EXPECT_EQ(payload->pattern, 4);
        EXPECT_EQ(payload->variation, 3);
        EXPECT_EQ(payload->palette.colors[0], "#111");
        EXPECT_EQ(payload->palette.colors[9], "#aaa");
    }
}

TEST(SkinPayloadTest, VariationIsOptional) {
    for (const std::string& variation : {std::string(), std::string(R"("variation":null,)")}) {
        auto payload = read_payload_argument(
            args(R"({"species":"Rex","female":false,"pattern":0,)" + variation + R"("palette":)" + PALETTE + "}"));
        ASSERT_TRUE(payload.ok()) << payload.error();
        EXPECT_EQ(payload->variation, 0);
    }
}

TEST(SkinPayloadTest, RefusesADuplicateKeyAnywhere) {
    const std::string palette_with_two_bodies =
        R"({"body":"#111","body":"#fff","markings":"#222","flank":"#333","underbelly":"#444",)"
        R"("detail":"#555","display":"#666","teeth":"#777","mouth":"#888","claws":"#999","eyes":"#aaa"})";
    struct Case {
        std::string raw;
        std::string error;
    };
    const Case cases[] = {
        {args(R"({"species":"Rex","species":"Trike","female":false,"pattern":0,"palette":)" + std::string(PALETTE) +
              "}"),
         "duplicate field `species`"},
        {args(R"({"species":"Rex","female":false,"pattern":0,"palette":)" + palette_with_two_bodies + "}"),
         "duplicate field `body`"},
        {args(R"(["Rex",false,0,0,)" + palette_with_two_bodies + "]"), "duplicate field `body`"},
        {R"({"payload":["Rex",false,0,0,)" + std::string(PALETTE_ARRAY) + R"(],"payload":{}})",
         "duplicate field `payload`"},
        // Escapes spell the same key.
        {args(R"({"species":"Rex","spec\u0069es":"Rex","female":false,"pattern":0,"palette":)" + std::string(PALETTE) +
              "}"),
         "duplicate field `species`"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.raw), c.error) << c.raw;
    // The same key in different objects is fine.
    EXPECT_EQ(read_error(args(R"({"species":"Rex","female":false,"pattern":0,"x":{"species":1},"palette":)" +
                              std::string(PALETTE) + "}")),
              "read: Rex");
}

TEST(SkinPayloadTest, ReportsTheReadersOwnErrors) {
    const std::string p = PALETTE;
    struct Case {
        std::string payload;
        std::string error;
    };
    const Case cases[] = {
        {"5", "invalid type: integer `5`, expected struct SkinCodePayload"},
        {"\"Rex\"", "invalid type: string \"Rex\", expected struct SkinCodePayload"},
        {R"({"female":false,"pattern":0,"palette":)" + p + "}", "missing field `species`"},
        {R"({"species":"Rex","pattern":0,"palette":)" + p + "}", "missing field `female`"},
        {R"({"species":"Rex","female":true,"palette":)" + p + "}", "missing field `pattern`"},
        {R"({"species":"Rex","female":true,"pattern":1})", "missing field `palette`"},
        {R"({"species":7,"female":true,"pattern":1,"palette":)" + p + "}",
         "invalid type: integer `7`, expected a string"},
        {R"({"species":"Rex","female":"yes","pattern":1,"palette":)" + p + "}",
         "invalid type: string \"yes\", expected a boolean"},
        {R"({"species":"Rex","female":true,"pattern":256,"palette":)" + p + "}",
         "invalid value: integer `256`, expected u8"},
        {R"({"species":"Rex","female":true,"pattern":-2,"palette":)" + p + "}",
         "invalid value: integer `-2`, expected u8"},
        {R"({"species":"Rex","female":true,"pattern":15.6,"palette":)" + p + "}",
         "invalid type: floating point `15.6`, expected u8"},
        {R"({"species":"Rex","female":true,"pattern":1,"variation":"2","palette":)" + p + "}",
         "invalid type: string \"2\", expected u8"},
        {R"({"species":"Rex","female":true,"pattern":1,"palette":null})",
         "invalid type: null, expected struct SkinCodePalette"},
        {R"({"species":"Rex","female":true,"pattern":1,"palette":{"body":"#111"}})", "missing field `markings`"},
        {R"({"species":"Rex","female":true,"pattern":1,"palette":["#1","#2","#3","#4","#5","#6","#7","#8","#9"]})",
         "invalid length 9, expected struct SkinCodePalette with 10 elements"},
        {R"({"species":"Rex","female":true,"pattern":1,"palette":["#1","#2","#3","#4","#5","#6","#7","#8","#9",)"
         R"("#a","#b"]})",
         "invalid length 11, expected struct SkinCodePalette with 10 elements"},
        {R"({"species":"Rex","female":true,"pattern":1,"palette":["#1","#2","#3","#4","#5","#6","#7","#8","#9",)"
         R"(10]})",
         "invalid type: integer `10`, expected a string"},
        {R"(["Rex",true,1,)" + p + "]", "invalid length 4, expected struct SkinCodePayload with 5 elements"},
        {R"(["Rex",true,1,0,)" + p + ",1]", "invalid length 6, expected struct SkinCodePayload with 5 elements"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(args(c.payload)), c.error) << c.payload;
}

TEST(SkinPayloadTest, BadArgumentTextIsAnErrorNotACrash) {
    for (const std::string& raw :
         std::vector<std::string>{"", "{", "[]", "null", R"({"payload":)", R"({"payload":{"species":"R})",
                                  "{\"payload\":1}\x01", std::string(5000, '[')}) {
        EXPECT_FALSE(read_payload_argument(raw).ok()) << raw;
    }
    EXPECT_EQ(read_error("{}"), "missing field `payload`");
}

TEST(SkinPayloadTest, TheQuickReadAgreesWithTheGeneralReader) {
    // The shape the page writes, and texts one step away from it. The quick read takes only the
    // first kind; for every text the answer (payload or error text) is the general reader's.
    const std::string p = PALETTE;
    const std::string plain = R"({"species":"Rex","female":true,"pattern":15,"variation":0,"palette":)" + p + "}";
    const std::string taken[] = {
        args(plain),
        " \t\r\n" + args(plain) + " \n",
        args(R"({ "palette" : )" + p + R"( , "pattern" : 255 , "female" : false , "species" : "A b-c" })"),
        args(R"({"species":"","female":false,"pattern":0,"variation":null,"palette":)" + p + "}"),
        args(R"({"species":"Rex","female":false,"pattern":0,"palette":)" + p + "}"),
    };
    const std::string left[] = {
        "\xEF\xBB\xBF" + args(plain),  // byte order mark
        args(plain) + "x",
        args(plain) + ",",
        R"({"other":1,"payload":)" + plain + "}",
        args(R"({"species":"R\u0065x","female":true,"pattern":1,"palette":)" + p + "}"),
        args(R"({"species":"R\"x","female":true,"pattern":1,"palette":)" + p + "}"),
        args("{\"species\":\"R\xC3\xA9x\",\"female\":true,\"pattern\":1,\"palette\":" + p + "}"),
        args("{\"species\":\"R\xC3x\",\"female\":true,\"pattern\":1,\"palette\":" + p + "}"),
        args("{\"species\":\"R\tx\",\"female\":true,\"pattern\":1,\"palette\":" + p + "}"),
        args(R"({"species":"Rex","female":true,"pattern":01,"palette":)" + p + "}"),
        args(R"({"species":"Rex","female":true,"pattern":1.0,"palette":)" + p + "}"),
        args(R"({"species":"Rex","female":true,"pattern":1e0,"palette":)" + p + "}"),
        args(R"({"species":"Rex","female":true,"pattern":256,"palette":)" + p + "}"),
        args(R"({"species":"Rex","female":true,"pattern":1000,"palette":)" + p + "}"),
        args(R"({"species":"Rex","female":true,"pattern":-0,"palette":)" + p + "}"),
        args(R"({"species":"Rex","female":truex,"pattern":1,"palette":)" + p + "}"),
        args(R"({"species":"Rex","female":1,"pattern":1,"palette":)" + p + "}"),
        args(R"({"species":"Rex","female":true,"pattern":1,"variation":true,"palette":)" + p + "}"),
        args(R"({"species":"Rex","species":"Rex","female":true,"pattern":1,"palette":)" + p + "}"),
        args(R"({"species":"Rex","female":true,"pattern":1,"palette":)" + p + R"(,"extra":1})"),
        args(R"({"species":"Rex","female":true,"pattern":1})"),
        args(R"({"species":"Rex","female":true,"pattern":1,"palette":)" + p + ",}"),
        args(R"({"species":"Rex","female":true,"pattern":1,"palette":{"body":"#1"}})"),
        args(R"({"species":"Rex","female":true,"pattern":1,"palette":{"body":"#1","body":"#2"}})"),
        args(R"({"species":"Rex","female":true,"pattern":1,"palette":)" + std::string(PALETTE_ARRAY) + "}"),
        args(R"(["Rex",true,1,0,)" + p + "]"),
        args("{\"species\":\"Rex\",\"female\":true,\"pattern\":1,\"palette\":" + p + "}\f"),
        args(plain).substr(0, 40),
        args(plain) + "}",
    };
    auto answer = [](const Result<SkinCodePayload>& r) {
        return r.ok() ? "species " + r->species + " pattern " + std::to_string(r->pattern) : "error " + r.error();
    };
    for (const auto& raw : taken) {
        auto quick = read_plain_payload(raw);
        auto general = read_payload_any_shape(raw);
        ASSERT_TRUE(quick.has_value()) << raw;
        ASSERT_TRUE(general.ok()) << raw << ": " << general.error();
        EXPECT_EQ(*quick, *general) << raw;
    }
    for (const auto& raw : left) {
        EXPECT_FALSE(read_plain_payload(raw).has_value()) << raw;
        EXPECT_EQ(answer(read_payload_argument(raw)), answer(read_payload_any_shape(raw))) << raw;
    }
}

}  // namespace
}  // namespace zoravin::skin_code
