// Small text helpers shared by the OS implementations and feature code.
#pragma once

#include <string>
#include <string_view>

namespace zoravin::text {

// Folds A-Z only: file names, registry keys and URI schemes compare the same in every locale.
inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The last component of a path, cut at either separator (process lists may use either).
inline std::string file_name_of(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace zoravin::text
