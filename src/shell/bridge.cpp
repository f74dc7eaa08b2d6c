#include "shell/bridge.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "os/crypto.h"
#include "shell/page_scripts.h"

namespace zoravin::shell {

namespace {

// 256 bits: a frame cannot guess it.
constexpr std::size_t BRIDGE_SECRET_BYTES = 32;

constexpr const char* LOGICAL_NOT_BOOLEAN = "logical must be a boolean";

Json failure(std::string message) { return Json{{"ok", false}, {"error", std::move(message)}}; }

// Typed reads of a page message's fields: nlohmann's value() throws on a value of another type,
// and nothing may be thrown out of the web view's message callback.
std::optional<std::string> string_field(const Json& message, const char* key) {
    auto f = message.find(key);
    if (f == message.end() || !f->is_string()) return std::nullopt;
    return f->get<std::string>();
}
std::optional<bool> bool_field(const Json& message, const char* key) {
    auto f = message.find(key);
    if (f == message.end() || !f->is_boolean()) return std::nullopt;
    return f->get<bool>();
}
Json success(Json value = nullptr) { return Json{{"ok", true}, {"value", std::move(value)}}; }

// A page's call; answered once from any thread, its reply always runs (and goes) on the main one.
class BridgeInvocation final : public Invocation {
public:
    BridgeInvocation(App& app, std::string command, std::string label, std::string args, BridgeReply reply)
        : app_(app), command_(std::move(command)), label_(std::move(label)), origin_(APP_ORIGIN),
          args_(std::move(args)), reply_(std::move(reply)) {}
    ~BridgeInvocation() override {
        // A dropped invocation still settles the page's promise.
        if (!answered_.exchange(true)) send(failure("command " + command_ + " was dropped"));
    }
    const std::string& command() const override { return command_; }
    const std::string& window_label() const override { return label_; }
    const std::string& origin() const override { return origin_; }
    const std::string& raw_args() const override { return args_; }
    void resolve(Json value) override {
        if (!answered_.exchange(true)) send(success(std::move(value)));
    }
    void reject(std::string message) override {
        if (!answered_.exchange(true)) send(failure(std::move(message)));
    }

private:
    void send(Json answer) {
        app_.post_to_main([reply = std::move(reply_), answer = std::move(answer)] {
            if (reply) reply(answer);
        });
    }

    App& app_;
    std::string command_, label_, origin_, args_;
    BridgeReply reply_;
    std::atomic<bool> answered_{false};
};

}  // namespace

Result<std::string> Bridge::page_scripts(const std::string& label) {
    std::array<std::uint8_t, BRIDGE_SECRET_BYTES> bytes{};
    if (auto made = os_.random_bytes(bytes); !made)
        return make_error("no secret for the bridge of window " + label + ": " + made.error());
    std::string secret = crypto::to_hex(bytes);
    std::string scripts = bridge_script(label, context_.identity.version, secret);
    if (opener_) scripts += link_click_script();
    secrets_.insert_or_assign(label, std::move(secret));
    return scripts;
}

std::optional<std::string_view> Bridge::signed_message(const std::string& label, std::string_view text) const {
    auto known = secrets_.find(label);
    if (known == secrets_.end()) return std::nullopt;
    const std::string& secret = known->second;
    if (text.size() <= secret.size() || text[secret.size()] != ' ') return std::nullopt;
    if (!crypto::constant_time_equal(crypto::bytes_of(text.substr(0, secret.size())), crypto::bytes_of(secret)))
        return std::nullopt;
    return text.substr(secret.size() + 1);
}

void Bridge::handle_message(BridgedWindow* window, std::string_view page_url, std::string_view text,
                            BridgeReply reply) {
    auto fail = [&](std::string message) { reply(failure(std::move(message))); };
    if (!window) return fail("the window is gone");
    const std::string label = window->window().label();
    const auto signed_text = signed_message(label, text);
    if (!signed_text) return;
    if (!is_app_origin_url(page_url)) return fail("the page's origin may not use the launcher bridge");

    if (!json_nesting_within(*signed_text)) return fail("malformed bridge message");
    const Json message = Json::parse(*signed_text, nullptr, false);
    if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string())
        return fail("malformed bridge message");
    const std::string kind = message["kind"];

    if (kind == "invoke") {
        auto name = string_field(message, "name");
        auto args = string_field(message, "args");
        if (!name || !args) return fail("malformed bridge message");
        std::unique_ptr<Invocation> invocation =
            std::make_unique<BridgeInvocation>(app_, *name, label, *args, std::move(reply));
        const bool known = invoke_ && invoke_(invocation);
        if (!known && invocation) invocation->reject(not_found_message(*name));
        return;
    }
    if (kind == "emit") {
        auto event = string_field(message, "event");
        auto payload = string_field(message, "payload");
        if (!event || !payload || event->empty()) return fail("malformed bridge message");
        if (!context_.window_may(label, permission::CORE_DEFAULT)) return fail("event.emit not allowed");
        if (!json_nesting_within(*payload))
            return fail(invalid_argument_message("event.emit", "payload", TOO_DEEPLY_NESTED));
        Json value = Json::parse(*payload, nullptr, false);
        if (value.is_discarded()) return fail("the event payload is no JSON");
        app_.emit_all(*event, value);
        return reply(success());
    }
    if (kind == "open") {
        auto url = string_field(message, "url");
        if (!url) return fail("malformed bridge message");
        if (!opener_ || !context_.window_may(label, permission::OPENER_DEFAULT))
            return fail("opener.open_url not allowed");
        if (!opener_allows(*url)) return fail("opener.open_url not allowed for this URL");
        // The system's handler may take a moment; answer from the main thread when it has.
        auto shared_reply = std::make_shared<BridgeReply>(std::move(reply));
        app_.spawn_blocking([this, shared_reply, target = *url]() mutable {
            Status opened = os_.open_uri(target);
            app_.post_to_main([shared_reply = std::move(shared_reply),
                               answer = opened ? success() : failure(opened.error())] { (*shared_reply)(answer); });
        });
        return;
    }
    if (kind == "window") return reply(window_operation(*window, message));
    fail("unknown bridge message");
}

Json Bridge::window_operation(BridgedWindow& bridged, const Json& message) {
    Window& window = bridged.window();
    const std::string op = string_field(message, "op").value_or("");
    struct Op {
        const char* name;
        std::string_view permission;
    };
    static constexpr Op OPS[] = {
        {"minimize", permission::MINIMIZE},
        {"close", permission::CLOSE},
        {"start_dragging", permission::START_DRAGGING},
        {"set_size", permission::SET_SIZE},
        {"set_position", permission::SET_POSITION},
        {"set_ignore_cursor_events", permission::SET_IGNORE_CURSOR_EVENTS},
    };
    const Op* found = nullptr;
    for (const auto& o : OPS)
        if (op == o.name) found = &o;
    const std::string label = window.label();
    if (!found) return failure("unknown window operation");
    if (!context_.window_may(label, found->permission))
        return failure("window." + op + " not allowed on window " + label);

    auto number = [&](const char* key) -> std::optional<double> {
        auto f = message.find(key);
        if (f == message.end() || !f->is_number()) return std::nullopt;
        const double v = f->get<double>();
        if (!std::isfinite(v) || std::abs(v) > 1e6) return std::nullopt;
        return v;
    };
    // Logical pixels unless the page says otherwise.
    const std::optional<bool> logical = message.contains("logical") ? bool_field(message, "logical") : true;
    Status done;
    if (op == "minimize") {
        done = window.minimise();
    } else if (op == "close") {
        bridged.close_from_page();
    } else if (op == "start_dragging") {
        bridged.start_dragging();
    } else if (op == "set_size") {
        auto w = number("width"), h = number("height");
        if (!w || !h) return failure("set_size needs a width and a height");
        if (!logical) return failure(LOGICAL_NOT_BOOLEAN);
        done = *logical ? window.set_size_logical(*w, *h)
                        : window.set_size_physical(static_cast<std::uint32_t>(std::max(0.0, *w)),
                                                   static_cast<std::uint32_t>(std::max(0.0, *h)));
    } else if (op == "set_position") {
        auto x = number("x"), y = number("y");
        if (!x || !y) return failure("set_position needs x and y");
        if (!logical) return failure(LOGICAL_NOT_BOOLEAN);
        const double s = *logical ? window.scale_factor().value_or(1) : 1;
        done = window.set_position_physical(static_cast<std::int32_t>(std::lround(*x * s)),
                                            static_cast<std::int32_t>(std::lround(*y * s)));
    } else if (op == "set_ignore_cursor_events") {
        auto ignore = bool_field(message, "ignore");
        if (!ignore) return failure("ignore must be a boolean");
        done = window.set_ignore_cursor_events(*ignore);
    }
    if (!done) return failure(done.error());
    return success();
}

}  // namespace zoravin::shell
