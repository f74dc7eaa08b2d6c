// The one HTTPS GET both the check and the download make, with their shared failure texts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/os.h"
#include "os/result.h"
#include "updater/updater.h"

namespace zoravin::updater {

// Each callback may stop the transfer by answering the failure text to report.
using HeadCheck = std::function<std::optional<std::string>(const os::HttpResponseHead&)>;
using ChunkSink = std::function<std::optional<std::string>(std::span<const std::uint8_t>)>;

std::string endpoint_url(const UpdateEndpoint& endpoint);

// Where a redirect from `from` may lead: only to https (port 443) on the endpoint's own host.
std::optional<UpdateEndpoint> redirect_target(const UpdateEndpoint& from, std::string_view location);
inline constexpr int MAX_REDIRECTS = 5;

// Runs the request, following allowed redirects; a status other than 200 fails with its status
// text, and every other failure with the text of the step it happened in.
Result<os::HttpResponseHead> run_update_request(os::Os& os, const UpdateEndpoint& endpoint,
                                                const os::HttpTimeouts& timeouts, const std::string& ca_file,
                                                const HeadCheck& on_head, const ChunkSink& on_chunk);

}  // namespace zoravin::updater
