#include "main/router.h"

#include <gtest/gtest.h>

#include "os/sim/sim_os.h"
#include "support/fake_shell.h"
#include "support/forwarding_os.h"

namespace zoravin {
namespace {

using fakes::FakeApp;
using fakes::FakeInvocation;
using fakes::InvocationAnswer;
using shell::Json;

// Records the owner window the clipboard was opened with.
class OwnerRecordingOs : public fakes::ForwardingOs {
public:
    using ForwardingOs::ForwardingOs;
    Status open_clipboard(os::WindowId owner) override {
        owners.push_back(owner);
        return ForwardingOs::open_clipboard(owner);
    }
    std::vector<os::WindowId> owners;
};

class RouterTest : public ::testing::Test {
protected:
    std::shared_ptr<InvocationAnswer> call(const std::string& name, const std::string& args = "{}",
                                           bool* routed = nullptr) {
        auto [invocation, answer] = FakeInvocation::make(name, args);
        bool accepted = dispatch_command(app, os, state, invocation);
        if (routed) *routed = accepted;
        // An unknown name leaves the invocation to the shell; a known one takes it.
        EXPECT_EQ(invocation == nullptr, accepted) << name;
        return answer;
    }

    os::SimOs sim;
    OwnerRecordingOs os{sim};
    FakeApp app;
    AppState state;
};

TEST_F(RouterTest, NamesOutsideTheTableAreLeftToTheShell) {
    for (const char* name : {"get_launcher_version ", "Get_launcher_version", "get_overlay_edit_mode", "",
                             "bind_talk_ke", "bind_talk_keys", "launch_the_islE", "open_steam_the_isle_propertiez"}) {
        bool routed = true;
        auto answer = call(name, "{}", &routed);
        EXPECT_FALSE(routed) << '"' << name << '"';
        EXPECT_FALSE(answer->answered()) << name;
    }
    // A name with an embedded zero byte is not the name before it.
    bool routed = true;
    call(std::string("launch_the_isle\0", 16), "{}", &routed);
    EXPECT_FALSE(routed);
    EXPECT_EQ(app.pending_tasks(), 0u);
}

// Every name of the table, how it runs and minimal valid arguments.
struct Route {
    const char* name;
    bool sync;
    const char* args;
};
constexpr Route ROUTES[] = {
    {"get_launcher_version", true, "{}"},
    {"check_launcher_update", false, "{}"},
    {"install_launcher_update", false,
     R"({"downloadUrl":"https://example.test/z.exe","expectedSha256":"ab","expectedSize":10})"},
    {"check_the_isle_status", true, "{}"},
    {"launch_the_isle", true, "{}"},
    {"open_steam_the_isle_properties", true, "{}"},
    {"read_clipboard_text", true, "{}"},
    {"write_clipboard_text", true, R"({"text":"x"})"},
    {"save_overlay_prefs_disk", false, R"({"profileKey":"default","configJson":"{}"})"},
    {"load_overlay_prefs_disk", false, R"({"profileKey":"default"})"},
    {"broadcast_overlay_config", false, R"({"configJson":"{}"})"},
    {"set_overlay_edit_mode", false, R"({"editMode":true})"},
    {"sync_overlay_runtime", false, R"({"input":{"enabled":null}})"},
    {"trigger_quick_app_toggle", false, "{}"},
    {"set_overlay_key_capture_active", false, R"({"active":false})"},
    {"get_overlay_runtime_state", false, "{}"},
    {"bind_talk_key", false, R"({"accelerator":"KeyV"})"},
    {"open_mic_settings", false, "{}"},
    {"encode_skin_code", true, R"({"payload":{"species":"x"}})"},
    {"decode_skin_code", true, R"({"code":"ZV1-x"})"},
};

TEST_F(RouterTest, EveryCommandIsReachedOnItsThread) {
    for (const auto& route : ROUTES) {
        bool routed = false;
        auto answer = call(route.name, route.args, &routed);
        EXPECT_TRUE(routed) << route.name;
        // Sync commands answer before the router returns; the others only from their task.
        EXPECT_EQ(answer->answered(), route.sync) << route.name;
        EXPECT_EQ(app.pending_tasks(), route.sync ? 0u : 1u) << route.name;
        app.run_tasks();
        EXPECT_EQ(answer->answer_count(), 1) << route.name;
    }
}

TEST_F(RouterTest, EqualLengthNamesReachTheirOwnHandlers) {
    // 21 bytes each: the game status runs at once, the update check is a task.
    auto status = call("check_the_isle_status");
    auto update = call("check_launcher_update");
    EXPECT_TRUE(status->answered());
    EXPECT_FALSE(update->answered());
    EXPECT_EQ(app.run_tasks(), 1u);
    EXPECT_TRUE(update->answered());
    // 20 bytes each.
    EXPECT_EQ(call("get_launcher_version")->resolved(), Json("1.4.26"));
    EXPECT_EQ(call("write_clipboard_text", R"({"text":"a"})")->resolved(), Json(nullptr));
    EXPECT_EQ(call("sync_overlay_runtime", R"({"input":{}})")->answered(), false);
}

TEST_F(RouterTest, VersionForAnyArgumentObject) {
    for (const char* args : {"{}", R"({"x":1,"text":42})", ""})
        EXPECT_EQ(call("get_launcher_version", args)->resolved(), Json("1.4.26")) << args;
}

TEST_F(RouterTest, DeeplyNestedArgumentsAreRefusedBeforeParsing) {
    auto nested = [](std::size_t depth) {
        return R"({"text":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    app.set_run_tasks_inline(true);
    // Deep enough to end the process if anything parsed, copied or printed it recursively.
    for (const char* name : {"write_clipboard_text", "save_overlay_prefs_disk", "get_launcher_version"}) {
        auto answer = call(name, nested(300'000));
        EXPECT_EQ(answer->rejected(), shell::invalid_argument_message(name, "args", shell::TOO_DEEPLY_NESTED)) << name;
    }
    EXPECT_EQ(call("get_launcher_version", nested(shell::MAX_BRIDGE_NESTING + 1))->rejected(),
              shell::invalid_argument_message("get_launcher_version", "args", shell::TOO_DEEPLY_NESTED));
    EXPECT_EQ(call("get_launcher_version", nested(shell::MAX_BRIDGE_NESTING))->resolved(), Json("1.4.26"));
    // Brackets inside strings are text, not nesting.
    EXPECT_EQ(call("get_launcher_version", R"({"text":")" + std::string(1000, '[') + R"(\""})")->resolved(),
              Json("1.4.26"));
}

TEST_F(RouterTest, BadArgumentsAreRefusedBeforeAnySideEffect) {
    sim.set_clipboard_text(u"keep");
    struct Case {
        const char* name;
        const char* args;
        const char* key;
    } cases[] = {
        {"write_clipboard_text", "{}", "text"},
        {"write_clipboard_text", R"({"text":42})", "text"},
        {"write_clipboard_text", R"({"text":null})", "text"},
        {"write_clipboard_text", R"(["text"])", "args"},
        {"write_clipboard_text", R"({"text":"x")", "args"},
        {"read_clipboard_text", "null", "args"},
        {"get_launcher_version", R"("1.4.26")", "args"},
        {"encode_skin_code", R"({"payload":"ZV1-x"})", "payload"},
        {"encode_skin_code", R"({})", "payload"},
        {"decode_skin_code", R"({"code":{}})", "code"},
        {"install_launcher_update", R"({"downloadUrl":"u","expectedSha256":"s","expectedSize":-1})", "expectedSize"},
        {"install_launcher_update", R"({"downloadUrl":"u","expectedSha256":"s","expectedSize":1.5})", "expectedSize"},
        {"install_launcher_update", R"({"expectedSha256":"s","expectedSize":1})", "downloadUrl"},
        {"set_overlay_edit_mode", R"({"editMode":"yes"})", "editMode"},
        {"set_overlay_key_capture_active", R"({"active":1})", "active"},
        {"sync_overlay_runtime", R"({"input":[true]})", "input"},
        {"bind_talk_key", R"({"accelerator":false})", "accelerator"},
        {"save_overlay_prefs_disk", R"({"profileKey":"default","configJson":{}})", "configJson"},
    };
    app.set_run_tasks_inline(true);
    for (const auto& c : cases) {
        auto answer = call(c.name, c.args);
        auto rejected = answer->rejected();
        ASSERT_TRUE(rejected.has_value()) << c.name << " " << c.args;
        EXPECT_EQ(rejected->rfind(shell::invalid_argument_message(c.name, c.key, ""), 0), 0u)
            << *rejected << " for " << c.args;
        EXPECT_EQ(answer->answer_count(), 1);
    }
    EXPECT_EQ(sim.clipboard_open_count(), 0);
    EXPECT_EQ(sim.clipboard_bytes(), (std::vector<std::uint8_t>{'k', 0, 'e', 0, 'e', 0, 'p', 0, 0, 0}));
}

TEST_F(RouterTest, ClipboardCommandsRoundTripThroughTheMainWindowsClipboard) {
    app.add_window("main", 0x5151);
    const std::string text = "คัดลอก \"Zoravin\" 🦖";
    EXPECT_EQ(call("write_clipboard_text", Json{{"text", text}}.dump())->resolved(), Json(nullptr));
    EXPECT_EQ(call("read_clipboard_text")->resolved(), Json(text));
    EXPECT_EQ(os.owners, (std::vector<os::WindowId>{0x5151, 0x5151}));

    sim.hold_clipboard_busy_for(100);
    EXPECT_EQ(call("read_clipboard_text")->rejected(), "ไม่สามารถเข้าถึงคลิปบอร์ดของระบบได้ชั่วคราว");
}

TEST_F(RouterTest, WithoutAMainWindowTheClipboardHasNoOwner) {
    call("write_clipboard_text", R"({"text":""})");
    EXPECT_EQ(os.owners, (std::vector<os::WindowId>{0}));
}

TEST_F(RouterTest, GameCommandsAnswerWithTheirBodiesResults) {
    auto status = call("check_the_isle_status")->resolved();
    ASSERT_TRUE(status && status->is_object());
    for (const char* key :
         {"steamInstalled", "gameInstalled", "isEvrima", "branch", "buildId", "updatePending", "gameRunning"})
        EXPECT_TRUE(status->contains(key)) << key;

    EXPECT_EQ(call("launch_the_isle")->resolved(), Json(nullptr));
    EXPECT_EQ(sim.opened_uris(), std::vector<std::string>{"steam://rungameid/376210"});

    sim.fail_open_uri("no handler");
    auto refused = call("open_steam_the_isle_properties")->rejected();
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find("no handler"), std::string::npos) << *refused;
}

}  // namespace
}  // namespace zoravin
