// The update check: the version endpoint's answer, the download-address allow-list, versions.
#include <algorithm>
#include <charconv>
#include <set>

#include "updater/request.h"
#include "updater/texts.h"
#include "updater/updater.h"

namespace zoravin::updater {

namespace {

constexpr std::string_view WHITESPACE = " \t\r\n\f\v";

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(WHITESPACE);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(WHITESPACE);
    return text.substr(first, last - first + 1);
}

std::string_view strip_leading_v(std::string_view text) {
    while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    return text;
}

// Decimal digits with an optional leading "+", within the type's range.
template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Fills one field from a JSON value of the right type; anything else fails the whole record.
bool read_field(const Json& value, bool& out) {
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
}
bool read_field(const Json& value, std::string& out) {
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}
bool read_field(const Json& value, std::uint64_t& out) {
    if (!value.is_number_unsigned()) return false;
    out = value.get<std::uint64_t>();
    return true;
}

}  // namespace

Json to_json(const LauncherUpdateCheck& c) {
    return Json{{"currentVersion", c.current_version},
                {"updateAvailable", c.update_available},
                {"latestVersion", c.latest_version},
                {"downloadUrl", c.download_url},
                {"sha256", c.sha256},
                {"size", c.size},
                {"notes", c.notes}};
}

Result<UpdateEndpoint> parse_update_url(std::string_view text, std::string_view update_host) {
    text = trim(text);
    const std::string https_prefix = "https://" + std::string(update_host) + "/";
    if (!update_host.empty() && text.starts_with(https_prefix))
        return UpdateEndpoint{std::string(update_host), 443, true, "/" + std::string(text.substr(https_prefix.size()))};

    constexpr std::string_view LOOPBACK_PREFIX = "http://127.0.0.1:";
    if (text.starts_with(LOOPBACK_PREFIX)) {
        const std::string_view rest = text.substr(LOOPBACK_PREFIX.size());
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) return make_error(std::string(texts::TEST_URL_FORM));
        const auto port = parse_unsigned<std::uint16_t>(rest.substr(0, slash));
        if (!port) return make_error(std::string(texts::TEST_URL_PORT));
        return UpdateEndpoint{"127.0.0.1", *port, false, "/" + std::string(rest.substr(slash + 1))};
    }
    return make_error(std::string(texts::FOREIGN_HOST) + std::string(update_host));
}

std::optional<VersionTriple> parse_version(std::string_view text) {
    text = strip_leading_v(trim(text));
    text = trim(text.substr(0, text.find_first_of("-+")));
    std::uint32_t parts[3] = {0, 0, 0};
    std::size_t index = 0;
    for (std::size_t start = 0;; ++index) {
        if (index == 3) return std::nullopt;  // a fourth part
        const auto dot = text.find('.', start);
        auto number =
            parse_unsigned<std::uint32_t>(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (!number) return std::nullopt;
        parts[index] = *number;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return VersionTriple{parts[0], parts[1], parts[2]};
}

bool is_newer_version(std::string_view current, std::string_view latest) {
    const auto a = parse_version(current);
    const auto b = parse_version(latest);
    return a && b && *b > *a;
}

Result<RemoteVersionManifest> parse_remote_version_manifest(std::string_view body) {
    // The reader refuses a key given twice, which a plain parse would silently resolve.
    std::vector<std::set<std::string>> seen;
    bool duplicate = false;
    auto parsed = Json::parse(
        body,
        [&](int depth, Json::parse_event_t event, Json& value) {
            if (event == Json::parse_event_t::object_start) seen.emplace_back();
            if (event == Json::parse_event_t::object_end) seen.pop_back();
            if (event == Json::parse_event_t::key && depth == 1 && !seen.empty() &&
                !seen.back().insert(value.get<std::string>()).second)
                duplicate = true;
            return true;
        },
        /*allow_exceptions=*/false);
    const auto invalid = [] { return make_error(std::string(texts::MANIFEST_INVALID)); };
    if (parsed.is_discarded() || duplicate) return invalid();

    RemoteVersionManifest m;
    if (parsed.is_object()) {
        const auto field = [&](const char* key, auto& out) {
            auto it = parsed.find(key);
            return it == parsed.end() || read_field(*it, out);
        };
        if (!field("available", m.available) || !field("version", m.version) || !field("sha256", m.sha256) ||
            !field("size", m.size) || !field("url", m.url) || !field("notes", m.notes))
            return invalid();
        return m;
    }
    if (parsed.is_array()) {
        if (parsed.size() > 6) return invalid();
        const auto at = [&](std::size_t i, auto& out) { return i >= parsed.size() || read_field(parsed[i], out); };
        if (!at(0, m.available) || !at(1, m.version) || !at(2, m.sha256) || !at(3, m.size) || !at(4, m.url) ||
            !at(5, m.notes))
            return invalid();
        return m;
    }
    return invalid();
}

Result<LauncherUpdateCheck> check_for_update(os::Os& os, const UpdaterSettings& settings) {
    const std::string address = "https://" + settings.update_host + std::string(VERSION_PATH);
    auto endpoint = parse_update_url(address, settings.update_host);
    if (!endpoint) return make_error(endpoint.error());

    std::string body;
    body.reserve(1024);
    auto response = run_update_request(os, *endpoint, settings.check_timeouts, settings.ca_file, nullptr,
                                       [&](std::span<const std::uint8_t> chunk) -> std::optional<std::string> {
                                           if (body.size() + chunk.size() > MAX_VERSION_BODY)
                                               return std::string(texts::MANIFEST_TOO_LARGE);
                                           body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
                                           return std::nullopt;
                                       });
    if (!response) return make_error(response.error());

    auto manifest = parse_remote_version_manifest(body);
    if (!manifest) return make_error(manifest.error());

    LauncherUpdateCheck check;
    check.current_version = settings.current_version;
    check.latest_version = settings.current_version;
    const std::string latest(strip_leading_v(trim(manifest->version)));
    if (!manifest->available || manifest->url.empty() || manifest->sha256.size() != 64) return check;

    if (auto url = parse_update_url(manifest->url, settings.update_host); !url) return make_error(url.error());
    check.update_available = is_newer_version(settings.current_version, latest);
    check.latest_version = latest;
    check.download_url = manifest->url;
    check.sha256 = manifest->sha256;
    std::transform(check.sha256.begin(), check.sha256.end(), check.sha256.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    check.size = manifest->size;
    check.notes = manifest->notes;
    return check;
}

void OfferMemory::remember(const LauncherUpdateCheck& check) {
    std::lock_guard guard(mutex_);
    // Only the update the server offers now may be installed; a check without one withdraws it.
    if (check.update_available) offer_ = check;
    else offer_.reset();
}

bool OfferMemory::matches(std::string_view url, std::string_view sha256_lower, std::uint64_t size) const {
    std::lock_guard guard(mutex_);
    return offer_ && offer_->download_url == url && offer_->sha256 == sha256_lower && offer_->size == size;
}

}  // namespace zoravin::updater
