// The platform-independent parts of the shell: rejection texts, permission checks, the opener's
// URL filter and the serving of the embedded assets.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "os/strings.h"
#include "shell/context.h"
#include "shell/external_urls.h"
#include "shell/shell.h"

namespace zoravin::shell {

std::string not_found_message(std::string_view command) { return "command " + std::string(command) + " not found"; }

std::string invalid_argument_message(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// Scans the raw text once without parsing it and stops at the first bracket beyond the limit. With
// a limit of 2, `[[1]]` passes and `[[[` fails at its third bracket. It does not check that
// brackets match or that the text is valid JSON.
bool json_nesting_within(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the escaped character, so an escaped quote does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Reached only above zero: a stray closing bracket would otherwise wrap the unsigned
            // count round.
            --depth;
        }
    }
    return true;
}

namespace {
std::atomic<int> app_threads_running{0};
// Only a request: a thread's body has to ask app_threads_stopping() itself, as nothing here
// interrupts it.
std::atomic<bool> app_threads_stop{false};
}  // namespace

Status spawn_app_thread(os::Os& os, std::function<void()> body) {
    // Counted before it exists, so a teardown right after the spawn still waits for it.
    app_threads_running.fetch_add(1);
    auto spawned = os.spawn_detached_thread([body = std::move(body)] {
        // The destructor lowers the count when the lambda's scope ends, after body() has returned.
        struct Done {
            ~Done() { app_threads_running.fetch_sub(1); }
        } done;
        body();
    });
    // No thread will run the destructor above, so a failed start takes its own count back;
    // otherwise wait_for_app_threads would wait out its full time.
    if (!spawned) app_threads_running.fetch_sub(1);
    return spawned;
}

[[noreturn]] void exit_fatally(os::Os& os, std::string_view log_line, std::string_view player_text,
                               std::string_view reason, int code) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(log_line.size()), log_line.data());
    std::fflush(stderr);
    std::string text(player_text);
    if (!reason.empty()) text += "\n\n" + std::string(reason);
    os.show_error_box(FATAL_BOX_TITLE, text);
    os.exit_process(code);
    std::abort();  // exit_process does not come back
}

void stop_app_threads() { app_threads_stop.store(true); }
bool app_threads_stopping() { return app_threads_stop.load(); }

// Returns false if threads still run when the time is up. The limit counts requested sleeps, not
// clock time: with 12 ms it sleeps at 0, 5 and 10 and gives up at 15. With 0 it checks once
// without sleeping.
bool wait_for_app_threads(os::Os& os, std::uint64_t max_wait_ms) {
    constexpr std::uint64_t POLL_MS = 5;
    for (std::uint64_t waited = 0; app_threads_running.load() > 0; waited += POLL_MS) {
        if (waited >= max_wait_ms) return false;
        os.sleep_ms(POLL_MS);
    }
    return true;
}

// A single capability has to name both the window and the permission: a label listed in one and a
// permission listed in another do not add up.
bool AppContext::window_may(std::string_view label, std::string_view permission_name) const {
    for (const auto& capability : capabilities) {
        if (std::find(capability.windows.begin(), capability.windows.end(), label) == capability.windows.end())
            continue;
        if (std::find(capability.permissions.begin(), capability.permissions.end(), permission_name) !=
            capability.permissions.end())
            return true;
    }
    return false;
}

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string content_type_for(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> TYPES{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".webp", "image/webp"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
    }};
    const std::string lower = strings::ascii_lower(key);
    for (const auto& [ext, type] : TYPES)
        if (ends_with(lower, ext)) return std::string(type);
    return "application/octet-stream";
}

// Adds the hashes to the end of the first script-src directive, or appends a new directive if
// there is none. `script-src 'self'; img-src *` becomes `script-src 'self' HASH; img-src *`.
// Without hashes the policy comes back unchanged.
std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& hashes) {
    std::string out(policy);
    if (hashes.empty()) return out;
    std::string extra;
    for (const auto& h : hashes) extra += " " + h;
    // Find the script-src directive: at the start or after a ';'.
    std::size_t pos = 0;
    for (;;) {
        while (pos < out.size() && (out[pos] == ' ' || out[pos] == ';')) ++pos;
        if (pos >= out.size()) break;
        std::size_t end = out.find(';', pos);
        if (end == std::string::npos) end = out.size();
        std::string_view directive(out.data() + pos, end - pos);
        // The length or the space after the name keeps longer names such as script-src-elem from
        // matching.
        if (directive.starts_with("script-src") && (directive.size() == 10 || directive[10] == ' ')) {
            std::size_t insert_at = end;
            while (insert_at > pos && out[insert_at - 1] == ' ') --insert_at;
            out.insert(insert_at, extra);
            return out;
        }
        pos = end;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == ';')) out.pop_back();
    if (!out.empty()) out += "; ";
    out += "script-src" + extra;
    return out;
}

// For `/about` the order is `/about`, `/about.html`, `/about/index.html`, `/index.html`. The last
// one means an unknown path still gets the start page; nullopt is left for a context without
// assets or without that page.
std::optional<ServedAsset> serve_asset(const AppContext& context, std::string_view path) {
    if (!context.assets) return std::nullopt;
    std::string key(path.empty() ? "/" : path);
    if (key.front() != '/') key.insert(key.begin(), '/');
    if (key == "/") key = "/index.html";
    const std::array<std::string, 4> candidates{
        key, key + ".html", (key.back() == '/' ? key.substr(0, key.size() - 1) : key) + "/index.html", "/index.html"};
    for (const auto& candidate : candidates) {
        auto body = context.assets->get(candidate);
        if (!body) continue;
        // The type comes from the candidate that was found, not from the requested path, so
        // `/about` served from `/about.html` is still HTML and gets its policy.
        ServedAsset served{candidate, content_type_for(candidate), std::move(*body), std::nullopt};
        if (served.content_type == "text/html")
            served.security_policy =
                policy_with_script_hashes(context.security_policy, context.assets->script_hashes(candidate));
        return served;
    }
    return std::nullopt;
}

bool opener_allows(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"') return false;
    const std::string head = strings::ascii_lower(url.substr(0, std::min(url.size(), colon + 3)));
    for (auto prefix : EXTERNAL_URL_PREFIXES) {
        if (std::string_view(head).starts_with(prefix) && url.size() > prefix.size()) return true;
    }
    return false;
}

// The origin must be followed by nothing, `/`, `?` or `#`. A plain prefix test would also accept a
// longer host name that begins with the same letters.
bool is_app_origin_url(std::string_view url) {
    if (!url.starts_with(APP_ORIGIN)) return false;
    if (url.size() == APP_ORIGIN.size()) return true;
    const char next = url[APP_ORIGIN.size()];
    return next == '/' || next == '?' || next == '#';
}

// Text containing `://` is returned as it is; `settings` and `/settings` both become the origin
// followed by `/settings`.
std::string app_url(std::string_view url) {
    if (url.find("://") != std::string_view::npos) return std::string(url);
    return std::string(APP_ORIGIN) + (url.starts_with('/') ? "" : "/") + std::string(url);
}

}  // namespace zoravin::shell
