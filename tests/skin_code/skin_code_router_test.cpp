// The two skin-code commands as the page reaches them: through the router, with raw arguments.
#include <gtest/gtest.h>

#include "main/router.h"
#include "os/sim/sim_os.h"
#include "skin_code/skin_code.h"
#include "support/fake_shell.h"

namespace zoravin {
namespace {

using shell::Json;

constexpr const char* PALETTE =
    R"({"body":"#FFF","markings":"#352f2a","flank":"#55483c","underbelly":"#cbbd9d","detail":"#2b2621",)"
    R"("display":"#633a37","teeth":"#cfc3ab","mouth":"#7c5252","claws":"#443f38","eyes":" ##B8741A "})";

struct Answer {
    std::optional<Json> resolved;
    std::optional<std::string> rejected;
};

Answer call(os::SimOs& os, const std::string& command, const std::string& raw_args) {
    fakes::FakeApp app;
    AppState state;
    auto [invocation, answer] = fakes::FakeInvocation::make(command, raw_args);
    EXPECT_TRUE(dispatch_command(app, os, state, invocation));
    EXPECT_EQ(answer->answer_count(), 1) << command << " must answer at once, exactly once";
    return {answer->resolved(), answer->rejected()};
}

TEST(SkinCodeRouterTest, EncodedCodeDecodesToTheSameSkin) {
    os::SimOs os;
    os.set_random_bytes(std::vector<std::uint8_t>(12, 0x42));
    auto encoded = call(os, "encode_skin_code",
                        R"({"payload":{"species":" Tyrannosaurus ","female":true,"pattern":20,"palette":)" +
                            std::string(PALETTE) + "}}");
    ASSERT_TRUE(encoded.resolved) << encoded.rejected.value_or("");
    ASSERT_TRUE(encoded.resolved->is_string());
    const std::string code = encoded.resolved->get<std::string>();
    EXPECT_TRUE(code.starts_with("ZV1-")) << code;

    auto decoded = call(os, "decode_skin_code", Json{{"code", "ดูสกินนี้ " + code + " นะ"}}.dump());
    ASSERT_TRUE(decoded.resolved) << decoded.rejected.value_or("");
    const Json expected = {{"species", "Tyrannosaurus"},
                           {"female", true},
                           {"pattern", 15},
                           {"variation", 0},
                           {"palette",
                            {{"body", "#ffffff"},
                             {"markings", "#352f2a"},
                             {"flank", "#55483c"},
                             {"underbelly", "#cbbd9d"},
                             {"detail", "#2b2621"},
                             {"display", "#633a37"},
                             {"teeth", "#cfc3ab"},
                             {"mouth", "#7c5252"},
                             {"claws", "#443f38"},
                             {"eyes", "#b8741a"}}}};
    EXPECT_EQ(*decoded.resolved, expected);
}

TEST(SkinCodeRouterTest, AnswersTheCodecsTexts) {
    struct Case {
        std::string command, raw_args, rejection;
    };
    const Case cases[] = {
        {"encode_skin_code",
         R"({"payload":{"species":"Rex","species":"Rex","female":true,"pattern":1,"palette":)" + std::string(PALETTE) +
             "}}",
         "duplicate field `species`"},
        {"encode_skin_code",
         R"({"payload":["Rex",true,1,0,["#111","#222","#333","#444","#555","#666","#777","#888","#999","#ggg"]]})",
         "รหัสสีไม่ถูกต้อง: #ggg"},
        {"encode_skin_code",
         R"({"payload":{"species":"T-Rex","female":true,"pattern":1,"palette":)" + std::string(PALETTE) + "}}",
         skin_code::text::BAD_SPECIES},
        {"decode_skin_code", R"({"code":"ZV1-nothing"})", skin_code::text::BAD_FORMAT},
        {"decode_skin_code", R"({"code":"ZV1-)" + std::string(78, 'A') + "\"}", skin_code::text::TAMPERED},
    };
    for (const auto& c : cases) {
        os::SimOs os;
        auto answer = call(os, c.command, c.raw_args);
        EXPECT_FALSE(answer.resolved) << c.raw_args;
        EXPECT_EQ(answer.rejected.value_or(""), c.rejection) << c.raw_args;
    }
}

}  // namespace
}  // namespace zoravin
