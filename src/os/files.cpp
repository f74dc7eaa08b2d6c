#include "os/files.h"

#include <initializer_list>

#include "os/utf.h"

namespace zoravin::os {

bool is_valid_path(std::string_view path) {
    return path.find('\0') == std::string_view::npos && utf::is_valid_utf8(path);
}

Error invalid_path_error(std::string_view path) {
    const char* const why = path.find('\0') != std::string_view::npos ? "holds a NUL character" : "is not valid UTF-8";
    std::string shown;
    for (std::size_t nul; (nul = path.find('\0')) != std::string_view::npos; path.remove_prefix(nul + 1))
        shown += utf::to_valid_utf8(path.substr(0, nul)) + "\\0";
    shown += utf::to_valid_utf8(path);
    return make_error("refused path \"" + shown + "\": it " + why);
}

Error not_regular_file_error(std::string_view path) {
    return make_error("refused '" + std::string(path) + "': it is not a regular file");
}

namespace {

// The platform's answer when every path is valid, else the refusal of the first invalid one.
template <class Call>
auto checked(std::initializer_list<std::string_view> paths, Call call) -> decltype(call()) {
    for (const auto path : paths)
        if (!is_valid_path(path)) return invalid_path_error(path);
    return call();
}

}  // namespace

Result<std::string> Files::read_file(const std::string& path, std::uint64_t max_bytes) {
    return checked({path}, [&] { return do_read_file(path, max_bytes); });
}

Status Files::write_file(const std::string& path, std::string_view data) {
    return checked({path}, [&] { return do_write_file(path, data); });
}

Status Files::replace_file(const std::string& from, const std::string& to) {
    return checked({from, to}, [&] { return do_replace_file(from, to); });
}

Status Files::rename_file(const std::string& from, const std::string& to) {
    return checked({from, to}, [&] { return do_rename_file(from, to); });
}

Result<std::unique_ptr<FileWriter>> Files::create_file_writer(const std::string& path) {
    return checked({path}, [&] { return do_create_file_writer(path); });
}

Status Files::remove_file(const std::string& path) {
    return checked({path}, [&] { return do_remove_file(path); });
}

Status Files::create_directories(const std::string& path) {
    return checked({path}, [&] { return do_create_directories(path); });
}

Result<std::vector<DirEntry>> Files::list_directory(const std::string& path) {
    return checked({path}, [&] { return do_list_directory(path); });
}

bool Files::file_exists(const std::string& path) { return is_valid_path(path) && do_file_exists(path); }

bool Files::directory_exists(const std::string& path) { return is_valid_path(path) && do_directory_exists(path); }

Result<std::uint64_t> Files::file_size(const std::string& path) {
    return checked({path}, [&] { return do_file_size(path); });
}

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
