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

class Files {
public:
    virtual ~Files() = default;
    virtual Result<std::string> read_file(const std::string& path, std::uint64_t max_bytes) = 0;
    virtual Status write_file(const std::string& path, std::string_view data) = 0;
    // Moves `from` over `to`, replacing it atomically when it exists.
    virtual Status replace_file(const std::string& from, const std::string& to) = 0;
    // Renames `from` to `to`; fails when `to` exists.
    virtual Status rename_file(const std::string& from, const std::string& to) = 0;
    virtual Result<std::unique_ptr<FileWriter>> create_file_writer(const std::string& path) = 0;
    virtual Status remove_file(const std::string& path) = 0;
    virtual Status create_directories(const std::string& path) = 0;
    virtual Result<std::vector<DirEntry>> list_directory(const std::string& path) = 0;
    virtual bool file_exists(const std::string& path) = 0;
    virtual bool directory_exists(const std::string& path) = 0;
    virtual Result<std::uint64_t> file_size(const std::string& path) = 0;
    // The platform's path separator ('\\' on Windows, '/' elsewhere).
    virtual char path_separator() const = 0;
};

// Joins path pieces with the OS's separator (no separator is doubled).
std::string join_path(const Files& files, std::string_view base, std::string_view leaf);

}  // namespace zoravin::os
