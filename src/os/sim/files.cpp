// Files on the simulated OS: an in-memory tree with paths the tests make fail.
#include "os/sim/sim_os.h"

namespace zoravin::os {

class SimFileWriter final : public FileWriter {
public:
    SimFileWriter(SimOs& os, std::string path) : os_(os), path_(std::move(path)) {}
    Status write(std::span<const std::uint8_t> bytes) override {
        std::lock_guard guard(os_.mutex_);
        if (auto failed = os_.path_error(path_); !failed) return failed;
        os_.files_[path_].append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    }
    Status flush_to_disk() override { return {}; }
    Status close() override { return {}; }

private:
    SimOs& os_;
    std::string path_;
};

Status SimOs::path_error(const std::string& path) {
    auto it = failing_paths_.find(path);
    if (it != failing_paths_.end()) return make_error(it->second);
    return {};
}

std::string SimOs::parent_of(const std::string& path) const {
    const auto pos = path.find_last_of(separator_ == '\\' ? "\\/" : "/");
    if (pos == std::string::npos || pos == 0) return {};
    return path.substr(0, pos);
}

Result<std::string> SimOs::do_read_file(const std::string& path, std::uint64_t max_bytes) {
    std::lock_guard guard(mutex_);
    if (auto failed = path_error(path); !failed) return make_error(failed.error());
    auto it = files_.find(path);
    if (it == files_.end())
        return directories_.count(path) ? not_regular_file_error(path) : make_error("file not found");
    if (it->second.size() > max_bytes) return make_error("file too large");
    return it->second;
}

Status SimOs::do_write_file(const std::string& path, std::string_view data) {
    std::lock_guard guard(mutex_);
    if (auto failed = path_error(path); !failed) return failed;
    const std::string parent = parent_of(path);
    if (!parent.empty() && !directories_.count(parent)) return make_error("folder not found");
    files_[path] = std::string(data);
    return {};
}

Status SimOs::do_replace_file(const std::string& from, const std::string& to) {
    std::lock_guard guard(mutex_);
    if (auto failed = path_error(from); !failed) return failed;
    if (auto failed = path_error(to); !failed) return failed;
    auto it = files_.find(from);
    if (it == files_.end()) return make_error("file not found");
    files_[to] = std::move(it->second);
    files_.erase(from);
    return {};
}

Status SimOs::do_rename_file(const std::string& from, const std::string& to) {
    std::lock_guard guard(mutex_);
    if (auto failed = path_error(from); !failed) return failed;
    if (auto failed = path_error(to); !failed) return failed;
    auto it = files_.find(from);
    if (it == files_.end()) return make_error("file not found");
    if (files_.count(to)) return make_error("file exists");
    files_[to] = std::move(it->second);
    files_.erase(from);
    return {};
}

Result<std::unique_ptr<FileWriter>> SimOs::do_create_file_writer(const std::string& path) {
    std::lock_guard guard(mutex_);
    if (auto failed = path_error(path); !failed) return make_error(failed.error());
    const std::string parent = parent_of(path);
    if (!parent.empty() && !directories_.count(parent)) return make_error("folder not found");
    files_[path].clear();
    return std::unique_ptr<FileWriter>(std::make_unique<SimFileWriter>(*this, path));
}

Status SimOs::do_remove_file(const std::string& path) {
    std::lock_guard guard(mutex_);
    if (auto failed = path_error(path); !failed) return failed;
    if (!files_.erase(path)) return make_error("file not found");
    return {};
}

Status SimOs::do_create_directories(const std::string& path) {
    std::lock_guard guard(mutex_);
    if (auto failed = path_error(path); !failed) return failed;
    for (std::string dir = path; !dir.empty(); dir = parent_of(dir)) directories_.insert(dir);
    return {};
}

Result<std::vector<DirEntry>> SimOs::do_list_directory(const std::string& path) {
    std::lock_guard guard(mutex_);
    if (!directories_.count(path)) return make_error("folder not found");
    std::vector<DirEntry> out;
    for (const auto& [file, data] : files_)
        if (parent_of(file) == path) out.push_back({file.substr(path.size() + 1), false});
    for (const auto& dir : directories_)
        if (parent_of(dir) == path) out.push_back({dir.substr(path.size() + 1), true});
    return out;
}

bool SimOs::do_file_exists(const std::string& path) {
    std::lock_guard guard(mutex_);
    return files_.count(path) > 0;
}

bool SimOs::do_directory_exists(const std::string& path) {
    std::lock_guard guard(mutex_);
    return directories_.count(path) > 0;
}

Result<std::uint64_t> SimOs::do_file_size(const std::string& path) {
    std::lock_guard guard(mutex_);
    auto it = files_.find(path);
    if (it == files_.end()) return make_error("file not found");
    return static_cast<std::uint64_t>(it->second.size());
}

}  // namespace zoravin::os
