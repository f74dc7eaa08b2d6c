// The check and the download over real HTTPS against the stand-in's TLS listener on
// 127.0.0.1:443 (skipped when it cannot listen there).
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "contract/loopback_server.h"
#include "updater/request.h"
#include "updater/texts.h"
#include "updater_support.h"

extern char** environ;

namespace zoravin::updater {
namespace {

using namespace testing;
namespace t = texts;
namespace fs = std::filesystem;

const std::string ORIGIN = "https://127.0.0.1";

// The listener as a child process; it ends when its standard input closes.
class TlsServer {
public:
    bool start(const std::string& ca_out) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string script = std::string(ZORAVIN_SOURCE_DIR) + "/tools/stand-in-server/update-tls.mjs";
        std::vector<std::string> args{"node", script, "--port", "443", "--ca-out", ca_out, "--watch-stdin"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int err = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        if (err != 0) {
            close(out[0]);
            pid_ = 0;
            return false;
        }
        FILE* from = fdopen(out[0], "r");
        char line[256] = {};
        const bool ready = from && std::fgets(line, sizeof line, from) && std::string(line).starts_with("ready");
        if (from) std::fclose(from);
        return ready;
    }
    ~TlsServer() {
        if (stdin_ >= 0) close(stdin_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = 0;
    int stdin_ = -1;
};

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Test control of the listener.
bool post_json(const std::string& ca, const std::string& path, const std::string& body) {
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    const std::string url = ORIGIN + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    long status = 0;
    const bool ok = curl_easy_perform(curl) == CURLE_OK &&
                    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return ok;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The real OS, with the running executable placed in a scratch folder.
class ScratchOs : public fakes::ForwardingOs {
public:
    ScratchOs(std::string exe) : ForwardingOs(os::real_os()), exe_(std::move(exe)) {}
    Result<std::string> current_executable_path() override { return exe_; }

private:
    std::string exe_;
};

class NetworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new fs::path(fs::temp_directory_path() / ("zoravin-updater-net-" + std::to_string(getpid())));
        fs::create_directories(*scratch_);
        server_ = new TlsServer;
        if (!server_->start((*scratch_ / "ca.pem").string())) {
            delete server_;
            server_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        fs::remove_all(*scratch_);
        delete scratch_;
    }
    void SetUp() override {
        if (!server_) GTEST_SKIP() << "the stand-in's TLS listener cannot listen on 127.0.0.1:443 here";
        folder_ = *scratch_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(folder_);
        exe_ = (folder_ / "zoravin-launcher").string();
        std::ofstream(exe_, std::ios::binary) << OLD;
        os_ = std::make_unique<ScratchOs>(exe_);
        settings_ = testing::settings(SwapStyle::CopyThenReplace);
        settings_.update_host = "127.0.0.1";
        settings_.executable_magic = ELF;
        settings_.ca_file = (*scratch_ / "ca.pem").string();
        // What is tested is the path over the network, not the time limits: a loaded machine may
        // keep the listener silent for longer than the launcher's own limits allow.
        settings_.check_timeouts = settings_.download_timeouts = os::HttpTimeouts{30'000, 30'000, 30'000, 30'000};
    }

    Result<InstalledUpdate> install(const std::string& query, const std::string& digest, std::uint64_t size) {
        return install_from(ORIGIN + "/downloads/gen?" + query, digest, size);
    }
    Result<InstalledUpdate> install_from(const std::string& url, const std::string& digest, std::uint64_t size) {
        LauncherUpdateCheck offer;
        offer.update_available = true;
        offer.download_url = url;
        offer.sha256 = digest;
        offer.size = size;
        offers_.remember(offer);
        return run_update_install_task(*os_, settings_, offers_, {offer.download_url, digest, size}, nullptr);
    }

    void expect_untouched() {
        EXPECT_EQ(read_all(exe_), OLD);
        EXPECT_FALSE(fs::exists(exe_ + ".new"));
    }

    inline static const std::string OLD = payload(1'000'500, ELF + "old");
    inline static fs::path* scratch_ = nullptr;
    inline static TlsServer* server_ = nullptr;
    fs::path folder_;
    std::string exe_;
    std::unique_ptr<ScratchOs> os_;
    UpdaterSettings settings_;
    OfferMemory offers_;
};

TEST_F(NetworkTest, ChecksAndInstallsTheOfferOverHttps) {
    auto none = check_for_update(*os_, settings_);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none->update_available);

    const std::string body = payload(1'200'000, ELF);
    const std::string url = ORIGIN + "/downloads/gen?size=1200000&magic=elf";
    ASSERT_TRUE(post_json(settings_.ca_file, "/test/update/offer",
                          Json{{"manifest",
                                {{"available", true},
                                 {"version", "v1.5.0"},
                                 {"sha256", sha256_hex(body)},
                                 {"size", body.size()},
                                 {"url", url},
                                 {"notes", ""}}}}
                              .dump()));
    auto offered = check_for_update(*os_, settings_);
    ASSERT_TRUE(post_json(settings_.ca_file, "/test/update/offer", R"({"manifest":null})"));
    ASSERT_TRUE(offered) << offered.error();
    EXPECT_TRUE(offered->update_available);
    offers_.remember(*offered);

    auto installed = run_update_install_task(*os_, settings_, offers_,
                                             {offered->download_url, offered->sha256, offered->size}, nullptr);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_all(exe_), body);
    EXPECT_EQ(read_all(exe_ + ".old"), OLD);
    EXPECT_FALSE(fs::exists(exe_ + ".new"));
    EXPECT_TRUE((fs::status(exe_).permissions() & fs::perms::owner_exec) != fs::perms::none);
}

TEST_F(NetworkTest, BadDownloadsFailWithTheirTextAndLeaveNoTemporaryFile) {
    const std::string good = sha256_hex(payload(1'200'000, ELF));
    struct Case {
        std::string query, digest;
        std::uint64_t size;
        std::string_view text;
    };
    const std::vector<Case> cases = {
        {"size=1200000&magic=elf", std::string(64, 'a'), 1'200'000, t::DIGEST_MISMATCH},
        {"size=999999&magic=elf", sha256_hex(payload(999'999, ELF)), 999'999, t::INCOMPLETE},
        {"size=1200000&magic=elf", good, 1'300'000, t::SIZE_MISMATCH},
        {"size=1200000&magic=elf&mode=oversize", good, 1'200'000, t::SIZE_MISMATCH},
        {"size=1200000&magic=elf&mode=stall", good, 1'200'000, t::READ_FAILED},
    };
    for (const auto& c : cases) {
        // The stalled body ends after 1.5 s of silence rather than the 30 s of the others.
        settings_.download_timeouts.receive_ms = c.text == t::READ_FAILED ? 1'500 : 30'000;
        auto got = install(c.query, c.digest, c.size);
        ASSERT_FALSE(got) << c.query;
        EXPECT_EQ(got.error(), c.text) << c.query;
        expect_untouched();
    }
}

// Each step of the request fails with its own text, on the real network.
TEST(UpdateRequest, EachStepFailsWithItsOwnText) {
    const os::HttpTimeouts quick{1'000, 1'000, 1'000, 600};
    contract::LoopbackServer server;
    auto request = [&](int port, const char* path) {
        return run_update_request(os::real_os(),
                                  UpdateEndpoint{"127.0.0.1", static_cast<std::uint16_t>(port), false, path}, quick, "",
                                  nullptr, nullptr);
    };
    int closed_port = 0;
    {
        contract::LoopbackServer gone;
        closed_port = gone.port();
    }
    EXPECT_EQ(request(closed_port, "/sized").error(), t::SEND_FAILED) << "a refused connection";
    EXPECT_EQ(request(server.port(), "/stall").error(), t::NO_RESPONSE) << "silence after the request went out";
    EXPECT_EQ(request(server.port(), "/cut").error(), t::READ_FAILED);
    EXPECT_EQ(request(server.port(), "/redirect").error(), t::NO_RESPONSE) << "to plain http";
}

TEST_F(NetworkTest, RedirectsAreFollowedOnlyToHttpsOnTheSameHost) {
    const std::string body = payload(1'200'000, ELF);
    const std::string target = "/downloads/gen?size=1200000&magic=elf";
    auto via = [&](const std::string& location) {
        std::string escaped;
        for (char c : location) {
            static const char* hex = "0123456789ABCDEF";
            if (std::isalnum(static_cast<unsigned char>(c))) escaped += c;
            else escaped += std::string("%") + hex[(c >> 4) & 15] + hex[c & 15];
        }
        return ORIGIN + "/redirect?to=" + escaped;
    };
    contract::LoopbackServer plain;
    struct Case {
        std::string location;
        std::optional<std::string_view> text;  // none: followed
    } cases[] = {
        {ORIGIN + target, std::nullopt},
        {target, std::nullopt},
        {plain.url("/sized"), t::NO_RESPONSE},
        {"https://localhost" + target, t::NO_RESPONSE},
        {"ftp://127.0.0.1" + target, t::NO_RESPONSE},
    };
    for (const auto& c : cases) {
        fs::remove(exe_ + ".old");
        std::ofstream(exe_, std::ios::binary | std::ios::trunc) << OLD;
        auto got = install_from(via(c.location), sha256_hex(body), body.size());
        if (!c.text) {
            ASSERT_TRUE(got) << c.location << ": " << got.error();
            EXPECT_EQ(read_all(exe_), body);
        } else {
            ASSERT_FALSE(got) << c.location;
            EXPECT_EQ(got.error(), *c.text) << c.location;
            expect_untouched();
        }
    }
}

}  // namespace
}  // namespace zoravin::updater
