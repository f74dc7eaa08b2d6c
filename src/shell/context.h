// What the application hands to the shell when it is built: identity, the window "main", the
// security policy, the permission sets of the windows and the embedded assets.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace zoravin::shell {

// The application's own origin: every embedded asset is served under it.
inline constexpr std::string_view APP_SCHEME = "zoravin";
inline constexpr std::string_view APP_ORIGIN = "zoravin://localhost";

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;
    std::vector<std::string> icons;
};

// One capability: permissions held by the pages of the listed windows.
struct Capability {
    std::vector<std::string> windows;
    std::vector<std::string> permissions;
};

// Permission names the shell checks before acting for a page.
namespace permission {
inline constexpr std::string_view CORE_DEFAULT = "core:default";      // version, events, window state
inline constexpr std::string_view OPENER_DEFAULT = "opener:default";  // open URLs (see opener_allows)
inline constexpr std::string_view CLOSE = "core:window:allow-close";
inline constexpr std::string_view MINIMIZE = "core:window:allow-minimize";
inline constexpr std::string_view START_DRAGGING = "core:window:allow-start-dragging";
inline constexpr std::string_view SET_SIZE = "core:window:allow-set-size";
inline constexpr std::string_view SET_POSITION = "core:window:allow-set-position";
inline constexpr std::string_view SET_IGNORE_CURSOR_EVENTS = "core:window:allow-set-ignore-cursor-events";
}  // namespace permission

// The embedded web assets: stored compressed, decompressed per request.
class AssetSource {
public:
    virtual ~AssetSource() = default;
    // The decompressed bytes of the asset with this key ("/index.html"), or nothing.
    virtual std::optional<std::string> get(std::string_view key) const = 0;
    virtual std::vector<std::string_view> keys() const = 0;
    // The global script hashes followed by the page's own ("'sha256-...'").
    virtual std::vector<std::string> script_hashes(std::string_view page_key) const = 0;
};

struct AppContext {
    Identity identity;
    WindowConfig main_window;
    // The policy text without script hashes; they are added per page when it is served.
    std::string security_policy;
    std::vector<Capability> capabilities;
    const AssetSource* assets = nullptr;  // static data of the executable

    // Whether the pages of the window with this label hold the permission.
    bool window_may(std::string_view label, std::string_view permission_name) const;
};

// One served response of the application's origin.
struct ServedAsset {
    std::string key;  // the asset that answered ("/index.html" for unknown routes)
    std::string content_type;
    std::string body;
    std::optional<std::string> security_policy;  // HTML pages only
};

// Serves a request path of the application's origin: the path itself ("/" is "/index.html"),
// then with ".html", then with "/index.html", and last "/index.html", so every route yields the
// page. Nothing only when the table has no page at all.
std::optional<ServedAsset> serve_asset(const AppContext& context, std::string_view path);

// The content type of an asset by its extension.
std::string content_type_for(std::string_view key);

// The policy with the script hashes appended to its script-src directive (added as a directive
// of its own when the policy has none).
std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& hashes);

// Whether the opener may hand this URL to the system: one of the prefixes of
// external_url_prefixes.json (http, https, mailto and tel), with no control character and no
// quote (the system's handler gets it as one quoted argument).
bool opener_allows(std::string_view url);

// Whether a page URL belongs to the application's own origin.
bool is_app_origin_url(std::string_view url);
// A window's page: a full URL as it is, a path as a URL of the application's own origin.
std::string app_url(std::string_view url);

}  // namespace zoravin::shell
