// The OS seam's files and folders.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.h"

namespace zoravin::os {

struct DirEntry {
    std::string name;  // file name only
    bool is_directory = false;
};

// A file being written piece by piece (the update download).
class FileWriter {
public:
    virtual ~FileWriter() = default;
    virtual Status write(std::span<const std::uint8_t> bytes) = 0;
    // Flush to the disk itself (FlushFileBuffers / fsync).
    virtual Status flush_to_disk() = 0;
    virtual Status close() = 0;
};

// Whether a path may be handed to the platform: well-formed UTF-8 without NUL. Anything else
// is refused before any platform call, on every platform alike: a NUL would cut the path short
// of what the caller named, and the platforms would read ill-formed bytes differently.
bool is_valid_path(std::string_view path);

// The error for a path is_valid_path refuses (the path shown with U+FFFD and "\0" in place of
// what it cannot show).
Error invalid_path_error(std::string_view path);

// What reading anything but a regular file answers (a folder, a FIFO, a device, a pipe): such a
// file is refused before a byte is read, on every platform alike, so a path that names one
// (planted in Steam's library list, say) can never block the caller.
Error not_regular_file_error(std::string_view path);

// Every call checks its paths first; the platform implements the do_ functions, which see only
// valid paths.
class Files {
public:
    virtual ~Files() = default;
    // Reads a regular file whole; anything else is refused (not_regular_file_error).
    Result<std::string> read_file(const std::string& path, std::uint64_t max_bytes);
    Status write_file(const std::string& path, std::string_view data);
    // Moves `from` over `to`, replacing it atomically when it exists.
    Status replace_file(const std::string& from, const std::string& to);
    // Renames `from` to `to`; fails when `to` exists.
    Status rename_file(const std::string& from, const std::string& to);
    Result<std::unique_ptr<FileWriter>> create_file_writer(const std::string& path);
    Status remove_file(const std::string& path);
    Status create_directories(const std::string& path);
    Result<std::vector<DirEntry>> list_directory(const std::string& path);
    bool file_exists(const std::string& path);
    bool directory_exists(const std::string& path);
    Result<std::uint64_t> file_size(const std::string& path);
    // The platform's path separator ('\\' on Windows, '/' elsewhere).
    virtual char path_separator() const = 0;

protected:
    virtual Result<std::string> do_read_file(const std::string& path, std::uint64_t max_bytes) = 0;
    virtual Status do_write_file(const std::string& path, std::string_view data) = 0;
    virtual Status do_replace_file(const std::string& from, const std::string& to) = 0;
    virtual Status do_rename_file(const std::string& from, const std::string& to) = 0;
    virtual Result<std::unique_ptr<FileWriter>> do_create_file_writer(const std::string& path) = 0;
    virtual Status do_remove_file(const std::string& path) = 0;
    virtual Status do_create_directories(const std::string& path) = 0;
    virtual Result<std::vector<DirEntry>> do_list_directory(const std::string& path) = 0;
    virtual bool do_file_exists(const std::string& path) = 0;
    virtual bool do_directory_exists(const std::string& path) = 0;
    virtual Result<std::uint64_t> do_file_size(const std::string& path) = 0;
};

// Joins path pieces with the OS's separator (no separator is doubled).
std::string join_path(const Files& files, std::string_view base, std::string_view leaf);

}  // namespace zoravin::os
