#include "app_context/app_context.h"

#include <cctype>
#include <string>

#include "app_context/asset_table.h"
#include "build_settings.h"

namespace zoravin::app_context {

namespace {

// A numeric identifier: digits without a leading zero.
bool numeric_part(std::string_view p) {
    if (p.empty()) return false;
    for (char c : p)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return p.size() == 1 || p[0] != '0';
}

bool dotted_identifiers(std::string_view text, bool numeric_rules) {
    if (text.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        if (part.empty()) return false;
        bool all_digits = true;
        for (char c : part) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
            if (!std::isdigit(static_cast<unsigned char>(c))) all_digits = false;
        }
        if (numeric_rules && all_digits && !numeric_part(part)) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

bool is_semantic_version(std::string_view text) {
    std::string_view core = text, pre, build;
    if (auto plus = core.find('+'); plus != core.npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        if (!dotted_identifiers(build, false)) return false;
    }
    if (auto dash = core.find('-'); dash != core.npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        if (!dotted_identifiers(pre, true)) return false;
    }
    int parts = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = core.find('.', start);
        if (!numeric_part(core.substr(start, dot == core.npos ? core.npos : dot - start))) return false;
        ++parts;
        if (dot == core.npos) break;
        start = dot + 1;
    }
    return parts == 3;
}

bool is_valid_window_label(std::string_view label) {
    if (label.empty()) return false;
    for (char c : label)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '/' && c != ':' && c != '_') return false;
    return true;
}

Result<shell::AppContext> build_context(std::string_view version, const shell::AssetSource& assets,
                                        std::string_view security_policy) {
    if (!is_semantic_version(version))
        return make_error("the version \"" + std::string(version) + "\" is no semantic version");

    shell::AppContext context;
    context.identity = {
        std::string(PRODUCT_NAME),
        std::string(version),
        std::string(IDENTIFIER),
        std::string(PACKAGE_NAME),
        {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico", "icons/icon.png"}};

    auto& main = context.main_window;
    main.label = "main";
    main.title = std::string(PRODUCT_NAME);
    main.url = "index.html";
    main.width = 1440;
    main.height = 840;
    main.min_width = 940;
    main.min_height = 600;
    main.maximizable = false;
    main.decorations = false;
    main.background = shell::Color{14, 9, 25, 255};

    context.security_policy = std::string(security_policy);

    namespace p = shell::permission;
    shell::Capability local_pages;
    local_pages.windows = {"main", "ingame-overlay"};
    local_pages.permissions = {std::string(p::CORE_DEFAULT),   std::string(p::OPENER_DEFAULT),
                               std::string(p::CLOSE),          std::string(p::MINIMIZE),
                               std::string(p::START_DRAGGING), std::string(p::SET_SIZE),
                               std::string(p::SET_POSITION),   std::string(p::SET_IGNORE_CURSOR_EVENTS)};
    for (const auto& label : local_pages.windows)
        if (!is_valid_window_label(label)) return make_error("invalid window label \"" + label + "\"");
    context.capabilities.push_back(std::move(local_pages));
    context.assets = &assets;
    return context;
}

const shell::AssetSource& embedded_assets() {
    static const EmbeddedAssets assets(generated::TABLE);
    return assets;
}

Result<shell::AppContext> build_context() {
    return build_context(settings::LAUNCHER_VERSION, embedded_assets(), generated::SECURITY_POLICY);
}

}  // namespace zoravin::app_context
