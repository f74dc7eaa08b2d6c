#include "updater/request.h"

#include "updater/texts.h"

namespace zoravin::updater {

std::string endpoint_url(const UpdateEndpoint& endpoint) {
    std::string url = endpoint.secure ? "https://" : "http://";
    url += endpoint.host;
    if (!(endpoint.secure && endpoint.port == 443)) url += ":" + std::to_string(endpoint.port);
    return url + endpoint.path;
}

Result<os::HttpResponseHead> run_update_request(os::Os& os, const UpdateEndpoint& endpoint,
                                                const os::HttpTimeouts& timeouts, const std::string& ca_file,
                                                const HeadCheck& on_head, const ChunkSink& on_chunk) {
    os::HttpRequest request;
    request.url = endpoint_url(endpoint);
    request.headers = {{"User-Agent", std::string(USER_AGENT)}};
    request.timeouts = timeouts;
    request.extra_ca_file = ca_file;

    std::optional<std::string> stopped;
    std::optional<os::HttpResponseHead> head;
    os::HttpHandlers handlers;
    handlers.on_head = [&](const os::HttpResponseHead& h) {
        head = h;
        if (h.status != 200) stopped = std::string(texts::HTTP_STATUS) + std::to_string(h.status);
        else if (on_head) stopped = on_head(h);
        return !stopped;
    };
    handlers.on_data = [&](std::span<const std::uint8_t> bytes) {
        if (on_chunk) stopped = on_chunk(bytes);
        return !stopped;
    };
    auto result = os.http_get(request, handlers);
    if (stopped) return make_error(*stopped);
    // The seam tells no more than whether the answer had begun: before it, the request did not
    // get through; after it, the connection broke while reading.
    if (!result) return make_error(std::string(head ? texts::READ_FAILED : texts::SEND_FAILED));
    if (!head) head = result->head;
    if (head->status != 200) return make_error(std::string(texts::HTTP_STATUS) + std::to_string(head->status));
    return *head;
}

}  // namespace zoravin::updater
