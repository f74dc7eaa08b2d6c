// HTTP on the simulated OS: scripted answers by URL.
#include "os/sim/sim_os.h"

#include <algorithm>

namespace zoravin::os {

Result<HttpResult> SimOs::send_http_get(const HttpRequest& request, const HttpHandlers& handlers) {
    HttpScript script;
    script.error = "could not connect";
    {
        std::lock_guard guard(mutex_);
        if (auto it = http_.find(request.url); it != http_.end()) script = it->second;
    }
    // Every stage up to `last`, in order.
    auto reach_up_to = [&](HttpStage last) {
        for (auto stage :
             {HttpStage::Opened, HttpStage::Connected, HttpStage::Requested, HttpStage::Sent, HttpStage::Answered}) {
            if (handlers.on_stage) handlers.on_stage(stage);
            if (stage == last) break;
        }
    };
    if (!script.error.empty()) {
        if (script.error_after) reach_up_to(*script.error_after);
        return make_error(script.error);
    }
    reach_up_to(HttpStage::Answered);
    HttpResult result;
    result.head = {script.status, script.content_length, script.location};
    if (handlers.on_head && !handlers.on_head(result.head)) {
        result.aborted = true;
        return result;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(script.body.data());
    constexpr std::size_t CHUNK = 16 * 1024;
    for (std::size_t at = 0; at < script.body.size(); at += CHUNK) {
        const std::size_t n = std::min(CHUNK, script.body.size() - at);
        if (handlers.on_data && !handlers.on_data({data + at, n})) {
            result.aborted = true;
            return result;
        }
    }
    return result;
}

}  // namespace zoravin::os
