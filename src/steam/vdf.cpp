#include "steam/vdf.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <utility>

#include "os/strings.h"

namespace zoravin::vdf {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Section nesting beyond this is kept only as a count: no real Steam file comes near it, and a
// hostile file of a million "{" lines must not cost a million stored names.
constexpr std::size_t MAX_STORED_DEPTH = 64;

// Walks a KeyValues text line by line and reports each key/value line with the open sections.
class SectionWalker {
public:
    using OnValue = std::function<void(const std::vector<std::string>& sections, bool too_deep, const std::string& key,
                                       std::string_view value)>;

    void walk(std::string_view text, const OnValue& on_value) {
        while (!text.empty()) {
            const auto end = text.find('\n');
            const std::string_view raw = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
            line(trim(raw), on_value);
        }
    }

private:
    void push(std::string name) {
        if (sections_.size() < MAX_STORED_DEPTH && overflow_ == 0) {
            sections_.push_back(std::move(name));
        } else {
            ++overflow_;
        }
    }
    void pop() {
        if (overflow_ > 0) {
            --overflow_;
        } else if (!sections_.empty()) {
            sections_.pop_back();
        }
    }

    void line(std::string_view text, const OnValue& on_value) {
        if (text.empty()) return;
        if (text == "}") {
            pop();
            pending_.clear();
            return;
        }
        if (text == "{") {
            push(std::exchange(pending_, std::string{}));
            return;
        }
        if (text.starts_with("//")) return;
        const auto tokens = lex_vdf_tokens(text);
        if (tokens.empty()) return;
        if (tokens.size() == 1) {
            if (text.back() == '{') {
                push(strings::ascii_lower(tokens[0]));
                pending_.clear();
            } else {
                pending_ = strings::ascii_lower(tokens[0]);
            }
            return;
        }
        pending_.clear();
        on_value(sections_, overflow_ > 0, strings::ascii_lower(tokens[0]), trim(tokens[1]));
    }

    std::vector<std::string> sections_;
    std::size_t overflow_ = 0;
    std::string pending_;
};

}  // namespace

std::vector<std::string> lex_vdf_tokens(std::string_view line) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        if (line[i] != '"') {
            ++i;
            continue;
        }
        ++i;  // the opening quote
        std::string token;
        while (i < n && line[i] != '"') {
            if (line[i] == '\\' && i + 1 < n) {
                const char next = line[i + 1];
                if (next == '"' || next == '\\' || next == 'n' || next == 't') {
                    token.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : next);
                    i += 2;
                    continue;
                }
            }
            token.push_back(line[i]);
            ++i;
        }
        if (i < n) ++i;  // the closing quote
        tokens.push_back(std::move(token));
    }
    return tokens;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string> parse_library_folders(std::string_view text) {
    std::vector<std::string> folders;
    SectionWalker{}.walk(text, [&](const std::vector<std::string>& sections, bool too_deep, const std::string& key,
                                   std::string_view value) {
        if (too_deep || value.empty()) return;
        const bool old_layout = sections.size() == 1 && all_digits(key);
        const bool library_block = sections.size() == 2 && all_digits(sections[1]) && key == "path";
        if (old_layout || library_block) folders.emplace_back(value);
    });
    return folders;
}

AppManifestInfo parse_app_manifest(std::string_view text) {
    AppManifestInfo info;
    SectionWalker{}.walk(text, [&](const std::vector<std::string>& sections, bool too_deep, const std::string& key,
                                   std::string_view value) {
        if (too_deep || sections.empty()) return;
        const std::string& top = sections.back();
        if (top == "appstate") {
            if (key == "buildid") {
                info.buildid = value;
            } else if (key == "installdir") {
                info.installdir = value;
            } else if (key == "targetbuildid") {
                info.targetbuildid = value;
            } else if (key == "stateflags") {
                std::uint32_t flags = 0;
                const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), flags);
                info.stateflags = (ec == std::errc{} && end == value.data() + value.size()) ? flags : 0;
            }
        } else if (top == "userconfig" && key == "betakey") {
            info.user_beta_key = value;
        } else if (top == "mountedconfig" && key == "betakey") {
            info.mounted_beta_key = value;
        }
    });
    return info;
}

}  // namespace zoravin::vdf
