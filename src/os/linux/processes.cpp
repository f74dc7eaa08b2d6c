// Processes on Linux: /proc for the list and executable names, flock on a private lock file for
// named mutexes, posix_spawn for programs, getrandom for random bytes.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "os/linux/linux_os.h"
#include "os/strings.h"

extern char** environ;

namespace zoravin::os {

namespace {

std::optional<std::string> read_link(const std::string& path) {
    std::string buf(4096, '\0');
    const ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

// The executable's file name; for programs run through Wine or Proton (whose executable is
// the loader) the Windows program named by argv[0]. Never the kernel's short `comm` name.
std::optional<std::string> process_exe_name(ProcessId pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string exe;
    if (auto target = read_link(dir + "/exe")) {
        static constexpr std::string_view kDeleted = " (deleted)";
        if (target->ends_with(kDeleted)) target->resize(target->size() - kDeleted.size());
        exe = target->substr(target->rfind('/') + 1);  // a Linux name may hold a backslash
    }
    static const char* const kLoaders[] = {"wine",           "wine64",           "wine-preloader",
                                           "wine64-preloader", "wine-preloader64", "wineloader"};
    const bool loader = std::any_of(std::begin(kLoaders), std::end(kLoaders), [&](const char* l) { return exe == l; });
    if (exe.empty() || loader) {
        // argv[0] is the first NUL-terminated piece of cmdline.
        const int fd = ::open((dir + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            ::close(fd);
            if (n > 0) {
                const std::string argv0(buf, strnlen(buf, static_cast<std::size_t>(n)));
                if (auto name = strings::file_name_of(argv0); !name.empty()) exe = name;
            }
        }
    }
    if (exe.empty()) return std::nullopt;  // kernel threads and processes we may not inspect
    return exe;
}

Result<std::string> lock_directory() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && is_directory(runtime))
        return std::string(runtime);
    const std::string dir = "/tmp/zoravin-" + std::to_string(getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return sys_error("cannot create", dir, errno);
    struct stat st {};
    // Someone else's folder (or a link planted in /tmp) must not hold our locks.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return make_error("'" + dir + "' is not a private folder of this user");
    return dir;
}

}  // namespace

Result<MutexOpen> LinuxOs::create_named_mutex(std::string_view name) {
    auto dir = lock_directory();
    if (!dir) return make_error(dir.error());
    std::string file = *dir + "/zoravin-";
    for (char c : name) file.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ? c : '_');
    file += ".lock";
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return sys_error("cannot open the lock file", file, errno);
    MutexOpen result{static_cast<MutexHandle>(fd) + 1, false};
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            result.already_existed = true;
            break;
        }
        const int err = errno;
        ::close(fd);
        return sys_error("cannot lock", file, err);
    }
    return result;
}

void LinuxOs::close_mutex(MutexHandle handle) {
    if (handle != 0) ::close(static_cast<int>(handle - 1));
}

ProcessId LinuxOs::current_process_id() { return static_cast<ProcessId>(getpid()); }

Result<std::string> LinuxOs::current_executable_path() {
    auto path = read_link("/proc/self/exe");
    if (!path) return sys_error("cannot read the executable's path", "", errno);
    return *path;
}

Result<std::vector<ProcessEntry>> LinuxOs::process_list() {
    DIR* dir = opendir("/proc");
    if (!dir) return sys_error("cannot list", "/proc", errno);
    std::vector<ProcessEntry> out;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        if (*entry->d_name == '\0' || *end != '\0' || pid == 0) continue;
        if (auto name = process_exe_name(static_cast<ProcessId>(pid)))
            out.push_back({static_cast<ProcessId>(pid), std::move(*name)});
    }
    closedir(dir);
    return out;
}

Status LinuxOs::terminate_process(ProcessId pid, int) {
    // Signals carry no exit code; the process ends as killed.
    if (pid == 0 || pid > static_cast<ProcessId>(INT_MAX)) return make_error("no such process");
    if (kill(static_cast<pid_t>(pid), SIGKILL) != 0) return sys_error("cannot end process", std::to_string(pid), errno);
    return {};
}

Status LinuxOs::do_spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const bool search = program.find('/') == std::string::npos;
    const int err = search ? posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ)
                           : posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (err != 0) return sys_error("cannot start", program, err);
    // Reap it when it ends so no zombie is left behind.
    (void)start_thread(
        [pid] {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        },
        64 * 1024, true);
    return {};
}

[[noreturn]] void LinuxOs::exit_process(int code) { _exit(code); }

std::optional<std::string> LinuxOs::env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

Status LinuxOs::random_bytes(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return sys_error("cannot read random bytes", "", errno);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace zoravin::os
