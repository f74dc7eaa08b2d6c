// The page bridge every backend shares, driven with page messages on the fake application.
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include "os/sim/sim_os.h"
#include "support/fake_shell.h"

namespace zoravin::shell {
namespace {

class PageWindow final : public fakes::FakeWindow, public BridgedWindow {
public:
    using FakeWindow::FakeWindow;
    Window& window() override { return *this; }
    void close_from_page() override { ++closes; }
    void start_dragging() override { ++drags; }
    int closes = 0, drags = 0;
};

constexpr std::string_view PAGE = "zoravin://localhost/index.html";

class BridgeTest : public ::testing::Test {
protected:
    BridgeTest() {
        context_.capabilities = {{{"main"},
                                  {std::string(permission::CORE_DEFAULT), std::string(permission::OPENER_DEFAULT),
                                   std::string(permission::CLOSE), std::string(permission::SET_POSITION)}}};
        std::vector<std::uint8_t> random(64);
        for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<std::uint8_t>(i * 37 + 5);
        os_.set_random_bytes(random);
        secret_ = fakes::bridge_secret_in(bridge_.page_scripts("main").value_or(""));
    }

    // The answer the page receives for one message as its bridge signs it (nothing while none has come).
    std::optional<Json> send(const std::string& text, std::string_view page = PAGE, bool window_gone = false) {
        return send_raw(secret_ + " " + text, page, window_gone);
    }
    std::optional<Json> send_raw(const std::string& text, std::string_view page = PAGE, bool window_gone = false,
                                 PageWindow* window = nullptr) {
        auto answer = std::make_shared<std::optional<Json>>();
        bridge_.handle_message(window_gone ? nullptr : (window ? window : &window_), page, text,
                               [answer](const Json& a) { *answer = a; });
        app_.run_tasks();
        app_.run_posted();
        return *answer;
    }

    os::SimOs os_;
    fakes::FakeApp app_;
    AppContext context_;
    PageWindow window_{"main"};
    std::string secret_;
    std::unique_ptr<Invocation> taken_;
    Bridge bridge_{app_, context_, os_, true, [this](std::unique_ptr<Invocation>& invocation) {
                       if (invocation->command() != "known") return false;
                       taken_ = std::move(invocation);
                       return true;
                   }};
};

TEST_F(BridgeTest, RefusesOtherOriginsGoneWindowsAndMalformedMessages) {
    const std::string invoke = R"({"kind":"invoke","name":"known","args":"{}"})";
    EXPECT_EQ(send(invoke, "https://example.com/")->at("error"), "the page's origin may not use the launcher bridge");
    EXPECT_EQ(send(invoke, "")->at("error"), "the page's origin may not use the launcher bridge");
    EXPECT_EQ(send(invoke, PAGE, true)->at("error"), "the window is gone");
    for (std::string text :
         std::vector<std::string>{"", "not json", "[]", R"({"kind":1})", R"({"kind":"invoke","name":"known"})",
                                  std::string(100, '[') + std::string(100, ']')})
        EXPECT_EQ(send(text)->at("error"), "malformed bridge message") << text;
    EXPECT_EQ(send(R"({"kind":"other"})")->at("error"), "unknown bridge message");
    EXPECT_EQ(taken_, nullptr);
}

// The bridge script runs only in a window's top document; a frame (or any script that posts to
// the message handler itself) lacks the window's secret, and gets no answer and no effect.
TEST_F(BridgeTest, MessagesWithoutTheirWindowsSecretAreDroppedUnanswered) {
    const std::string invoke = R"({"kind":"invoke","name":"known","args":"{}"})";
    ASSERT_EQ(secret_.size(), 64u);
    PageWindow overlay{"ingame-overlay"};
    const std::string overlay_secret = fakes::bridge_secret_in(bridge_.page_scripts(overlay.label()).value_or(""));
    ASSERT_EQ(overlay_secret.size(), 64u);
    ASSERT_NE(overlay_secret, secret_) << "each window has its own";
    std::string flipped = secret_;
    flipped[10] = flipped[10] == 'a' ? 'b' : 'a';
    const std::pair<std::string, PageWindow*> unsigned_messages[] = {
        {invoke, &window_},
        {" " + invoke, &window_},
        {secret_ + invoke, &window_},
        {secret_.substr(0, 63) + " " + invoke, &window_},
        {flipped + " " + invoke, &window_},
        {secret_ + " " + invoke, &overlay},
        {secret_, &window_},
        {R"({"kind":"emit","event":"ping","payload":"1"})", &window_},
        {R"({"kind":"window","op":"close"})", &window_},
    };
    for (const auto& [text, window] : unsigned_messages)
        EXPECT_EQ(send_raw(text, PAGE, false, window), std::nullopt) << text;
    EXPECT_EQ(taken_, nullptr);
    EXPECT_TRUE(app_.emitted("ping").empty());
    EXPECT_EQ(window_.closes, 0);

    EXPECT_EQ(send_raw(overlay_secret + " " + invoke, PAGE, false, &overlay), std::nullopt) << "still pending";
    ASSERT_NE(taken_, nullptr);
    EXPECT_EQ(taken_->window_label(), "ingame-overlay");
    // A window made again under the same label gets a new secret; the old one is refused.
    taken_.reset();
    ASSERT_TRUE(bridge_.page_scripts("main"));
    EXPECT_EQ(send(R"({"kind":"emit","event":"ping","payload":"1"})"), std::nullopt);
}

TEST_F(BridgeTest, InvocationsReachTheHandlerAndAreAnsweredOnTheMainThreadOnce) {
    auto answer = std::make_shared<std::optional<Json>>();
    bridge_.handle_message(&window_, PAGE, secret_ + R"( {"kind":"invoke","name":"known","args":"{\"a\":1}"})",
                           [answer](const Json& a) { *answer = a; });
    ASSERT_NE(taken_, nullptr);
    EXPECT_EQ(taken_->window_label(), "main");
    EXPECT_EQ(taken_->origin(), "zoravin://localhost");
    EXPECT_EQ(taken_->raw_args(), R"({"a":1})");
    taken_->resolve(Json{{"done", true}});
    taken_->reject("late");
    EXPECT_FALSE(answer->has_value()) << "answers go through the main thread";
    app_.run_posted();
    EXPECT_EQ(**answer, (Json{{"ok", true}, {"value", {{"done", true}}}}));

    EXPECT_EQ(send(R"({"kind":"invoke","name":"unknown","args":"{}"})")->at("error"), not_found_message("unknown"));
    auto dropped = std::make_shared<std::optional<Json>>();
    bridge_.handle_message(&window_, PAGE, secret_ + R"( {"kind":"invoke","name":"known","args":"{}"})",
                           [dropped](const Json& a) { *dropped = a; });
    taken_.reset();
    app_.run_posted();
    EXPECT_EQ((*dropped)->at("error"), "command known was dropped");
}

TEST_F(BridgeTest, EventsReachEveryWindowOnlyWithJsonPayloads) {
    EXPECT_EQ(*send(R"({"kind":"emit","event":"ping","payload":"{\"n\":2}"})"),
              (Json{{"ok", true}, {"value", nullptr}}));
    ASSERT_EQ(app_.emitted("ping").size(), 1u);
    EXPECT_EQ(app_.emitted("ping")[0].payload, (Json{{"n", 2}}));
    EXPECT_EQ(send(R"({"kind":"emit","event":"ping","payload":"{"})")->at("error"), "the event payload is no JSON");
    EXPECT_EQ(send(R"({"kind":"emit","event":"","payload":"1"})")->at("error"), "malformed bridge message");
    context_.capabilities.clear();
    EXPECT_EQ(send(R"({"kind":"emit","event":"ping","payload":"1"})")->at("error"), "event.emit not allowed");
    EXPECT_EQ(app_.emitted("ping").size(), 1u);
}

TEST_F(BridgeTest, WindowOperationsNeedTheirPermissionAndSaneArguments) {
    window_.set_scale(2);
    EXPECT_EQ(send(R"({"kind":"window","op":"set_position","x":10,"y":-5})")->at("ok"), true);
    EXPECT_EQ(window_.outer_rect().x, 20);
    EXPECT_EQ(window_.outer_rect().y, -10);
    EXPECT_EQ(send(R"({"kind":"window","op":"set_position","x":1e9,"y":0})")->at("error"),
              "set_position needs x and y");
    EXPECT_EQ(send(R"({"kind":"window","op":"close"})")->at("ok"), true);
    EXPECT_EQ(window_.closes, 1);
    EXPECT_EQ(send(R"({"kind":"window","op":"start_dragging"})")->at("error"),
              "window.start_dragging not allowed on window main");
    EXPECT_EQ(window_.drags, 0);
    EXPECT_EQ(send(R"({"kind":"window","op":"explode"})")->at("error"), "unknown window operation");
}

TEST_F(BridgeTest, WindowOperationsWithMistypedFieldsAreRefusedNotThrown) {
    window_.set_scale(2);
    const std::pair<std::string, std::string> cases[] = {
        {R"({"kind":"window","op":1})", "unknown window operation"},
        {R"({"kind":"window","op":null})", "unknown window operation"},
        {R"({"kind":"window","op":["close"]})", "unknown window operation"},
        {R"({"kind":"window","op":"set_position","x":1,"y":2,"logical":"yes"})", "logical must be a boolean"},
        {R"({"kind":"window","op":"set_position","x":1,"y":2,"logical":0})", "logical must be a boolean"},
    };
    for (const auto& [text, error] : cases) {
        std::optional<Json> answer;
        ASSERT_NO_THROW(answer = send(text)) << text;
        ASSERT_TRUE(answer.has_value()) << text;
        EXPECT_EQ(answer->at("error"), error) << text;
    }
    EXPECT_EQ(window_.closes, 0);
    EXPECT_EQ(window_.outer_rect().x, 0) << "a refused move leaves the window where it was";
    EXPECT_EQ(send(R"({"kind":"window","op":"set_position","x":7,"y":2,"logical":false})")->at("ok"), true);
    EXPECT_EQ(window_.outer_rect().x, 7) << "physical pixels, unscaled";
}

TEST_F(BridgeTest, OpensOnlyAllowedUrlsWithTheSystemsHandler) {
    EXPECT_EQ(send(R"({"kind":"open","url":"https://example.com/a"})")->at("ok"), true);
    EXPECT_EQ(send(R"({"kind":"open","url":"file:///etc/passwd"})")->at("error"),
              "opener.open_url not allowed for this URL");
    EXPECT_EQ(os_.opened_uris(), std::vector<std::string>{"https://example.com/a"});
}

}  // namespace
}  // namespace zoravin::shell
