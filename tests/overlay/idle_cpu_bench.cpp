// CPU time of the overlay's hotkey and watcher threads and the push-to-talk thread while the
// player does nothing: the process's user + system time over an idle period, with the threads
// running (`threads`) or not started (`none`), on the real OS of this machine (Linux, or the
// Windows build under Wine). `sleeps` runs three threads that only sleep on the same intervals:
// what the wake-ups alone cost on this machine, the floor under `threads`.
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "os/os.h"
#include "overlay/runtime.h"
#include "overlay/threads.h"
#include "support/fake_shell.h"
#include "voice/talk_key.h"

namespace {

double cpu_ms() {
#if defined(_WIN32)
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    auto ms = [](const FILETIME& t) {
        return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10'000.0;
    };
    return ms(kernel) + ms(user);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "threads";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    if ((mode != "threads" && mode != "none" && mode != "sleeps") || seconds <= 0) {
        std::fprintf(stderr, "usage: %s threads|none|sleeps [seconds]\n", argv[0]);
        return 2;
    }
    auto& os = zoravin::os::real_os();
    zoravin::fakes::FakeApp app;
    zoravin::overlay::OverlayRuntime overlay;
    zoravin::voice::TalkKey talk_key;
    // On Linux the first key query opens the X connection; both modes pay for it before measuring.
    (void)os.key_down(0x4E);
    if (mode == "threads") {
        overlay.start_overlay_threads(os, app);
        if (!talk_key.bind_talk_key(os, app, "KeyN").ok()) return 1;
    } else if (mode == "sleeps") {
        for (const std::uint64_t ms :
             {zoravin::overlay::HOTKEY_POLL_MS, zoravin::overlay::WATCHER_TICK_MS, zoravin::voice::TALK_KEY_POLL_MS})
            (void)os.spawn_detached_thread(
                [&os, ms] {
                    for (;;) os.sleep_ms(ms);
                },
                0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the threads settle
    // A line a wrapper can wait for to sample other processes over the same period.
    std::printf("%s: measuring %d s\n", mode.c_str(), seconds);
    std::fflush(stdout);
    const double before = cpu_ms();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double used = cpu_ms() - before;
    std::printf("%s: %.1f ms CPU in %d s (%.3f%% of one core)\n", mode.c_str(), used, seconds, used / (seconds * 10.0));
    // The detached threads still use what this frame owns: end without unwinding it.
    std::fflush(stdout);
    std::_Exit(0);
}
