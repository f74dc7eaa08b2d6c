#include "updater/request.h"

#include "os/strings.h"
#include "updater/texts.h"

namespace zoravin::updater {

std::string endpoint_url(const UpdateEndpoint& endpoint) {
    std::string url = endpoint.secure ? "https://" : "http://";
    url += endpoint.host;
    if (!(endpoint.secure && endpoint.port == 443)) url += ":" + std::to_string(endpoint.port);
    return url + endpoint.path;
}

std::optional<UpdateEndpoint> redirect_target(const UpdateEndpoint& from, std::string_view location) {
    location = location.substr(0, location.find('#'));
    if (location.empty()) return std::nullopt;
    UpdateEndpoint to{from.host, 443, true, ""};
    const std::string lower = strings::ascii_lower(location.substr(0, std::min<std::size_t>(location.size(), 8)));
    if (lower.starts_with("https://") || location.starts_with("//")) {
        if (location.starts_with("//") && !from.secure) return std::nullopt;
        const std::string_view rest = location.substr(location.starts_with("//") ? 2 : 8);
        const std::size_t end = rest.find_first_of("/?");
        // The exact host, without a port or user information.
        if (strings::ascii_lower(rest.substr(0, end)) != strings::ascii_lower(from.host)) return std::nullopt;
        to.path = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
        if (to.path.front() == '?') to.path.insert(to.path.begin(), '/');
    } else if (location.find(':') < location.find_first_of("/?")) {
        return std::nullopt;  // another scheme
    } else {
        if (!from.secure) return std::nullopt;  // the same plain-http host
        if (location.front() == '/') {
            to.path = std::string(location);
        } else {
            const std::string_view base = std::string_view(from.path).substr(0, from.path.find('?'));
            to.path = std::string(base.substr(0, base.rfind('/') + 1)) + std::string(location);
        }
    }
    for (char c : to.path)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
    return to;
}

namespace {

// The text of a request that failed after reaching `reached`, before any response head.
std::string failure_text(std::optional<os::HttpStage> reached, const std::string& host) {
    if (!reached) return std::string(texts::SESSION_FAILED);
    switch (*reached) {
        case os::HttpStage::Opened:
            return std::string(texts::CONNECT_FAILED) + host + std::string(texts::CONNECT_FAILED_END);
        case os::HttpStage::Connected: return std::string(texts::REQUEST_FAILED);
        case os::HttpStage::Requested: return std::string(texts::SEND_FAILED);
        case os::HttpStage::Sent: return std::string(texts::NO_RESPONSE);
        case os::HttpStage::Answered: return std::string(texts::STATUS_UNREADABLE);
    }
    return std::string(texts::SEND_FAILED);
}

}  // namespace

Result<os::HttpResponseHead> run_update_request(os::Os& os, const UpdateEndpoint& endpoint,
                                                const os::HttpTimeouts& timeouts, const std::string& ca_file,
                                                const HeadCheck& on_head, const ChunkSink& on_chunk) {
    UpdateEndpoint target = endpoint;
    for (int redirects = 0;; ++redirects) {
        os::HttpRequest request;
        request.url = endpoint_url(target);
        request.headers = {{"User-Agent", std::string(USER_AGENT)}};
        request.timeouts = timeouts;
        request.extra_ca_file = ca_file;

        std::optional<os::HttpStage> reached;
        std::optional<std::string> stopped;
        std::optional<os::HttpResponseHead> head;
        bool redirected = false;
        os::HttpHandlers handlers;
        handlers.on_stage = [&](os::HttpStage stage) { reached = stage; };
        handlers.on_head = [&](const os::HttpResponseHead& h) {
            head = h;
            const bool redirect =
                h.status == 301 || h.status == 302 || h.status == 303 || h.status == 307 || h.status == 308;
            if (redirect && !h.location.empty()) redirected = true;
            else if (h.status != 200) stopped = std::string(texts::HTTP_STATUS) + std::to_string(h.status);
            else if (on_head) stopped = on_head(h);
            return !stopped && !redirected;
        };
        handlers.on_data = [&](std::span<const std::uint8_t> bytes) {
            if (on_chunk) stopped = on_chunk(bytes);
            return !stopped;
        };
        auto result = os.http_get(request, handlers);
        if (stopped) return make_error(*stopped);
        if (redirected) {
            // A refused or endless redirect is a response that never came, as WinHTTP reports it.
            auto next = redirect_target(target, head->location);
            if (!next || redirects == MAX_REDIRECTS) return make_error(std::string(texts::NO_RESPONSE));
            target = *next;
            continue;
        }
        if (!result) {
            if (head) return make_error(std::string(texts::READ_FAILED));
            return make_error(failure_text(reached, target.host));
        }
        if (!head) head = result->head;
        if (head->status != 200) return make_error(std::string(texts::HTTP_STATUS) + std::to_string(head->status));
        return *head;
    }
}

}  // namespace zoravin::updater
