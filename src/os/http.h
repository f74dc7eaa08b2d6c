// The OS seam's HTTP: one GET, streamed, never following redirects. The request's headers are
// checked here, once for every platform, before the platform sends anything.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/result.h"

namespace zoravin::os {

struct HttpTimeouts {
    int resolve_ms = 0;
    int connect_ms = 0;
    int send_ms = 0;
    int receive_ms = 0;  // longest silence while waiting for headers or body bytes
};

struct HttpRequest {
    std::string url;  // https://host[:port]/path?query
    std::vector<std::pair<std::string, std::string>> headers;
    HttpTimeouts timeouts;
    // Extra trusted CA bundle (PEM) for tests against a local TLS server; empty in releases.
    std::string extra_ca_file;
};

struct HttpResponseHead {
    int status = 0;
    std::optional<std::uint64_t> content_length;
    std::string location = {};  // a redirect's target as sent (redirects are never followed here)
};

// How far a request has got: the HTTP session opened, the connection to the host was set up, the
// request was made, it went out, then the response arrived (its status may still be unreadable).
// A failed request has reached the last stage reported.
enum class HttpStage { Opened, Connected, Requested, Sent, Answered };

// Streaming callbacks; returning false stops the transfer (http_get then fails with `aborted`).
struct HttpHandlers {
    std::function<bool(const HttpResponseHead&)> on_head;
    std::function<bool(std::span<const std::uint8_t>)> on_data;
    std::function<void(HttpStage)> on_stage = {};
};

struct HttpResult {
    HttpResponseHead head;
    bool aborted = false;  // a handler asked to stop
};

// A header a request may carry: a non-empty name without ':', and neither name nor value
// holding CR, LF or NUL (which would let the text start another header or end the block).
bool is_valid_header(std::string_view name, std::string_view value);

class Http {
public:
    virtual ~Http() = default;
    // Refuses a request with an invalid header before anything is sent.
    Result<HttpResult> http_get(const HttpRequest& request, const HttpHandlers& handlers);

protected:
    // The platform's transfer of a request whose headers are valid.
    virtual Result<HttpResult> send_http_get(const HttpRequest& request, const HttpHandlers& handlers) = 0;
};

}  // namespace zoravin::os
