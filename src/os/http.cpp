#include "os/http.h"

namespace zoravin::os {

bool is_valid_header(std::string_view name, std::string_view value) {
    constexpr std::string_view BREAKS("\r\n\0", 3);
    return !name.empty() && name.find(':') == std::string_view::npos &&
           name.find_first_of(BREAKS) == std::string_view::npos &&
           value.find_first_of(BREAKS) == std::string_view::npos;
}

Result<HttpResult> Http::http_get(const HttpRequest& request, const HttpHandlers& handlers) {
    for (const auto& [name, value] : request.headers)
        if (!is_valid_header(name, value)) return make_error("bad request header '" + name + "'");
    return send_http_get(request, handlers);
}

}  // namespace zoravin::os
