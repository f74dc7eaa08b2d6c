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
    }

    // The answer the page receives for one message (nothing while none has come).
    std::optional<Json> send(const std::string& text, std::string_view page = PAGE, bool window_gone = false) {
        auto answer = std::make_shared<std::optional<Json>>();
        bridge_.handle_message(window_gone ? nullptr : &window_, page, text, [answer](const Json& a) { *answer = a; });
        app_.run_tasks();
        app_.run_posted();
        return *answer;
    }

    os::SimOs os_;
    fakes::FakeApp app_;
    AppContext context_;
    PageWindow window_{"main"};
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

TEST_F(BridgeTest, InvocationsReachTheHandlerAndAreAnsweredOnTheMainThreadOnce) {
    auto answer = std::make_shared<std::optional<Json>>();
    bridge_.handle_message(&window_, PAGE, R"({"kind":"invoke","name":"known","args":"{\"a\":1}"})",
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
    bridge_.handle_message(&window_, PAGE, R"({"kind":"invoke","name":"known","args":"{}"})",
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
