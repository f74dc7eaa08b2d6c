// The application context the launcher carries inside itself: identity, the window "main", the
// security policy, the permission set of its two windows and the embedded assets.
#pragma once

#include <string_view>

#include "os/result.h"
#include "shell/context.h"

namespace zoravin::app_context {

inline constexpr std::string_view PRODUCT_NAME = "ZORAVIN Launcher";
inline constexpr std::string_view IDENTIFIER = "com.zoravin.launcher.preview";
inline constexpr std::string_view PACKAGE_NAME = "zoravin-launcher";

// Builds the context from the static build data; an error only when that data is broken (a
// version that is no semantic version, an invalid window label).
Result<shell::AppContext> build_context();

// The same from given parts, for tests.
Result<shell::AppContext> build_context(std::string_view version, const shell::AssetSource& assets,
                                        std::string_view security_policy);

// The assets embedded at build time.
const shell::AssetSource& embedded_assets();

bool is_semantic_version(std::string_view text);
bool is_valid_window_label(std::string_view label);

}  // namespace zoravin::app_context
