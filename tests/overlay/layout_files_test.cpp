#include "overlay/layout_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "os/sim/sim_os.h"
#include "support/fake_shell.h"
#include "support/forwarding_os.h"

#ifdef __linux__
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zoravin::overlay {
namespace {

const std::string DATA_DIR = "/home/player/.local/share/ZoravinLauncher";
const std::string FOLDER = DATA_DIR + "/overlay_configs";

bool ends_with(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> temporary_files(os::SimOs& os) {
    std::vector<std::string> out;
    for (const auto& path : os.files())
        if (ends_with(path, ".tmp")) out.push_back(path);
    return out;
}

struct LayoutFiles : ::testing::Test {
    os::SimOs os;
    fakes::FakeApp app;
};

TEST(ProfileKey, KeepsAsciiLettersDigitsDashUnderscoreUpTo32) {
    const std::string thirty_one(31, 'a');
    const struct {
        std::string key, expected;
    } cases[] = {
        {"76561198012345678", "76561198012345678"},
        {"", "default"},
        {"   ", "default"},
        {" ..//\\ ", "default"},
        {"ผู้เล่น", "default"},
        {" ab.c d-e_f ", "abcd-e_f"},
        {"ผู้เล่น42x", "42x"},
        {std::string(40, 'k'), std::string(32, 'k')},
        // Dropped characters do not count towards the 32.
        {thirty_one + "..." + "YZ", thirty_one + "Y"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_profile_key(c.key), c.expected) << c.key;
}

TEST_F(LayoutFiles, PathIsInOverlayConfigsAndCreatesTheFolder) {
    auto path = overlay_prefs_path(app, os, "76561198012345678");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, FOLDER + "/overlay_76561198012345678.json");
    EXPECT_TRUE(os.directory_exists(FOLDER));
    EXPECT_EQ(*overlay_prefs_path(app, os, " "), FOLDER + "/overlay_default.json");
}

TEST_F(LayoutFiles, PathErrorsCarryTheirThaiPrefix) {
    app.set_app_data_dir("");
    auto no_dir = overlay_prefs_path(app, os, "a");
    ASSERT_FALSE(no_dir);
    EXPECT_TRUE(no_dir.error().starts_with(PREFS_NO_DATA_DIR));

    app.set_app_data_dir(DATA_DIR);
    os.fail_path(FOLDER, "disk gone");
    auto no_folder = overlay_prefs_path(app, os, "a");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), std::string(PREFS_FOLDER_FAILED) + "disk gone");
}

TEST_F(LayoutFiles, SizeCapAcceptsExactly65536Bytes) {
    const std::string too_big(MAX_OVERLAY_PREFS_BYTES + 1, 'x');
    auto refused = save_overlay_prefs_disk(app, os, "p", too_big);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), PREFS_TOO_LARGE);
    EXPECT_FALSE(os.directory_exists(FOLDER)) << "nothing is created for an oversized text";

    const std::string largest(MAX_OVERLAY_PREFS_BYTES, 'x');
    ASSERT_TRUE(save_overlay_prefs_disk(app, os, "p", largest));
    EXPECT_EQ(os.file(FOLDER + "/overlay_p.json"), largest);
    EXPECT_TRUE(temporary_files(os).empty());
}

TEST_F(LayoutFiles, ThaiTextRoundTripsByteForByte) {
    const std::string text = "{\"title\":\"แผนที่ใหญ่\",\"pos\":[1.5,-2],\"note\":\"\\u0e01 \\\"q\\\"\"}\r\n\t";
    ASSERT_TRUE(save_overlay_prefs_disk(app, os, "76561198012345678", text));
    EXPECT_EQ(os.file(FOLDER + "/overlay_76561198012345678.json"), text) << "no byte-order mark, no rewriting";
    auto loaded = load_overlay_prefs_disk(app, os, "76561198012345678");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->value_or("<none>"), text);
}

TEST_F(LayoutFiles, MissingProfileLoadsAsNothingAndLeavesTheFolder) {
    auto loaded = load_overlay_prefs_disk(app, os, "76561198000000000");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_FALSE(loaded->has_value());
    EXPECT_TRUE(os.directory_exists(FOLDER));
    EXPECT_TRUE(os.files().empty());
}

TEST_F(LayoutFiles, UnreadableOrNonUtf8FileIsAReadError) {
    os.set_file(FOLDER + "/overlay_bad.json", std::string("{\"a\":\"\xff\xfe\"}"));
    auto loaded = load_overlay_prefs_disk(app, os, "bad");
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().starts_with(PREFS_READ_FAILED));
    EXPECT_EQ(os.file(FOLDER + "/overlay_bad.json"), std::string("{\"a\":\"\xff\xfe\"}")) << "stored data stays";
}

TEST_F(LayoutFiles, BroadcastSendsTheTextAsOneJsonString) {
    broadcast_overlay_config(app, "not json {");
    auto sent = app.emitted("overlay-config-sync");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, shell::Json("not json {"));
}

// An OS whose moves or writes fail on request.
class FaultyOs : public fakes::ForwardingOs {
public:
    using ForwardingOs::ForwardingOs;
    bool fail_replace = false;
    bool fail_write = false;
    std::vector<std::string> written;
    Status do_replace_file(const std::string& from, const std::string& to) override {
        if (fail_replace) return make_error("target locked");
        return ForwardingOs::do_replace_file(from, to);
    }
    Status do_write_file(const std::string& path, std::string_view data) override {
        written.push_back(path);
        if (fail_write) return make_error("disk full");
        return ForwardingOs::do_write_file(path, data);
    }
};

// Whatever fails, the previous layout stays whole: the file itself is never written in place (a
// kill during such a write would leave it cut short).
TEST_F(LayoutFiles, FailedSavesKeepThePreviousFileWhole) {
    struct Case {
        bool fail_write, fail_replace;
        std::string error;
    } cases[] = {
        {true, false, std::string(PREFS_TEMP_WRITE_FAILED) + "disk full"},
        {false, true, std::string(PREFS_WRITE_FAILED) + "target locked"},
    };
    for (const auto& c : cases) {
        os.set_file(FOLDER + "/overlay_p.json", "old");
        FaultyOs faulty(os);
        faulty.fail_write = c.fail_write;
        faulty.fail_replace = c.fail_replace;
        auto saved = save_overlay_prefs_disk(app, faulty, "p", "new");
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), c.error);
        EXPECT_EQ(os.file(FOLDER + "/overlay_p.json"), "old");
        EXPECT_TRUE(temporary_files(os).empty());
        for (const auto& path : faulty.written) EXPECT_TRUE(ends_with(path, ".tmp")) << path;
    }
}

// A save that starts while another one of the same profile is between its write and its move.
class InterleavingOs : public fakes::ForwardingOs {
public:
    InterleavingOs(os::Os& inner, shell::App& app) : ForwardingOs(inner), app_(app) {}
    std::vector<std::string> temporaries;
    Status do_write_file(const std::string& path, std::string_view data) override {
        auto status = ForwardingOs::do_write_file(path, data);
        if (ends_with(path, ".tmp")) temporaries.push_back(path);
        if (temporaries.size() == 1) {
            auto second = save_overlay_prefs_disk(app_, *this, "p", std::string(500, 'B'));
            EXPECT_TRUE(second) << second.error();
        }
        return status;
    }

private:
    shell::App& app_;
};

TEST_F(LayoutFiles, OverlappingSavesUseTheirOwnTemporaryFiles) {
    InterleavingOs interleaving(os, app);
    ASSERT_TRUE(save_overlay_prefs_disk(app, interleaving, "p", std::string(1000, 'A')));
    ASSERT_EQ(interleaving.temporaries.size(), 2u);
    EXPECT_NE(interleaving.temporaries[0], interleaving.temporaries[1]);
    EXPECT_EQ(interleaving.temporaries[0].rfind(FOLDER + "/", 0), 0u) << "same folder, so the move stays atomic";
    EXPECT_EQ(os.file(FOLDER + "/overlay_p.json"), std::string(1000, 'A')) << "the last completed move wins";
    EXPECT_TRUE(temporary_files(os).empty());
}

#ifdef __linux__

// Real files in a private folder.
struct RealLayoutFiles : ::testing::Test {
    void SetUp() override {
        char pattern[] = "/tmp/zoravin-layout-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        app.set_app_data_dir(dir);
        path = dir + "/overlay_configs/overlay_76561198012345678.json";
    }
    void TearDown() override {
        if (!dir.empty()) (void)std::system(("rm -rf '" + dir + "'").c_str());
    }
    // A whole file is one repeated letter of one of the saved lengths.
    static bool is_whole(const std::string& text, const std::vector<std::string>& payloads) {
        for (const auto& payload : payloads)
            if (text == payload) return true;
        return false;
    }
    std::string dir, path;
    fakes::FakeApp app;
    os::Os& os = os::real_os();
};

TEST_F(RealLayoutFiles, ConcurrentSavesOfOneProfileLeaveAWholeFile) {
    // Different lengths, so a mix of two saves cannot pass for a whole one.
    const std::vector<std::string> payloads{std::string(65536, 'a'), std::string(40000, 'b'),
                                            std::string(20000, 'c'), std::string(9000, 'd')};
    ASSERT_TRUE(save_overlay_prefs_disk(app, os, "76561198012345678", payloads[0]));
    std::atomic<int> writers_left{static_cast<int>(payloads.size())};
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (const auto& payload : payloads)
        writers.emplace_back([&, payload] {
            for (int i = 0; i < 150; ++i)
                if (!save_overlay_prefs_disk(app, os, "76561198012345678", payload)) ++failures;
            --writers_left;
        });
    int reads = 0, torn = 0;
    while (writers_left.load() > 0 || reads < 50) {
        auto loaded = load_overlay_prefs_disk(app, os, "76561198012345678");
        ++reads;
        if (!loaded || !loaded->has_value() || !is_whole(**loaded, payloads)) ++torn;
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    auto listing = os.list_directory(dir + "/overlay_configs");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->size(), 1u) << "no temporary file stays behind";
}

TEST_F(RealLayoutFiles, KillDuringASaveLeavesTheOldOrNewContentWhole) {
    const std::vector<std::string> payloads{std::string(65536, 'o'), std::string(30000, 'n')};
    ASSERT_TRUE(save_overlay_prefs_disk(app, os, "76561198012345678", payloads[0]));
    for (int round = 0; round < 20; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves without end, telling the parent after each one, until it is killed.
            close(ready[0]);
            for (std::size_t i = 0;; ++i) {
                (void)save_overlay_prefs_disk(app, os, "76561198012345678", payloads[i % 2]);
                const char done = 1;
                if (write(ready[1], &done, 1) != 1) _exit(1);
            }
        }
        close(ready[1]);
        // Killed right after its (round+1)th save: it is then inside the next one.
        char done = 0;
        for (int seen = 0; seen <= round % 5; ++seen) ASSERT_EQ(read(ready[0], &done, 1), 1);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(ready[0]);
        auto loaded = load_overlay_prefs_disk(app, os, "76561198012345678");
        ASSERT_TRUE(loaded) << loaded.error();
        ASSERT_TRUE(loaded->has_value());
        EXPECT_TRUE(is_whole(**loaded, payloads)) << "round " << round << ": " << (*loaded)->size() << " bytes";
    }
}

#endif

}  // namespace
}  // namespace zoravin::overlay
