// The update check on the simulated OS: the allow-list, versions, the manifest and the command.
#include <gtest/gtest.h>

#include "support/fake_shell.h"
#include "updater/request.h"
#include "updater/texts.h"
#include "updater_support.h"

namespace zoravin::updater {
namespace {

using namespace testing;
namespace t = texts;

const std::string VERSION_URL = "https://" + HOST + "/v1/launcher/version";
const std::string FOREIGN = std::string(t::FOREIGN_HOST) + HOST;
const std::string DIGEST = std::string(64, 'A');

std::string offer_json(const std::string& version = "1.5.0", const std::string& url = "https://" + HOST + "/f/new.exe",
                       const std::string& sha = DIGEST) {
    return Json{{"available", true}, {"version", version}, {"sha256", sha},
                {"size", 1234},      {"url", url},         {"notes", "n"}}
        .dump();
}

TEST(ParseUpdateUrl, AcceptsOnlyTheUpdateHostOverHttpsAndTheLoopbackOverHttp) {
    struct Case {
        std::string text;
        std::optional<UpdateEndpoint> endpoint;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"  https://updates.example/a/b.exe?x=1 ", UpdateEndpoint{HOST, 443, true, "/a/b.exe?x=1"}, ""},
        {"https://updates.example/", UpdateEndpoint{HOST, 443, true, "/"}, ""},
        {"https://updates.example:443/a", std::nullopt, FOREIGN},
        {"https://updates.example.evil/a", std::nullopt, FOREIGN},
        {"https://UPDATES.example/a", std::nullopt, FOREIGN},
        {"http://updates.example/a", std::nullopt, FOREIGN},
        {"http://localhost:8080/a", std::nullopt, FOREIGN},
        {"http://127.0.0.1:8080/a/b.exe?x=1", UpdateEndpoint{"127.0.0.1", 8080, false, "/a/b.exe?x=1"}, ""},
        {"http://127.0.0.1:+80/", UpdateEndpoint{"127.0.0.1", 80, false, "/"}, ""},
        {"http://127.0.0.1:0/x", UpdateEndpoint{"127.0.0.1", 0, false, "/x"}, ""},
        {"http://127.0.0.1:8080", std::nullopt, std::string(t::TEST_URL_FORM)},
        {"http://127.0.0.1:/a", std::nullopt, std::string(t::TEST_URL_PORT)},
        {"http://127.0.0.1:70000/a", std::nullopt, std::string(t::TEST_URL_PORT)},
        {"http://127.0.0.1:+/a", std::nullopt, std::string(t::TEST_URL_PORT)},
        {"http://127.0.0.1:-1/a", std::nullopt, std::string(t::TEST_URL_PORT)},
        {"http://127.0.0.1:80a/a", std::nullopt, std::string(t::TEST_URL_PORT)},
    };
    for (const auto& c : cases) {
        auto got = parse_update_url(c.text, HOST);
        if (c.endpoint) {
            ASSERT_TRUE(got) << c.text << ": " << got.error();
            EXPECT_EQ(*got, *c.endpoint) << c.text;
        } else {
            ASSERT_FALSE(got) << c.text;
            EXPECT_EQ(got.error(), c.error) << c.text;
        }
    }
}

TEST(Versions, CompareAsNumbersAfterPrefixAndSuffix) {
    EXPECT_EQ(parse_version(" vV1.5.0-beta "), (VersionTriple{1, 5, 0}));
    EXPECT_EQ(parse_version("2"), (VersionTriple{2, 0, 0}));
    EXPECT_EQ(parse_version("1.2.3+build.5"), (VersionTriple{1, 2, 3}));
    for (const char* bad : {"", "v", "+7", "1.4.27.1", "1.2.", "1..2", "a.b", "4294967296", "1.-2"})
        EXPECT_FALSE(parse_version(bad)) << bad;

    EXPECT_TRUE(is_newer_version("1.4.26", "1.10.0"));
    EXPECT_TRUE(is_newer_version("1.4.26", "2"));
    EXPECT_TRUE(is_newer_version("1.4.26", "1.4.27-rc1"));
    EXPECT_FALSE(is_newer_version("1.4.26", "1.4.26"));
    EXPECT_FALSE(is_newer_version("1.4.26", "1.4.3"));
    EXPECT_FALSE(is_newer_version("1.4.26", "1.4.27.1"));
}

TEST(Manifest, ReadsObjectsAndArraysAndRefusesWrongShapes) {
    auto object =
        parse_remote_version_manifest(R"({"available":true,"version":"1.5.0","size":7,"other":[1,{"a":1,"a":2}]})");
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->available);
    EXPECT_EQ(object->size, 7u);
    EXPECT_EQ(object->notes, "");

    auto array = parse_remote_version_manifest(R"( [true, "1.5.0", "ab", 9] )");
    ASSERT_TRUE(array);
    EXPECT_EQ(array->sha256, "ab");
    EXPECT_EQ(array->size, 9u);
    EXPECT_EQ(array->url, "");

    for (const char* bad :
         {R"({"notes":null})", R"({"size":1.5})", R"({"size":-1})", R"({"size":18446744073709551616})",
          R"({"available":"true"})", R"({"version":"1","version":"2"})", R"({} x)", "not json", "", R"("text")",
          R"([true,"1","a",1,"u","n",7])", R"([null])"}) {
        auto got = parse_remote_version_manifest(bad);
        ASSERT_FALSE(got) << bad;
        EXPECT_EQ(got.error(), t::MANIFEST_INVALID);
    }
}

class CheckTest : public ::testing::Test {
protected:
    Result<LauncherUpdateCheck> check(std::string body, int status = 200) {
        os.set_http(VERSION_URL, {status, std::nullopt, std::move(body), ""});
        return check_for_update(os, settings());
    }
    os::SimOs os;
};

TEST_F(CheckTest, AnswersAnOfferLowerCasedAndTrimmed) {
    auto got = check(offer_json(" V1.5.0-beta "));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(to_json(*got), (Json{{"currentVersion", "1.4.26"},
                                   {"updateAvailable", true},
                                   {"latestVersion", "1.5.0-beta"},
                                   {"downloadUrl", "https://" + HOST + "/f/new.exe"},
                                   {"sha256", std::string(64, 'a')},
                                   {"size", 1234},
                                   {"notes", "n"}}));
}

TEST_F(CheckTest, WithoutAUsableOfferAnswersTheCurrentVersion) {
    for (const auto& body :
         {offer_json("9.0.0", ""), offer_json("9.0.0", "https://" + HOST + "/x", std::string(63, 'a')),
          std::string(R"({"available":false,"version":"9.0.0"})"), std::string("{}")}) {
        auto got = check(body);
        ASSERT_TRUE(got) << body;
        EXPECT_FALSE(got->update_available);
        EXPECT_EQ(got->latest_version, "1.4.26");
        EXPECT_EQ(got->download_url, "");
        EXPECT_EQ(got->sha256, "");
    }
}

TEST_F(CheckTest, AnOfferThatIsNotNewerStillFillsItsFields) {
    auto got = check(offer_json("1.4.27.1", "https://" + HOST + "/x", std::string(64, 'z')));
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->update_available);
    EXPECT_EQ(got->latest_version, "1.4.27.1");
    EXPECT_EQ(got->sha256, std::string(64, 'z'));
}

TEST_F(CheckTest, FailuresGiveOneText) {
    EXPECT_EQ(check(offer_json("1.5.0", "https://evil.example/x")).error(), FOREIGN);
    EXPECT_EQ(check(offer_json("1.5.0", "http://localhost:80/x")).error(), FOREIGN);
    EXPECT_EQ(check("{}", 404).error(), std::string(t::HTTP_STATUS) + "404");
    EXPECT_EQ(check("{} trailing").error(), t::MANIFEST_INVALID);

    std::string exact = "{}" + std::string(MAX_VERSION_BODY - 2, ' ');
    EXPECT_TRUE(check(exact));
    EXPECT_EQ(check(exact + " ").error(), t::MANIFEST_TOO_LARGE);

    os::SimOs offline;
    EXPECT_EQ(check_for_update(offline, settings()).error(), t::SEND_FAILED);
}

TEST_F(CheckTest, RequestFailuresGiveTheTextOfTheirStep) {
    struct Case {
        std::optional<os::HttpStage> reached;
        std::string text;
    } cases[] = {
        {std::nullopt, std::string(t::SESSION_FAILED)},
        {os::HttpStage::Opened, std::string(t::CONNECT_FAILED) + HOST + std::string(t::CONNECT_FAILED_END)},
        {os::HttpStage::Connected, std::string(t::REQUEST_FAILED)},
        {os::HttpStage::Requested, std::string(t::SEND_FAILED)},
        {os::HttpStage::Sent, std::string(t::NO_RESPONSE)},
        {os::HttpStage::Answered, std::string(t::STATUS_UNREADABLE)},
    };
    for (const auto& c : cases) {
        os.set_http(VERSION_URL, {200, std::nullopt, "", "broken", c.reached});
        EXPECT_EQ(check_for_update(os, settings()).error(), c.text);
    }
}

TEST(RedirectTarget, OnlyHttpsOnTheEndpointsOwnHost) {
    const UpdateEndpoint from{HOST, 443, true, "/v1/launcher/version?x=1"};
    const UpdateEndpoint test_form{"127.0.0.1", 8080, false, "/a/b"};
    struct Case {
        UpdateEndpoint from;
        std::string location;
        std::optional<UpdateEndpoint> to;
    } cases[] = {
        {from, "https://" + HOST + "/v2/version", UpdateEndpoint{HOST, 443, true, "/v2/version"}},
        {from, "HTTPS://UPDATES.example?y", UpdateEndpoint{HOST, 443, true, "/?y"}},
        {from, "//" + HOST + "/p#frag", UpdateEndpoint{HOST, 443, true, "/p"}},
        {from, "/other?z=2", UpdateEndpoint{HOST, 443, true, "/other?z=2"}},
        {from, "next", UpdateEndpoint{HOST, 443, true, "/v1/launcher/next"}},
        {test_form, "https://127.0.0.1/f", UpdateEndpoint{"127.0.0.1", 443, true, "/f"}},
        {from, "http://" + HOST + "/v2", std::nullopt},
        {from, "https://evil.example/v2", std::nullopt},
        {from, "https://" + HOST + ".evil.example/", std::nullopt},
        {from, "https://" + HOST + ":8443/v2", std::nullopt},
        {from, "https://user@" + HOST + "/v2", std::nullopt},
        {from, "//evil.example/v2", std::nullopt},
        {from, "ftp://" + HOST + "/v2", std::nullopt},
        {from, "javascript:alert(1)", std::nullopt},
        {from, "/a b", std::nullopt},
        {from, "", std::nullopt},
        {test_form, "/c", std::nullopt},
        {test_form, "http://127.0.0.1:8080/c", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(redirect_target(c.from, c.location), c.to) << c.location;
}

TEST_F(CheckTest, RedirectsAreFollowedOnlyWhereAllowedAndNotForever) {
    const std::string moved = "https://" + HOST + "/v2/version";
    os.set_http(moved, {200, std::nullopt, offer_json(), ""});
    for (int status : {301, 302, 303, 307, 308}) {
        os.set_http(VERSION_URL, {status, std::nullopt, "", "", std::nullopt, "/v2/version"});
        auto got = check_for_update(os, settings());
        ASSERT_TRUE(got) << status << " " << got.error();
        EXPECT_TRUE(got->update_available);
    }
    for (const std::string& location : {"http://" + HOST + "/v2/version", std::string("https://evil.example/")}) {
        os.set_http(VERSION_URL, {302, std::nullopt, "", "", std::nullopt, location});
        EXPECT_EQ(check_for_update(os, settings()).error(), t::NO_RESPONSE) << location;
    }
    os.set_http(VERSION_URL, {302, std::nullopt, "", "", std::nullopt, VERSION_URL});
    EXPECT_EQ(check_for_update(os, settings()).error(), t::NO_RESPONSE) << "a loop";
    // A redirect without a target is just another status.
    os.set_http(VERSION_URL, {302, std::nullopt, "", ""});
    EXPECT_EQ(check_for_update(os, settings()).error(), std::string(t::HTTP_STATUS) + "302");
}

// A pool that drops its work, as a shutting-down runtime does.
class DroppingApp : public fakes::FakeApp {
public:
    void spawn_blocking(std::function<void()>) override {}
};

TEST(CheckCommand, RemembersTheLatestOfferAndReportsATaskThatNeverRan) {
    os::SimOs os;
    fakes::FakeApp app;
    app.set_run_tasks_inline(true);
    OfferMemory offers;
    os.set_http(VERSION_URL, {200, std::nullopt, offer_json(), ""});
    auto answer = check_launcher_update(app, os, settings(), offers);
    ASSERT_TRUE(answer);
    EXPECT_EQ(app.blocking_tasks_spawned(), 1u);
    EXPECT_EQ((*answer)["updateAvailable"], true);
    EXPECT_TRUE(offers.matches("https://" + HOST + "/f/new.exe", std::string(64, 'a'), 1234));

    // A later failed check says nothing about the offer, so it stays installable ...
    os.set_http(VERSION_URL, {503, std::nullopt, "", ""});
    EXPECT_FALSE(check_launcher_update(app, os, settings(), offers));
    EXPECT_TRUE(offers.matches("https://" + HOST + "/f/new.exe", std::string(64, 'a'), 1234));
    // ... but a check that offers nothing withdraws it.
    os.set_http(VERSION_URL, {200, std::nullopt, "{}", ""});
    EXPECT_TRUE(check_launcher_update(app, os, settings(), offers));
    EXPECT_FALSE(offers.matches("https://" + HOST + "/f/new.exe", std::string(64, 'a'), 1234));

    DroppingApp dropping;
    auto dropped = check_launcher_update(dropping, os, settings(), offers);
    ASSERT_FALSE(dropped);
    EXPECT_TRUE(dropped.error().starts_with(t::CHECK_TASK_FAILED)) << dropped.error();
}

}  // namespace
}  // namespace zoravin::updater
