#include "voice/talk_key.h"

#include <gtest/gtest.h>

#include "input/key_names.h"
#include "main/router.h"
#include "os/sim/sim_os.h"
#include "support/fake_shell.h"
#include "support/forwarding_os.h"

namespace zoravin::voice {
namespace {

using fakes::FakeApp;
using shell::Json;

constexpr int KEY_N = 0x4E, KEY_V = 0x56;

class TalkKeyTest : public ::testing::Test {
protected:
    // The "talk-key" payloads sent so far.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const auto& e : app.emitted(TALK_KEY_EVENT)) out.push_back(e.payload.get<std::string>());
        return out;
    }
    void pass() { poller.step(); }

    os::SimOs sim;
    FakeApp app;
    TalkKey talk_key;
    TalkKeyPoller poller{talk_key, sim, app};
};

TEST_F(TalkKeyTest, BindingAnswersTheTrimmedNameOrClears) {
    struct Case {
        const char* text;
        const char* answer;
        int code;
    } cases[] = {
        {"  KeyN \t", "KeyN", KEY_N},
        {"Mouse4", "Mouse4", 0x06},
        {"F13", "F13", 0x7C},
        {"NONE", "", 0},
        {"none", "", 0},
        {"", "", 0},
        {" \n ", "", 0},
        {"Semicolon", "Semicolon", 0xBA},
    };
    for (const auto& c : cases) {
        auto bound = talk_key.bind_talk_key(sim, app, c.text);
        ASSERT_TRUE(bound.ok()) << c.text;
        EXPECT_EQ(*bound, c.answer);
        EXPECT_EQ(talk_key.TALK_KEY.load(), c.code) << c.text;
    }
}

TEST_F(TalkKeyTest, UnknownNamesAreRefusedAndTheOldKeyStays) {
    ASSERT_TRUE(talk_key.bind_talk_key(sim, app, "KeyV").ok());
    for (const char* text : {"keyn", " Mouse0 ", "VK_65", "a", "Mouse2"}) {
        auto bound = talk_key.bind_talk_key(sim, app, text);
        ASSERT_FALSE(bound.ok()) << text;
        EXPECT_EQ(bound.error(), "ไม่รองรับปุ่ม " + std::string(input::trim_white_space(text)));
        EXPECT_EQ(talk_key.TALK_KEY.load(), KEY_V);
    }
}

TEST_F(TalkKeyTest, OneThreadStartsWithTheFirstBinding) {
    ASSERT_TRUE(talk_key.bind_talk_key(sim, app, "none").ok());
    EXPECT_EQ(sim.pending_threads(), 0u);
    ASSERT_TRUE(talk_key.bind_talk_key(sim, app, "KeyN").ok());
    ASSERT_TRUE(talk_key.bind_talk_key(sim, app, "KeyN").ok());
    ASSERT_TRUE(talk_key.bind_talk_key(sim, app, "KeyV").ok());
    EXPECT_EQ(sim.pending_threads(), 1u);
    EXPECT_TRUE(app.emitted().empty());
}

TEST_F(TalkKeyTest, AThreadThatCannotStartRefusesTheBindingAndTheLauncherGoesOn) {
    sim.fail_thread_creation(true);
    auto bound = talk_key.bind_talk_key(sim, app, "KeyN");
    ASSERT_FALSE(bound.ok());
    EXPECT_EQ(bound.error(), "เริ่มระบบปุ่มกดพูดเบื้องหลังไม่สำเร็จ: thread creation failed");
    EXPECT_FALSE(sim.exit_code().has_value());
    EXPECT_EQ(talk_key.TALK_KEY.load(), 0);
    // the next binding tries again
    sim.fail_thread_creation(false);
    ASSERT_TRUE(talk_key.bind_talk_key(sim, app, "KeyN").ok());
    EXPECT_EQ(sim.pending_threads(), 1u);
    EXPECT_EQ(talk_key.TALK_KEY.load(), KEY_N);
}

TEST_F(TalkKeyTest, PressesAndReleasesAreSentOncePerChange) {
    ASSERT_TRUE(talk_key.bind_talk_key(sim, app, "KeyN").ok());
    pass();
    EXPECT_TRUE(sent().empty());
    sim.set_key(KEY_N, true);
    pass();
    pass();
    sim.set_key(KEY_N, false);
    pass();
    pass();
    EXPECT_EQ(sent(), (std::vector<std::string>{"down", "up"}));
}

TEST_F(TalkKeyTest, AKeyHeldWhenBoundIsDownOnTheNextPass) {
    sim.set_key(KEY_N, true);
    ASSERT_TRUE(talk_key.bind_talk_key(sim, app, "KeyN").ok());
    pass();
    EXPECT_EQ(sent(), std::vector<std::string>{"down"});
    // Binding the same key again sends nothing new.
    ASSERT_TRUE(talk_key.bind_talk_key(sim, app, "KeyN").ok());
    pass();
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(TalkKeyTest, RebindingOrClearingWhileHeldSendsNoUpForTheOldKey) {
    ASSERT_TRUE(talk_key.bind_talk_key(sim, app, "KeyN").ok());
    pass();
    sim.set_key(KEY_N, true);
    pass();
    ASSERT_TRUE(talk_key.bind_talk_key(sim, app, "KeyV").ok());
    pass();
    EXPECT_EQ(sent(), std::vector<std::string>{"down"});
    sim.set_key(KEY_V, true);
    pass();
    EXPECT_EQ(sent(), (std::vector<std::string>{"down", "down"}));
    ASSERT_TRUE(talk_key.bind_talk_key(sim, app, "").ok());
    pass();
    sim.set_key(KEY_V, false);
    pass();
    EXPECT_EQ(sent().size(), 2u);
}

// Ends the never-ending thread body from inside its sleep.
struct StopThread {};
class StoppingOs : public fakes::ForwardingOs {
public:
    using ForwardingOs::ForwardingOs;
    void sleep_ms(std::uint64_t ms) override {
        sleeps.push_back(ms);
        if (sleeps.size() == 3) throw StopThread{};
        ForwardingOs::sleep_ms(ms);
    }
    std::vector<std::uint64_t> sleeps;
};

TEST_F(TalkKeyTest, TheThreadPollsEvery16ms) {
    StoppingOs os(sim);
    ASSERT_TRUE(talk_key.bind_talk_key(os, app, "KeyN").ok());
    sim.set_key(KEY_N, true);
    EXPECT_THROW(poll_talk_key(talk_key, os, app), StopThread);
    EXPECT_EQ(os.sleeps, (std::vector<std::uint64_t>{16, 16, 16}));
    EXPECT_EQ(sent(), std::vector<std::string>{"down"});
}

TEST_F(TalkKeyTest, MicSettingsOpenThroughTheUriHandler) {
    ASSERT_TRUE(open_mic_settings(sim).ok());
    EXPECT_EQ(sim.opened_uris(), std::vector<std::string>{"ms-settings:privacy-microphone"});
    EXPECT_TRUE(sim.spawned().empty());  // no shell program is looked up by name

    sim.fail_open_uri("no handler");
    auto opened = open_mic_settings(sim);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), "เปิดหน้าตั้งค่าไมโครโฟนไม่สำเร็จ: no handler");
}

TEST_F(TalkKeyTest, RouterAnswersBothCommands) {
    app.set_run_tasks_inline(true);
    AppState state;
    auto call = [&](const char* name, const char* args) {
        auto [invocation, answer] = fakes::FakeInvocation::make(name, args);
        EXPECT_TRUE(dispatch_command(app, sim, state, invocation));
        return answer;
    };
    EXPECT_EQ(call("bind_talk_key", R"({"accelerator":" KeyN "})")->resolved(), Json("KeyN"));
    EXPECT_EQ(call("bind_talk_key", R"({"accelerator":"keyn"})")->rejected(), "ไม่รองรับปุ่ม keyn");
    EXPECT_EQ(call("open_mic_settings", "{}")->resolved(), Json(nullptr));
}

}  // namespace
}  // namespace zoravin::voice
