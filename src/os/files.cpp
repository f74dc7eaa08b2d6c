#include "os/files.h"

namespace zoravin::os {

std::string join_path(const Files& files, std::string_view base, std::string_view leaf) {
    const char sep = files.path_separator();
    std::string out(base);
    auto is_sep = [&](char c) { return c == sep || (sep == '\\' && c == '/'); };
    while (!out.empty() && is_sep(out.back())) out.pop_back();
    while (!leaf.empty() && is_sep(leaf.front())) leaf.remove_prefix(1);
    if (out.empty()) return std::string(leaf);
    out.push_back(sep);
    out.append(leaf);
    return out;
}

}  // namespace zoravin::os
