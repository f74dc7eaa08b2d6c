// Files on Win32: CreateFileW and MoveFileExW, flushed before an atomic replace.
#include "os/win32/win32_os.h"

#include <algorithm>

#include "os/win32/text.h"

namespace zoravin::os {

using win32::from_wide;
using win32::last_error;
using win32::wide_path;

namespace {

using win32::Handle;

Status write_all(HANDLE file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return last_error("write failed");
        if (written == 0) return make_error("write failed: nothing was written");
        bytes = bytes.subspan(written);
    }
    return {};
}

class Win32FileWriter final : public FileWriter {
public:
    explicit Win32FileWriter(HANDLE file) : file_(file) {}
    Status write(std::span<const std::uint8_t> bytes) override {
        if (!file_.valid()) return make_error("file is closed");
        return write_all(file_.get(), bytes);
    }
    Status flush_to_disk() override {
        if (!file_.valid()) return make_error("file is closed");
        if (!FlushFileBuffers(file_.get())) return last_error("flush failed");
        return {};
    }
    Status close() override {
        if (!file_.valid()) return {};
        if (!file_.reset()) return last_error("close failed");
        return {};
    }

private:
    Handle file_;
};

DWORD attributes_of(const std::string& path) {
    auto wide = wide_path(path);
    if (!wide) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(wide->c_str());
}

Status move_file(const std::string& from, const std::string& to, DWORD flags) {
    auto wide_from = wide_path(from);
    if (!wide_from) return make_error(wide_from.error());
    auto wide_to = wide_path(to);
    if (!wide_to) return make_error(wide_to.error());
    if (!MoveFileExW(wide_from->c_str(), wide_to->c_str(), flags))
        return last_error("cannot move " + from + " to " + to);
    return {};
}

Status make_directories(const std::wstring& dir, const std::string& original) {
    if (dir.empty()) return {};
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
        return make_error("not a folder: " + from_wide(dir));
    }
    const auto cut = dir.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 0) {
        std::wstring parent = dir.substr(0, cut);
        while (parent.size() > 1 && (parent.back() == L'\\' || parent.back() == L'/')) parent.pop_back();
        // A drive ("C:") or a share root is never created, only the folders below it.
        const bool is_root = (parent.size() == 2 && parent[1] == L':') || parent == L"\\" || parent == L"\\\\";
        if (!is_root) {
            if (auto made = make_directories(parent, original); !made) return made;
        }
    }
    if (!CreateDirectoryW(dir.c_str(), nullptr)) {
        const DWORD code = GetLastError();
        const DWORD now = GetFileAttributesW(dir.c_str());
        if (code == ERROR_ALREADY_EXISTS && now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY))
            return {};  // made by someone else meanwhile
        SetLastError(code);
        return last_error("cannot create folder " + original);
    }
    return {};
}

}  // namespace

Result<std::string> Win32Os::do_read_file(const std::string& path, std::uint64_t max_bytes) {
    auto wide = wide_path(path);
    if (!wide) return make_error(wide.error());
    Handle file(CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD code = GetLastError();
        if (do_directory_exists(path)) return not_regular_file_error(path);
        SetLastError(code);
        return last_error("cannot open " + path);
    }
    // A pipe, console or device could keep the read waiting for another program for ever.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return not_regular_file_error(path);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return last_error("cannot size " + path);
    if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) return make_error("file too large: " + path);
    std::string out;
    out.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof(buffer), &got, nullptr)) return last_error("cannot read " + path);
        if (got == 0) break;
        out.append(buffer, got);
        if (out.size() > max_bytes) return make_error("file too large: " + path);  // it grew meanwhile
    }
    return out;
}

Status Win32Os::do_write_file(const std::string& path, std::string_view data) {
    auto wide = wide_path(path);
    if (!wide) return make_error(wide.error());
    Handle file(CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_error("cannot create " + path);
    if (auto written = write_all(file.get(), {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
        !written)
        return make_error(written.error() + ": " + path);
    if (!file.reset()) return last_error("cannot close " + path);
    return {};
}

Status Win32Os::do_replace_file(const std::string& from, const std::string& to) {
    // The new content reaches the disk before the name points at it: after a power loss the
    // path holds the old or the new file, never an empty one.
    auto wide = wide_path(from);
    if (!wide) return make_error(wide.error());
    Handle file(CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_error("cannot open " + from);
    if (!FlushFileBuffers(file.get())) return last_error("cannot flush " + from);
    if (!file.reset()) return last_error("cannot close " + from);
    return move_file(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

Status Win32Os::do_rename_file(const std::string& from, const std::string& to) { return move_file(from, to, 0); }

Result<std::unique_ptr<FileWriter>> Win32Os::do_create_file_writer(const std::string& path) {
    auto wide = wide_path(path);
    if (!wide) return make_error(wide.error());
    HANDLE file = CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error("cannot create " + path);
    return std::unique_ptr<FileWriter>(std::make_unique<Win32FileWriter>(file));
}

Status Win32Os::do_remove_file(const std::string& path) {
    auto wide = wide_path(path);
    if (!wide) return make_error(wide.error());
    if (!DeleteFileW(wide->c_str())) return last_error("cannot delete " + path);
    return {};
}

Status Win32Os::do_create_directories(const std::string& path) {
    auto wide = wide_path(path);
    if (!wide) return make_error(wide.error());
    std::wstring dir = *wide;
    while (dir.size() > 1 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
    return make_directories(dir, path);
}

Result<std::vector<DirEntry>> Win32Os::do_list_directory(const std::string& path) {
    auto wide = wide_path(path);
    if (!wide) return make_error(wide.error());
    std::wstring pattern = *wide;
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern.push_back(L'\\');
    pattern.push_back(L'*');
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    std::vector<DirEntry> out;
    if (search == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND && directory_exists(path)) return out;
        return last_error("cannot list " + path);
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        out.push_back({from_wide(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(search, &found));
    const DWORD code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES) {
        SetLastError(code);
        return last_error("cannot list " + path);
    }
    return out;
}

bool Win32Os::do_file_exists(const std::string& path) {
    const DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32Os::do_directory_exists(const std::string& path) {
    const DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Result<std::uint64_t> Win32Os::do_file_size(const std::string& path) {
    auto wide = wide_path(path);
    if (!wide) return make_error(wide.error());
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data)) return last_error("cannot stat " + path);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return make_error("not a file: " + path);
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

char Win32Os::path_separator() const { return '\\'; }
}  // namespace zoravin::os
