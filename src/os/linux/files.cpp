// Files on Linux: POSIX calls, with fsync before an atomic rename.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "os/linux/linux_os.h"

namespace zoravin::os {

namespace {

class LinuxFileWriter final : public FileWriter {
public:
    LinuxFileWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~LinuxFileWriter() override {
        if (fd_ >= 0) ::close(fd_);
    }
    Status write(std::span<const std::uint8_t> bytes) override {
        if (fd_ < 0) return make_error("the file is closed");
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return sys_error("cannot write", path_, errno);
            done += static_cast<std::size_t>(n);
        }
        return {};
    }
    Status flush_to_disk() override {
        if (fd_ < 0) return make_error("the file is closed");
        if (fsync(fd_) != 0) return sys_error("cannot flush", path_, errno);
        return {};
    }
    Status close() override {
        if (fd_ < 0) return {};
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return sys_error("cannot close", path_, errno);
        return {};
    }

private:
    int fd_;
    std::string path_;
};

Status write_all(int fd, std::string_view data, const std::string& path) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return sys_error("cannot write", path, errno);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::string> LinuxOs::do_read_file(const std::string& path, std::uint64_t max_bytes) {
    // Without blocking: opening a FIFO or a device could wait for another program for ever. The
    // flag means nothing for the regular files that are read afterwards.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return sys_error("cannot open", path, errno);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return sys_error("cannot read", path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return not_regular_file_error(path);
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        return make_error("'" + path + "' is larger than " + std::to_string(max_bytes) + " bytes");
    }
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return sys_error("cannot read", path, err);
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
            ::close(fd);
            return make_error("'" + path + "' is larger than " + std::to_string(max_bytes) + " bytes");
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

Status LinuxOs::do_write_file(const std::string& path, std::string_view data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return sys_error("cannot create", path, errno);
    auto written = write_all(fd, data, path);
    if (::close(fd) != 0 && written) return sys_error("cannot close", path, errno);
    return written;
}

Status LinuxOs::do_replace_file(const std::string& from, const std::string& to) {
    // The new content reaches the disk before the name points at it.
    if (const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return sys_error("cannot replace", to, errno);
    return {};
}

Status LinuxOs::do_rename_file(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return sys_error("cannot rename", from, errno);
    // File systems without the no-replace flag: a hard link also refuses an existing target.
    if (::link(from.c_str(), to.c_str()) != 0) return sys_error("cannot rename", from, errno);
    if (::unlink(from.c_str()) != 0) {
        const int err = errno;
        ::unlink(to.c_str());
        return sys_error("cannot rename", from, err);
    }
    return {};
}

Result<std::unique_ptr<FileWriter>> LinuxOs::do_create_file_writer(const std::string& path) {
    // Its one user writes a downloaded executable, which must be runnable.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) return sys_error("cannot create", path, errno);
    return std::unique_ptr<FileWriter>(std::make_unique<LinuxFileWriter>(fd, path));
}

Status LinuxOs::do_remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return sys_error("cannot remove", path, errno);
    return {};
}

Status LinuxOs::do_create_directories(const std::string& path) {
    if (path.empty()) return make_error("no folder given");
    std::size_t pos = 0;
    for (;;) {
        pos = path.find('/', pos + 1);
        const std::string part = path.substr(0, pos);
        if (!part.empty() && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return sys_error("cannot create the folder", part, errno);
        if (pos == std::string::npos) break;
    }
    if (!is_directory(path)) return sys_error("cannot create the folder", path, ENOTDIR);
    return {};
}

Result<std::vector<DirEntry>> LinuxOs::do_list_directory(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return sys_error("cannot list", path, errno);
    std::vector<DirEntry> out;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st {};
            folder = fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        out.push_back({name, folder});
    }
    closedir(dir);
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
}

bool LinuxOs::do_file_exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool LinuxOs::do_directory_exists(const std::string& path) { return is_directory(path); }

Result<std::uint64_t> LinuxOs::do_file_size(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return sys_error("cannot read the size of", path, errno);
    if (S_ISDIR(st.st_mode)) return sys_error("cannot read the size of", path, EISDIR);
    return static_cast<std::uint64_t>(st.st_size);
}

char LinuxOs::path_separator() const { return '/'; }

}  // namespace zoravin::os
