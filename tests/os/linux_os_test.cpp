// What only the Linux OS does: X11 windows and input (on a private Xvfb when there is no
// display), process names taken from the executable, and the Steam registry stand-in.
#include <gtest/gtest.h>

#include "os/os.h"
#include "os/sim/sim_os.h"

// After gtest and the seam: Xlib's macros (None, Bool, Status) would break both.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#undef Status
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace zoravin::os {
namespace {

namespace fs = std::filesystem;

// The window cases run on an Xvfb of their own, without a window manager, so that every
// request takes effect at once. -displayfd reports the display once it accepts connections.
class PrivateDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        unsetenv("DISPLAY");
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd_text = std::to_string(fds[1]);
        // The server lives exactly as long as this process: the OS keeps X connections open on
        // background threads until the very end, and a server killed earlier would end us.
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(1);
            close(fds[0]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        close(fds[0]);
        if (!number.empty()) setenv("DISPLAY", (":" + number).c_str(), 1);
    }
};

[[maybe_unused]] const auto* const DISPLAY = ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

// A top-level window made by the test itself, on its own connection.
class LinuxWindows : public ::testing::Test {
protected:
    void SetUp() override {
        d_ = XOpenDisplay(nullptr);
        if (!d_) GTEST_SKIP() << "Xvfb is not installed";
        w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 64, 48, 0, 0, 0);
        const std::string title = "ZORAVIN ทดสอบ " + std::to_string(getpid());
        title_ = title;
        XChangeProperty(d_, w_, XInternAtom(d_, "_NET_WM_NAME", False), XInternAtom(d_, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                        static_cast<int>(title.size()));
        const long pid = getpid();
        XChangeProperty(d_, w_, XInternAtom(d_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        Atom del = XInternAtom(d_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(d_, w_, &del, 1);
        XMapWindow(d_, w_);
        XSync(d_, False);
    }
    void TearDown() override {
        if (!d_) return;
        XDestroyWindow(d_, w_);
        XCloseDisplay(d_);
    }

    Os& os_ = real_os();
    Display* d_ = nullptr;
    Window w_ = 0;
    std::string title_;
};

TEST_F(LinuxWindows, FoundByItsUtf8TitleWithItsProcess) {
    EXPECT_EQ(os_.windows_titled(title_), std::vector<WindowId>{w_});
    EXPECT_TRUE(os_.windows_titled(title_ + " ").empty());
    EXPECT_EQ(os_.window_process(w_), static_cast<ProcessId>(getpid()));
    EXPECT_TRUE(os_.is_window(w_));
}

TEST_F(LinuxWindows, HideShowAndFocus) {
    EXPECT_TRUE(os_.is_visible(w_));
    ASSERT_TRUE(os_.show_window(w_, ShowCommand::Hide));
    EXPECT_FALSE(os_.is_visible(w_));
    EXPECT_EQ(os_.windows_titled(title_), std::vector<WindowId>{w_});  // hidden windows are still found
    ASSERT_TRUE(os_.show_window(w_, ShowCommand::Restore));
    EXPECT_TRUE(os_.is_visible(w_));
    EXPECT_FALSE(os_.is_minimised(w_));
    ASSERT_TRUE(os_.set_foreground(w_));
    EXPECT_EQ(os_.foreground_window(), w_);
}

TEST_F(LinuxWindows, StyleReadsBackWhatWasSet) {
    for (const WindowStyle style : {WindowStyle{true, true, false, true, true}, WindowStyle{}}) {
        ASSERT_TRUE(os_.set_window_style(w_, style));
        auto read = os_.window_style(w_);
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read, style);
    }
}

TEST_F(LinuxWindows, CloseRequestReachesTheWindow) {
    ASSERT_TRUE(os_.post_close(w_));
    XSync(d_, False);
    XEvent e;
    ASSERT_TRUE(XCheckTypedWindowEvent(d_, w_, ClientMessage, &e));
    EXPECT_EQ(static_cast<Atom>(e.xclient.data.l[0]), XInternAtom(d_, "WM_DELETE_WINDOW", False));
}

TEST_F(LinuxWindows, KeyStateFollowsPressesAndSyntheticRelease) {
    const KeyCode a = XKeysymToKeycode(d_, XK_a);
    XTestFakeKeyEvent(d_, a, True, CurrentTime);
    XSync(d_, False);
    EXPECT_TRUE(os_.key_down('A'));
    EXPECT_FALSE(os_.key_down('B'));
    os_.send_key_up('A');
    EXPECT_FALSE(os_.key_down('A'));
    os_.send_key_up(0x0E);  // no key: nothing happens

    XTestFakeButtonEvent(d_, 3, True, CurrentTime);
    XSync(d_, False);
    EXPECT_TRUE(os_.key_down(0x02));   // right button
    EXPECT_FALSE(os_.key_down(0x01));  // left button
    XTestFakeButtonEvent(d_, 3, False, CurrentTime);
    XSync(d_, False);
    EXPECT_FALSE(os_.key_down(0x02));
}

// --- key state, the simulated OS and Linux alike ------------------------------------------------

enum class Kind { Sim, Linux };

// Keys pressed and released by the test: set on the simulated OS, or sent through XTest on a
// connection of the test's own while the OS already follows the state.
class KeyQueries : public ::testing::TestWithParam<Kind> {
protected:
    struct Key {
        int vk;
        KeySym sym;       // a key, or
        unsigned button;  // a pointer button
    };

    void SetUp() override {
        if (GetParam() == Kind::Sim) return;
        d_ = XOpenDisplay(nullptr);
        if (!d_) GTEST_SKIP() << "Xvfb is not installed";
    }
    void TearDown() override {
        if (d_) XCloseDisplay(d_);
    }
    Os& os() { return GetParam() == Kind::Sim ? static_cast<Os&>(sim_) : real_os(); }
    void press(const Key& k, bool down) {
        if (!d_) return sim_.set_key(k.vk, down);
        if (k.button) XTestFakeButtonEvent(d_, k.button, down, CurrentTime);
        else XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, k.sym), down, CurrentTime);
        XSync(d_, False);
    }

    SimOs sim_;
    Display* d_ = nullptr;
};

TEST_P(KeyQueries, EveryChangeIsSeenByTheNextQuery) {
    // Keys, modifiers and buttons: each query, of one key or of several together, answers what
    // the system holds at that moment.
    const Key keys[] = {
        {'N', XK_n, 0},       {0x11, XK_Control_R, 0}, {0xA4, XK_Alt_L, 0},
        {0x1B, XK_Escape, 0}, {0x72, XK_F3, 0},        {0x04, 0, 2},
        {0x01, 0, 1},
    };
    const std::uint8_t together[] = {'M', 'N', 0x11, 0xA4, 0x1B, 0x72, 0x04, 0x01};
    EXPECT_FALSE(os().key_down('N'));
    EXPECT_EQ(os().keys_down(together), 0u);
    for (int round = 0; round < 20; ++round) {
        for (const auto& k : keys) {
            SCOPED_TRACE(k.vk);
            const auto bit = 1u << (std::find(std::begin(together), std::end(together), k.vk) - std::begin(together));
            press(k, true);
            ASSERT_EQ(os().keys_down(together), bit);
            ASSERT_TRUE(os().key_down(k.vk));
            EXPECT_FALSE(os().key_down(k.vk == 'N' ? 'M' : 'N'));
            press(k, false);
            ASSERT_FALSE(os().key_down(k.vk));
            press(k, true);
            ASSERT_TRUE(os().key_down(k.vk));
            press(k, false);
            ASSERT_EQ(os().keys_down(together), 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Os, KeyQueries, ::testing::Values(Kind::Sim, Kind::Linux),
                         [](const auto& info) { return info.param == Kind::Sim ? "Sim" : "Linux"; });

TEST_F(LinuxWindows, SideButtonIsSeenThroughRawEvents) {
    // The watcher starts on first use and sees presses from then on; presses repeat until seen.
    EXPECT_FALSE(os_.key_down(0x05));
    bool seen = false;
    for (int i = 0; i < 500 && !seen; ++i) {
        XTestFakeButtonEvent(d_, 8, False, CurrentTime);
        XTestFakeButtonEvent(d_, 8, True, CurrentTime);
        XSync(d_, False);
        os_.sleep_ms(10);
        seen = os_.key_down(0x05);
    }
    EXPECT_TRUE(seen);
    EXPECT_FALSE(os_.key_down(0x06));
    XTestFakeButtonEvent(d_, 8, False, CurrentTime);
    XSync(d_, False);
    bool released = false;
    for (int i = 0; i < 500 && !released; ++i) {
        os_.sleep_ms(10);
        released = !os_.key_down(0x05);
    }
    EXPECT_TRUE(released);
}

// --- processes -------------------------------------------------------------------------------

class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zoravin-linux-os-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

using LinuxProcesses = ScratchFolder;

// Runs a copy of `sleep` under the file name `exe` with the given argv[0].
pid_t start_sleeper(const fs::path& exe, const std::string& argv0) {
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
    char* argv[] = {const_cast<char*>(argv0.c_str()), const_cast<char*>("60"), nullptr};
    pid_t pid = 0;
    return posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) == 0 ? pid : 0;
}

std::string listed_name(Os& os, pid_t pid) {
    auto list = os.process_list();
    if (!list) return "<no list>";
    for (const auto& e : *list)
        if (e.pid == static_cast<ProcessId>(pid)) return e.exe_name;
    return "<not listed>";
}

TEST_F(LinuxProcesses, NamesComeFromTheExecutableOrWinesArgv0) {
    Os& os = real_os();
    const struct {
        const char* file;
        const char* argv0;
        const char* listed;
    } cases[] = {
        // Longer than the kernel's 15-character comm name.
        {"TheIsleClient-Win64-Shipping.exe", "whatever", "TheIsleClient-Win64-Shipping.exe"},
        {"wine64-preloader", "Z:\\games\\The Isle\\TheIsle-Win64-Shipping.exe", "TheIsle-Win64-Shipping.exe"},
        {"wine-preloader", "C:/windows/system32/notepad.exe", "notepad.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const pid_t pid = start_sleeper(dir_ / c.file, c.argv0);
        ASSERT_NE(pid, 0);
        // Right after exec the new command line may not be readable yet.
        std::string listed = listed_name(os, pid);
        for (int i = 0; i < 500 && listed != c.listed; ++i, listed = listed_name(os, pid)) os.sleep_ms(10);
        EXPECT_EQ(listed, c.listed);
        EXPECT_TRUE(os.terminate_process(static_cast<ProcessId>(pid), 1));
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
    }
}

// --- the registry stand-in ---------------------------------------------------------------------

class SteamRegistry : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        if (const char* h = std::getenv("HOME")) saved_home_ = h;
        setenv("HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_home_) setenv("HOME", saved_home_->c_str(), 1);
        else unsetenv("HOME");
        ScratchFolder::TearDown();
    }
    std::optional<std::string> saved_home_;
};

TEST_F(SteamRegistry, AnswersOnlySteamKeysFromTheFirstFolderWithLibraries) {
    Os& os = real_os();
    EXPECT_FALSE(os.registry_read_string(RegistryHive::CurrentUser, "Software\\Valve\\Steam", "SteamPath"));

    fs::create_directories(dir_ / ".steam/steam");  // no steamapps: not a Steam folder
    fs::create_directories(dir_ / ".local/share/Steam/steamapps");
    const std::string steam = (dir_ / ".local/share/Steam").string();
    EXPECT_EQ(os.registry_read_string(RegistryHive::CurrentUser, "Software\\Valve\\Steam", "SteamPath"), steam);
    EXPECT_EQ(os.registry_read_string(RegistryHive::CurrentUser, "SOFTWARE\\valve\\steam", "steampath"), steam);
    EXPECT_EQ(os.registry_read_string(RegistryHive::LocalMachine, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath"),
              steam);
    EXPECT_EQ(os.registry_read_string(RegistryHive::LocalMachine, "SOFTWARE\\Valve\\Steam", "InstallPath"), steam);

    EXPECT_FALSE(os.registry_read_string(RegistryHive::CurrentUser, "Software\\Valve\\Steam", "SteamExe"));
    EXPECT_FALSE(os.registry_read_string(RegistryHive::LocalMachine, "Software\\Valve\\Steam", "SteamPath"));
    EXPECT_FALSE(os.registry_read_string(RegistryHive::CurrentUser, "Software\\Other", "SteamPath"));

    fs::create_directories(dir_ / ".steam/steam/steamapps");  // now the first candidate counts
    EXPECT_EQ(os.registry_read_string(RegistryHive::CurrentUser, "Software\\Valve\\Steam", "SteamPath"),
              (dir_ / ".steam/steam").string());
}

// --- clipboard ---------------------------------------------------------------------------------

// Another program on the display, with a window of its own for the selection.
class OtherProgram : public ::testing::Test {
protected:
    void SetUp() override {
        d_ = XOpenDisplay(nullptr);
        if (!d_) GTEST_SKIP() << "Xvfb is not installed";
        w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
        utf8_ = XInternAtom(d_, "UTF8_STRING", False);
        targets_ = XInternAtom(d_, "TARGETS", False);
    }
    void TearDown() override {
        if (!d_) return;
        XDestroyWindow(d_, w_);
        XCloseDisplay(d_);
    }

    // The next event of this type, or false after a bound that only keeps a broken run from hanging.
    bool next_event(int type, XEvent& event) {
        for (int waited = 0; waited < 5000; waited += 20) {
            while (XPending(d_)) {
                XNextEvent(d_, &event);
                if (event.type == type) return true;
            }
            pollfd fd{ConnectionNumber(d_), POLLIN, 0};
            poll(&fd, 1, 20);
        }
        return false;
    }

    // Answers one request for the selection it owns, offering `stored` as UTF8_STRING.
    void serve(const XSelectionRequestEvent& request, const std::string& stored) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = d_;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = request.property;
        if (request.target == targets_) {
            const Atom offered[] = {targets_, utf8_};
            XChangeProperty(d_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
        } else if (request.target == utf8_) {
            XChangeProperty(d_, request.requestor, request.property, utf8_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(stored.data()), static_cast<int>(stored.size()));
        } else {
            reply.property = None;
        }
        XSendEvent(d_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(d_);
    }

    Display* d_ = nullptr;
    Window w_ = 0;
    Atom clipboard_ = 0, utf8_ = 0, targets_ = 0;
};

TEST_F(OtherProgram, ReadsOurTextAsTheUtf8WeWrote) {
    Os& os = real_os();
    const std::string text = "ไทย ZORAVIN \U0001F996";
    ASSERT_TRUE(os.open_clipboard(0));
    ASSERT_EQ(os.write_clipboard_text(text), ClipboardWrite::Ok);
    os.close_clipboard();

    const Atom property = XInternAtom(d_, "ZORAVIN_TEST_PASTE", False);
    XConvertSelection(d_, clipboard_, utf8_, property, w_, CurrentTime);
    XEvent event;
    ASSERT_TRUE(next_event(SelectionNotify, event));
    ASSERT_EQ(event.xselection.property, property);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(
        XGetWindowProperty(d_, w_, property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count, &after, &data),
        Success);
    const std::string pasted(reinterpret_cast<const char*>(data), count);
    XFree(data);
    EXPECT_EQ(type, utf8_);
    EXPECT_EQ(pasted, text);
}

TEST_F(OtherProgram, ItsTextArrivesWellFormedUpToItsNul) {
    const std::pair<std::string, std::string> cases[] = {
        {"สวัสดี \U0001F996", "สวัสดี \U0001F996"},
        {std::string("cut\0after", 9), "cut"},
        {"a\xFF"
         "b\xE0\xB8",
         "a\uFFFD"
         "b\uFFFD"},
    };
    for (const auto& item : cases) {
        // Plain references: the lambda below captures them, which clang 14 refuses for structured bindings.
        const std::string& stored = item.first;
        const std::string& expected = item.second;
        XSetSelectionOwner(d_, clipboard_, w_, CurrentTime);
        XSync(d_, False);
        ASSERT_EQ(XGetSelectionOwner(d_, clipboard_), w_);
        // This program answers on its own thread while the launcher's side asks.
        std::atomic<bool> done{false};
        std::thread owner([&] {
            while (!done) {
                while (XPending(d_)) {
                    XEvent event;
                    XNextEvent(d_, &event);
                    if (event.type == SelectionRequest) serve(event.xselectionrequest, stored);
                }
                pollfd fd{ConnectionNumber(d_), POLLIN, 0};
                poll(&fd, 1, 20);
            }
        });
        Os& os = real_os();
        const bool offered = os.clipboard_has_text();
        std::optional<std::string> text;
        if (os.open_clipboard(0)) {
            text = os.clipboard_text();
            os.close_clipboard();
        }
        done = true;
        owner.join();
        EXPECT_TRUE(offered);
        EXPECT_EQ(text, expected);
    }
}

// --- shell -----------------------------------------------------------------------------------

TEST(LinuxShell, UriWithoutARegisteredHandlerIsRefused) {
    Os& os = real_os();
    // Would go to a browser through a generic opener; here it must fail.
    EXPECT_FALSE(os.open_uri("zoravin-unhandled-scheme://rungameid/376210").ok());
    for (const char* bad : {"", "no scheme here", ":nothing", "1steam://x", "st eam://x"})
        EXPECT_FALSE(os.open_uri(bad).ok()) << bad;
}

// --- files -------------------------------------------------------------------------------------

using LinuxFiles = ScratchFolder;

TEST_F(LinuxFiles, DownloadedFileIsExecutableAndAFolderIsNoFile) {
    Os& os = real_os();
    auto writer = os.create_file_writer((dir_ / "launcher.new").string());
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE((*writer)->close());
    EXPECT_EQ(access((dir_ / "launcher.new").c_str(), X_OK), 0);
    EXPECT_FALSE(os.read_file(dir_.string(), 100).ok());  // a folder is not a file
}

}  // namespace
}  // namespace zoravin::os
