// The real OS on Linux: X11 for windows, keys and the clipboard, /proc for processes, flock for
// named mutexes, libcurl for HTTP, GIO for URI handlers and getrandom for randomness. Each
// facility has its own file here.
#include "os/linux/linux_os.h"

#include <cstring>

namespace zoravin::os {

std::string errno_text(int err) {
    char buf[256];
    // GNU strerror_r: thread-safe, returns the text (not always in buf).
    return strerror_r(err, buf, sizeof buf);
}

Error sys_error(std::string_view what, const std::string& path, int err) {
    std::string text(what);
    if (!path.empty()) text += " '" + path + "'";
    return make_error(text + ": " + errno_text(err));
}

Os& real_os() {
    // Never destroyed: detached threads may still use it while the process ends.
    static LinuxOs* os = new LinuxOs;
    return *os;
}

}  // namespace zoravin::os
