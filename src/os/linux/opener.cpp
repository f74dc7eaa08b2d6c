// The opener on Linux: GIO hands a URI to the program registered for its scheme.
#include <gio/gio.h>

#include <algorithm>
#include <cctype>

#include "os/linux/linux_os.h"
#include "os/strings.h"

namespace zoravin::os {

Status LinuxOs::open_uri(const std::string& uri) {
    const auto colon = uri.find(':');
    if (colon == std::string::npos || colon == 0) return make_error("not a URI: " + uri);
    const std::string scheme = strings::ascii_lower(uri.substr(0, colon));
    const bool scheme_ok =
        std::isalpha(static_cast<unsigned char>(scheme[0])) && std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        });
    if (!scheme_ok) return make_error("not a URI: " + uri);
    // Only the handler registered for the scheme may take it: a generic opener would pass
    // an unknown scheme to the browser and report success.
    GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!app) return make_error("no application is registered for " + scheme + ": links");
    GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch_uris(app, &uris, nullptr, &error);
    g_object_unref(app);
    if (!launched) {
        std::string text = error ? error->message : "the handler did not start";
        if (error) g_error_free(error);
        return make_error(text);
    }
    return {};
}

void LinuxOs::do_notify_file_changed(const std::string&) {}  // no desktop shell cache to refresh

}  // namespace zoravin::os
