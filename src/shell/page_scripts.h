// Scripts every backend puts into the pages of the application's own origin.
#pragma once

#include <string>
#include <string_view>

namespace zoravin::shell {

// The page bridge `window.__ZORAVIN__` for the window with this label; it sends each message as
// "<secret> <JSON>" (see Bridge::page_scripts, which makes the secret).
std::string bridge_script(std::string_view window_label, std::string_view version, std::string_view secret);

// Opens links meant for a new window (or clicked with Ctrl or Shift) with the system's handler:
// the one place link clicks are taken (source: link_click.js).
std::string link_click_script();

// The expression that hands an event to the page's listeners.
std::string dispatch_event_script(std::string_view event, const std::string& payload_json);

}  // namespace zoravin::shell
