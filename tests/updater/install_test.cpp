// The install on the simulated OS: every failure text in step order, the probe and fallback
// folder, progress, the swap in both styles and the relaunch.
#include <gtest/gtest.h>

#include "support/fake_shell.h"
#include "updater/texts.h"
#include "updater_support.h"

namespace zoravin::updater {
namespace {

using namespace testing;
namespace t = texts;

const std::string URL = "https://" + HOST + "/downloads/new.exe";
const std::string OLD_EXE = payload(1'200'000, "MZold");
const std::string NEW_EXE = payload(1'100'000);

// An executable on the simulated OS with an offered download.
struct Rig {
    Rig() {
        sim.set_current_process(4242, EXE);
        (void)sim.create_directories("/opt/zoravin");
        sim.set_file(EXE, OLD_EXE);
        serve(NEW_EXE);
    }

    // Serves the body and makes it the remembered offer.
    void serve(const std::string& body, std::optional<std::uint64_t> length = std::nullopt, std::uint64_t size = 0,
               std::optional<std::string> digest = std::nullopt) {
        sim.set_http(URL, {200, length, body, ""});
        request = {URL, digest.value_or(sha256_hex(body)), size ? size : body.size()};
        LauncherUpdateCheck check;
        check.update_available = true;
        check.download_url = URL;
        check.sha256 = digest ? lower_trimmed(*digest) : request.expected_sha256;
        check.size = request.expected_size;
        offers.remember(check);
    }
    static std::string lower_trimmed(std::string text) {
        std::string out;
        for (char c : text)
            if (c != ' ' && c != '\t') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    }

    Result<InstalledUpdate> install(SwapStyle style = SwapStyle::RenameAway) {
        events.clear();
        UpdaterSettings s = settings(style);
        s.companion_files = companions;
        return run_update_install_task(os, s, offers, request, [&](const LauncherUpdateProgress& p) {
            events.push_back({p, sim.now_ms()});
        });
    }

    void expect_untouched() {
        EXPECT_EQ(sim.file(EXE), OLD_EXE);
        EXPECT_FALSE(sim.file_exists(EXE + ".new"));
        EXPECT_FALSE(sim.file_exists(EXE + ".old"));
    }

    struct Event {
        LauncherUpdateProgress progress;
        std::uint64_t at;
    };
    os::SimOs sim;
    FaultyOs os{sim};
    OfferMemory offers;
    InstallRequest request;
    std::vector<Event> events;
    std::vector<std::string> companions;
};

class InstallTest : public ::testing::Test, public Rig {};

TEST_F(InstallTest, SwapsInPlaceKeepingTheOldFileInBothStyles) {
    for (auto style : {SwapStyle::RenameAway, SwapStyle::CopyThenReplace}) {
        sim.set_file(EXE, OLD_EXE);
        (void)sim.remove_file(EXE + ".old");
        auto got = install(style);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->executable, EXE);
        EXPECT_EQ(got->old_file, EXE + ".old");
        EXPECT_EQ(sim.file(EXE), NEW_EXE);
        EXPECT_EQ(sim.file(EXE + ".old"), OLD_EXE);
        EXPECT_FALSE(sim.file_exists(EXE + ".new"));
        EXPECT_EQ(sim.notified_files().back(), EXE);
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(
            to_json(events.front().progress),
            (Json{{"phase", "downloading"}, {"downloadedBytes", 0}, {"totalBytes", NEW_EXE.size()}, {"percent", 0}}));
        EXPECT_EQ(to_json(events.back().progress), (Json{{"phase", "verifying"},
                                                         {"downloadedBytes", NEW_EXE.size()},
                                                         {"totalBytes", NEW_EXE.size()},
                                                         {"percent", 100}}));
    }
}

TEST_F(InstallTest, AcceptsADigestWithBlanksAndCapitals) {
    std::string digest = sha256_hex(NEW_EXE);
    for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    serve(NEW_EXE, std::nullopt, 0, " " + digest + "\t");
    EXPECT_TRUE(install());
}

TEST(Install, FailuresBeforeTheDownloadTouchNothing) {
    struct Case {
        std::string name;
        std::function<void(Rig&)> arrange;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no executable path", [](Rig& r) { r.os.no_executable_path = true; },
         std::string(t::EXE_PATH_FAILED) + "no path"},
        {"63 digits", [](Rig& r) { r.request.expected_sha256 = std::string(63, 'a'); }, std::string(t::DIGEST_FORM)},
        {"65 digits", [](Rig& r) { r.request.expected_sha256 = std::string(65, 'a'); }, std::string(t::DIGEST_FORM)},
        {"not hex", [](Rig& r) { r.request.expected_sha256 = std::string(63, 'a') + "g"; },
         std::string(t::DIGEST_FORM)},
        {"foreign url", [](Rig& r) { r.request.download_url = "https://evil.example/x"; },
         std::string(t::FOREIGN_HOST) + HOST},
        {"url not offered", [](Rig& r) { r.request.download_url = "https://" + HOST + "/other.exe"; },
         std::string(t::NOT_OFFERED)},
        {"digest not offered", [](Rig& r) { r.request.expected_sha256 = std::string(64, 'b'); },
         std::string(t::NOT_OFFERED)},
        {"size not offered", [](Rig& r) { r.request.expected_size += 1; }, std::string(t::NOT_OFFERED)},
        {"folder read-only, no LOCALAPPDATA", [](Rig& r) { r.sim.fail_path(EXE + ".new", "read-only"); },
         std::string(t::FOLDER_NOT_WRITABLE)},
        {"fallback folder",
         [](Rig& r) {
             r.sim.fail_path(EXE + ".new", "read-only");
             r.sim.set_env("LOCALAPPDATA", "/local");
             r.sim.fail_path("/local/ZoravinLauncher", "denied");
         },
         std::string(t::FALLBACK_FOLDER_FAILED) + "denied"},
        {"fallback temporary file",
         [](Rig& r) {
             r.sim.fail_path(EXE + ".new", "read-only");
             r.sim.set_env("LOCALAPPDATA", "/local");
             r.sim.fail_path("/local/ZoravinLauncher/zoravin-launcher.new", "denied");
         },
         std::string(t::TEMP_FILE_FAILED) + "denied"},
    };
    for (const auto& c : cases) {
        Rig r;
        c.arrange(r);
        auto got = r.install();
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.text) << c.name;
        EXPECT_TRUE(r.events.empty()) << c.name;
        EXPECT_EQ(r.sim.file(EXE), OLD_EXE) << c.name;
        EXPECT_FALSE(r.sim.file_exists("/local/ZoravinLauncher/zoravin-launcher.new")) << c.name;
    }
}

TEST_F(InstallTest, DownloadAndCheckFailuresRemoveTheTemporaryFile) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"status",
         [&] {
             sim.set_http(URL, {404, std::nullopt, "", ""});
         },
         std::string(t::HTTP_STATUS) + "404"},
        {"no server",
         [&] {
             sim.set_http(URL, {200, std::nullopt, "", "refused"});
         },
         std::string(t::SEND_FAILED)},
        {"write", [&] { os.fail_writes_after = 1; }, std::string(t::WRITE_FAILED) + "disk full"},
        {"999,999 bytes", [&] { serve(payload(999'999)); }, std::string(t::INCOMPLETE)},
        {"not an executable", [&] { serve(payload(1'100'000, "ZM")); }, std::string(t::INCOMPLETE)},
        {"short of the size", [&] { serve(NEW_EXE, std::nullopt, NEW_EXE.size() + 1); }, std::string(t::SIZE_MISMATCH)},
        {"beyond the size", [&] { serve(NEW_EXE, std::nullopt, NEW_EXE.size() - 1); }, std::string(t::SIZE_MISMATCH)},
        {"beyond the length",
         [&] {
             serve(NEW_EXE, NEW_EXE.size() - 100'000, 0);
             request.expected_size = 0;
         },
         std::string(t::SIZE_MISMATCH)},
        {"digest", [&] { serve(NEW_EXE, std::nullopt, 0, std::string(64, 'c')); }, std::string(t::DIGEST_MISMATCH)},
    };
    for (const auto& c : cases) {
        os.fail_writes_after = -1;
        serve(NEW_EXE);
        c.arrange();
        if (c.name == "beyond the length") {
            LauncherUpdateCheck check;
            check.update_available = true;
            check.download_url = URL;
            check.sha256 = request.expected_sha256;
            offers.remember(check);
        }
        auto got = install();
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.text) << c.name;
        expect_untouched();
    }
}

TEST_F(InstallTest, ABodyBeyondTheSizeStopsAtOnce) {
    serve(payload(8'000'000), std::nullopt, 1'100'000);
    std::uint64_t written = 0;
    auto got = run_update_install_task(os, settings(), offers, request, [&](const LauncherUpdateProgress& p) {
        written = std::max(written, p.downloaded_bytes);
    });
    EXPECT_EQ(got.error(), t::SIZE_MISMATCH);
    EXPECT_LE(written, 1'100'000u);
}

TEST_F(InstallTest, WithoutAnySizeThePercentStaysAtFiftyAndTheDigestDecides) {
    serve(NEW_EXE, std::nullopt, 0);
    request.expected_size = 0;
    LauncherUpdateCheck check;
    check.update_available = true;
    check.download_url = URL;
    check.sha256 = request.expected_sha256;
    offers.remember(check);
    os.on_now = [&] { sim.advance_ms(60); };
    ASSERT_TRUE(install());
    ASSERT_GT(events.size(), 3u);
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].progress.percent, 50);
        EXPECT_EQ(events[i].progress.total_bytes, 0u);
    }
}

TEST_F(InstallTest, ProgressIsThrottledAndNeverFullWhileDownloading) {
    serve(payload(4'000'000));
    os.on_now = [&] { sim.advance_ms(20); };  // each chunk takes 20 ms
    ASSERT_TRUE(install());
    std::vector<Event> downloading;
    for (const auto& e : events)
        if (e.progress.phase == "downloading") downloading.push_back(e);
    const std::size_t chunks = (4'000'000 + 16'383) / 16'384;
    ASSERT_GT(downloading.size(), 10u);
    EXPECT_LT(downloading.size(), chunks / 2);
    for (std::size_t i = 2; i < downloading.size(); ++i) {
        EXPECT_GE(downloading[i].at - downloading[i - 1].at, PROGRESS_INTERVAL_MS);
        EXPECT_GE(downloading[i].progress.percent, downloading[i - 1].progress.percent);
        EXPECT_LE(downloading[i].progress.percent, 99);
    }
    EXPECT_EQ(events.back().progress.phase, "verifying");
    EXPECT_EQ(download_percent(~0ull, 10), 99);
    EXPECT_EQ(download_percent(5, 10), 50);
}

TEST_F(InstallTest, AStuckOldFileMovesTheExecutableToAProcessName) {
    sim.set_file(EXE + ".old", "older");
    os.fail_remove = [](const std::string& p) { return p == EXE + ".old"; };
    auto got = install();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->old_file, EXE + ".4242.old");
    EXPECT_EQ(sim.file(EXE + ".4242.old"), OLD_EXE);
    EXPECT_EQ(sim.file(EXE), NEW_EXE);
}

TEST_F(InstallTest, AReadOnlyFolderInstallsIntoTheFallbackFolder) {
    sim.fail_path(EXE + ".new", "read-only");
    sim.set_env("LOCALAPPDATA", "/local");
    (void)sim.create_directories("/local/ZoravinLauncher");
    sim.set_file("/local/ZoravinLauncher/zoravin-launcher", "an earlier copy");
    auto got = install();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->executable, "/local/ZoravinLauncher/zoravin-launcher");
    EXPECT_FALSE(got->old_file);
    EXPECT_EQ(sim.file("/local/ZoravinLauncher/zoravin-launcher"), NEW_EXE);
    EXPECT_EQ(sim.file(EXE), OLD_EXE);

    os.fail_replace = [](const std::string&, const std::string&) { return true; };
    sim.set_file("/local/ZoravinLauncher/zoravin-launcher", "an earlier copy");
    got = install();
    EXPECT_EQ(got.error(), std::string(t::MOVE_TO_FALLBACK_FAILED) + "replace refused");
    EXPECT_EQ(sim.file("/local/ZoravinLauncher/zoravin-launcher"), "an earlier copy");
}

// A copy in the fallback folder starts only with what the executable loads from its own folder.
TEST_F(InstallTest, AFallbackInstallPutsTheLoaderBesideTheNewExecutable) {
    const std::string loader = "/opt/zoravin/WebView2Loader.dll";
    const std::string placed = "/local/ZoravinLauncher/WebView2Loader.dll";
    companions = {"WebView2Loader.dll"};
    sim.set_file(loader, "the loader");
    sim.fail_path(EXE + ".new", "read-only");
    sim.set_env("LOCALAPPDATA", "/local");

    auto got = install();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(sim.file(placed), "the loader");
    EXPECT_FALSE(sim.file_exists(placed + ".new"));
    EXPECT_EQ(sim.file("/local/ZoravinLauncher/zoravin-launcher"), NEW_EXE);

    // One already there stays: a running copy may hold it.
    sim.set_file(placed, "an earlier loader");
    os.fail_replace = [&](const std::string&, const std::string& to) { return to == placed; };
    ASSERT_TRUE(install());
    EXPECT_EQ(sim.file(placed), "an earlier loader");

    // Without it the new executable does not land there at all.
    (void)sim.remove_file(placed);
    (void)sim.remove_file("/local/ZoravinLauncher/zoravin-launcher");
    os.fail_read = [&](const std::string& path) { return path == loader; };
    got = install();
    EXPECT_EQ(got.error(), std::string(t::MOVE_TO_FALLBACK_FAILED) + "WebView2Loader.dll: read refused");
    EXPECT_FALSE(sim.file_exists(placed));
    EXPECT_FALSE(sim.file_exists(placed + ".new"));
    EXPECT_FALSE(sim.file_exists("/local/ZoravinLauncher/zoravin-launcher"));
    EXPECT_FALSE(sim.file_exists("/local/ZoravinLauncher/zoravin-launcher.new"));
}

TEST_F(InstallTest, EveryFailedSwapLeavesARunnableExecutable) {
    struct Case {
        std::string name;
        SwapStyle style;
        std::function<void()> arrange;
        std::string text;
    };
    const auto is = [](const std::string& a) { return [a](const std::string& p) { return p == a; }; };
    const auto from_to = [](const std::string& f, const std::string& t) {
        return [f, t](const std::string& a, const std::string& b) { return a == f && b == t; };
    };
    const std::vector<Case> cases = {
        {"old file rename", SwapStyle::RenameAway, [&] { os.fail_rename = from_to(EXE, EXE + ".old"); },
         std::string(t::OLD_FILE_FAILED) + "rename refused"},
        {"placement, moved back", SwapStyle::RenameAway, [&] { os.fail_rename = from_to(EXE + ".new", EXE); },
         std::string(t::PLACE_FAILED) + "rename refused"},
        {"placement and move back", SwapStyle::RenameAway,
         [&] { os.fail_rename = [](const std::string& a, const std::string& b) { return b == EXE && a != EXE; }; },
         std::string(t::PLACE_FAILED) + "rename refused"},
        {"old copy", SwapStyle::CopyThenReplace, [&] { os.fail_read = is(EXE); },
         std::string(t::OLD_FILE_FAILED) + "read refused"},
        {"replacement", SwapStyle::CopyThenReplace, [&] { os.fail_replace = from_to(EXE + ".new", EXE); },
         std::string(t::PLACE_FAILED) + "replace refused"},
    };
    for (const auto& c : cases) {
        os.fail_rename = nullptr;
        os.fail_replace = nullptr;
        os.fail_read = nullptr;
        sim.set_file(EXE, OLD_EXE);
        (void)sim.remove_file(EXE + ".old");
        c.arrange();
        auto got = install(c.style);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.text) << c.name;
        EXPECT_EQ(sim.file(EXE), OLD_EXE) << c.name;
        (void)sim.remove_file(EXE + ".new");
    }
}

TEST_F(InstallTest, WhenNothingCanBePutBackTheNewFileIsKept) {
    os.fail_rename = [](const std::string& a, const std::string& b) { return b == EXE && a != EXE; };
    os.fail_read = [](const std::string& p) { return p == EXE + ".old"; };
    auto got = install();
    EXPECT_EQ(got.error(), std::string(t::PLACE_FAILED) + "rename refused");
    EXPECT_EQ(sim.file(EXE + ".new"), NEW_EXE);
    EXPECT_EQ(sim.file(EXE + ".old"), OLD_EXE);
}

// A kill ends the install at one point of the swap; then the player starts whichever launcher
// file is left. The executable's path holds a runnable launcher afterwards, at every point.
TEST_F(InstallTest, AKillAtAnyPointOfTheWindowsSwapLeavesOrRestoresALauncher) {
    struct Killed {};
    struct Point {
        std::string name;
        std::function<void(UpdaterSettings&)> arrange;
    };
    const std::vector<Point> points = {
        {"before removing an old file",
         [](UpdaterSettings& s) {
             s.before_swap_step = [](std::string_view step) {
                 if (step == "remove-old") throw Killed{};
             };
         }},
        {"before the first rename",
         [](UpdaterSettings& s) {
             s.before_swap_step = [](std::string_view step) {
                 if (step == "rename-old") throw Killed{};
             };
         }},
        {"between the two renames",
         [&](UpdaterSettings&) {
             os.fail_rename = [](const std::string& from, const std::string&) {
                 if (from == EXE + ".new") throw Killed{};
                 return false;
             };
         }},
        {"after the swap",
         [](UpdaterSettings& s) {
             s.before_swap_step = [](std::string_view step) {
                 if (step == "done") throw Killed{};
             };
         }},
    };
    for (const auto& point : points) {
        for (const std::string& started : {EXE, EXE + ".old", EXE + ".new"}) {
            sim.set_file(EXE, OLD_EXE);
            (void)sim.remove_file(EXE + ".old");
            (void)sim.remove_file(EXE + ".new");
            os.fail_rename = nullptr;
            UpdaterSettings killing = settings(SwapStyle::RenameAway);
            point.arrange(killing);
            EXPECT_THROW((void)run_update_install_task(os, killing, offers, request, nullptr), Killed) << point.name;
            os.fail_rename = nullptr;
            if (!sim.file_exists(started)) continue;
            (void)repair_missing_executable(os, started);
            const auto at_path = sim.file(EXE);
            EXPECT_TRUE(at_path == OLD_EXE || at_path == NEW_EXE) << point.name << ", started " << started;
            // Between the renames, the checked new file is the one put in place.
            if (point.name == "between the two renames") {
                EXPECT_EQ(at_path, NEW_EXE) << started;
            }
        }
    }
}

TEST(RepairMissingExecutable, OnlyAMissingPathIsRepairedAndOnlyFromItsOwnFiles) {
    os::SimOs sim;
    (void)sim.create_directories("/opt/zoravin");
    sim.set_file(EXE + ".4242.old", "old");
    EXPECT_EQ(repair_missing_executable(sim, EXE + ".4242.old"), EXE) << "a numbered old file";
    EXPECT_EQ(sim.file(EXE), "old");
    EXPECT_EQ(repair_missing_executable(sim, EXE), std::nullopt) << "nothing missing";

    (void)sim.remove_file(EXE);
    sim.set_file(EXE + ".new", "new");
    EXPECT_EQ(repair_missing_executable(sim, EXE + ".new"), std::nullopt) << "a new file without its old half";
    EXPECT_FALSE(sim.file_exists(EXE));
}

// --- the command and the relaunch ---------------------------------------------------------------

class InstallCommandTest : public InstallTest {
protected:
    InstallCommandTest() {
        app.set_run_tasks_inline(true);
        hooks.shutdown_overlay = [&] { calls.push_back("overlay"); };
        hooks.release_single_instance = [&] { calls.push_back("mutex"); };
        hooks.exit_after_relaunch = [&] { calls.push_back("exit"); };
    }
    Status run() { return install_launcher_update(app, os, settings(), offers, request, hooks); }

    fakes::FakeApp app;
    RelaunchHooks hooks;
    std::vector<std::string> calls;
};

TEST_F(InstallCommandTest, RelaunchesTheSwappedExecutableWithTheOldPath) {
    ASSERT_TRUE(run());
    EXPECT_EQ(calls, (std::vector<std::string>{"overlay", "mutex", "exit"}));
    ASSERT_EQ(sim.spawned().size(), 1u);
    EXPECT_EQ(sim.spawned()[0].program, EXE);
    EXPECT_EQ(sim.spawned()[0].args, (std::vector<std::string>{"--cleanup-old", EXE + ".old"}));
    auto progress = app.emitted(std::string(PROGRESS_EVENT));
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.back().payload, (Json{{"phase", "relaunching"},
                                             {"downloadedBytes", NEW_EXE.size()},
                                             {"totalBytes", NEW_EXE.size()},
                                             {"percent", 100}}));
    EXPECT_EQ(progress[progress.size() - 2].payload["phase"], "verifying");
}

TEST_F(InstallCommandTest, AFallbackCopyStartsWithTheBareFlag) {
    sim.fail_path(EXE + ".new", "read-only");
    sim.set_env("LOCALAPPDATA", "/local");
    ASSERT_TRUE(run());
    EXPECT_EQ(sim.spawned()[0].program, "/local/ZoravinLauncher/zoravin-launcher");
    EXPECT_EQ(sim.spawned()[0].args, (std::vector<std::string>{"--cleanup-old"}));
}

TEST_F(InstallCommandTest, AFailedStartAnswersItsTextAndDoesNotExit) {
    sim.fail_spawn("no such file");
    EXPECT_EQ(run().error(), std::string(t::START_FAILED) + "no such file");
    EXPECT_EQ(calls, (std::vector<std::string>{"overlay", "mutex"}));
}

TEST_F(InstallCommandTest, ASecondInstallWhileOneRunsIsRefused) {
    std::optional<Status> second;
    os.on_now = [&] {
        if (!second) second = run();  // arrives while the first one downloads
    };
    ASSERT_TRUE(run());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->error(), t::INSTALL_BUSY);
    EXPECT_EQ(sim.spawned().size(), 1u);
    os.on_now = nullptr;
    EXPECT_TRUE(run());  // and once it is over, another may run
}

TEST_F(InstallCommandTest, AFailedTaskDoesNothingMore) {
    request.expected_sha256 = "x";
    EXPECT_EQ(run().error(), t::DIGEST_FORM);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(sim.spawned().empty());
}

// --- an ending process and a swap in progress ----------------------------------------------------

TEST(SwapInProgress, AnEndingProcessWaitsBoundedForTheSwap) {
    os::SimOs sim;
    const auto start = sim.now_ms();
    wait_for_swap_to_finish(sim);
    EXPECT_EQ(sim.now_ms(), start);

    std::optional<SwapInProgress> swap(std::in_place);
    FaultyOs os(sim);
    int sleeps = 0;
    os.on_sleep = [&] {
        if (++sleeps == 3) swap.reset();
    };
    wait_for_swap_to_finish(os);
    EXPECT_FALSE(SwapInProgress::active());
    EXPECT_EQ(sleeps, 3);

    SwapInProgress stuck;
    const auto stuck_at = sim.now_ms();
    wait_for_swap_to_finish(sim);
    EXPECT_EQ(sim.now_ms() - stuck_at, SWAP_EXIT_WAIT_MS);
}

}  // namespace
}  // namespace zoravin::updater
