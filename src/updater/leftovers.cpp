// Start-up clean-up of what an earlier update left beside the executable.
#include <algorithm>

#include "os/strings.h"
#include "updater/updater.h"

namespace zoravin::updater {

namespace {

constexpr std::string_view CLEANUP_FLAG = "--cleanup-old";

bool windows_paths(const os::Os& os) { return os.path_separator() == '\\'; }

bool is_separator(const os::Os& os, char c) { return c == '/' || (windows_paths(os) && c == '\\'); }

// The path's components, as the platform compares them (Windows folds letter case).
std::vector<std::string> components(const os::Os& os, std::string_view path) {
    std::vector<std::string> out;
    std::string part;
    for (char c : path) {
        if (is_separator(os, c)) {
            if (!part.empty()) out.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) out.push_back(std::move(part));
    if (windows_paths(os))
        for (auto& p : out) p = strings::ascii_lower(p);
    return out;
}

bool same_path(const os::Os& os, std::string_view a, std::string_view b) {
    return components(os, a) == components(os, b) &&
           (a.empty() || b.empty() || is_separator(os, a.front()) == is_separator(os, b.front()));
}

struct Split {
    std::string parent;
    std::string name;
};

Split split(const os::Os& os, const std::string& path) {
    std::size_t pos = std::string::npos;
    for (std::size_t i = path.size(); i-- > 0;)
        if (is_separator(os, path[i])) {
            pos = i;
            break;
        }
    if (pos == std::string::npos) return {"", path};
    return {path.substr(0, pos), path.substr(pos + 1)};
}

// "{exe name}.old" or "{exe name}.{anything}.old", letter case aside.
bool is_leftover_name(std::string_view name, std::string_view exe_name) {
    const std::string lower = strings::ascii_lower(name);
    const std::string prefix = strings::ascii_lower(exe_name) + ".";
    return !exe_name.empty() && lower.size() >= 4 && lower.starts_with(prefix) && lower.ends_with(".old") &&
           lower.size() >= prefix.size() + 3;
}

void add_unique(const os::Os& os, LeftoverCleanupJob& job, const std::string& path) {
    const bool listed =
        std::any_of(job.paths.begin(), job.paths.end(), [&](const std::string& p) { return same_path(os, p, path); });
    if (!listed) job.paths.push_back(path);
}

}  // namespace

LeftoverCleanupJob collect_update_leftovers(os::Os& os, std::span<const std::string> args,
                                            const std::optional<std::string>& executable) {
    LeftoverCleanupJob job;
    const Split exe = executable ? split(os, *executable) : Split{};
    bool relaunched = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != CLEANUP_FLAG) continue;
        relaunched = true;
        if (i + 1 >= args.size()) break;
        // The argument comes from a command line: only a leftover of this very executable, in its
        // own folder, may be deleted on its word.
        const std::string& named = args[++i];
        const Split candidate = split(os, named);
        if (executable && !exe.parent.empty() && same_path(os, candidate.parent, exe.parent) &&
            is_leftover_name(candidate.name, exe.name))
            add_unique(os, job, named);
    }
    if (relaunched && executable) job.notify_path = *executable;
    if (!executable) return job;

    add_unique(os, job, *executable + ".old");
    (void)os.remove_file(*executable + ".new");

    if (exe.parent.empty() || exe.name.empty()) return job;
    auto entries = os.list_directory(exe.parent);
    if (!entries) return job;
    for (const auto& entry : *entries)
        if (!entry.is_directory && is_leftover_name(entry.name, exe.name))
            add_unique(os, job, os::join_path(os, exe.parent, entry.name));
    return job;
}

std::optional<std::string> repair_missing_executable(os::Os& os, const std::string& running) {
    std::string base = running;
    const std::string lower = strings::ascii_lower(split(os, running).name);
    if (lower.ends_with(".new") || lower.ends_with(".old")) {
        base.resize(base.size() - 4);
        // "{exe}.{process id}.old", the name an old file takes when "{exe}.old" is stuck.
        const std::size_t dot = base.find_last_of('.');
        const bool numbered = lower.ends_with(".old") && dot != std::string::npos && dot + 1 < base.size() &&
                              std::all_of(base.begin() + static_cast<std::ptrdiff_t>(dot) + 1, base.end(),
                                          [](char c) { return c >= '0' && c <= '9'; });
        if (numbered && dot > 0 && !is_separator(os, base[dot - 1])) base.resize(dot);
    }
    if (base.empty() || os.file_exists(base)) return std::nullopt;
    const std::string fresh = base + ".new";
    std::string old = base + ".old";
    if (!os.file_exists(old) && lower.ends_with(".old")) old = running;
    if (!os.file_exists(old)) return std::nullopt;
    // Both halves of the swap exist: it stopped between its two renames, after every check of
    // the new file had passed.
    if (os.file_exists(fresh) && os.rename_file(fresh, base)) return base;
    if (os.rename_file(old, base)) return base;
    return std::nullopt;
}

void delete_leftover_files(os::Os& os, LeftoverCleanupJob job) {
    for (int pass = 1; pass <= CLEANUP_MAX_PASSES; ++pass) {
        std::erase_if(job.paths, [&](const std::string& path) {
            return !os.file_exists(path) || static_cast<bool>(os.remove_file(path));
        });
        if (job.paths.empty()) break;
        os.sleep_ms(pass <= 5 ? 120 : 200);
    }
    if (job.notify_path) os.notify_file_changed(*job.notify_path);
}

}  // namespace zoravin::updater
