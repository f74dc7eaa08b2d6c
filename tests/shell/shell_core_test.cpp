#include <gtest/gtest.h>

#include <atomic>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "shell/context.h"
#include "shell/external_urls.h"
#include "shell/first_show.h"
#include "shell/page_scripts.h"

namespace zoravin::shell {
namespace {

class FakeAssets final : public AssetSource {
public:
    std::map<std::string, std::string, std::less<>> files;
    std::optional<std::string> get(std::string_view key) const override {
        auto it = files.find(key);
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string_view> keys() const override { return {}; }
    std::vector<std::string> script_hashes(std::string_view page) const override {
        std::vector<std::string> out{"'sha256-global'"};
        if (page == "/index.html") out.push_back("'sha256-page'");
        return out;
    }
};

AppContext context_with(const FakeAssets& assets) {
    AppContext c;
    c.security_policy = "default-src 'self'; script-src 'self'; style-src 'self'";
    c.assets = &assets;
    return c;
}

TEST(ServeAsset, FollowsTheLookupOrderAndEndsAtThePage) {
    FakeAssets assets;
    assets.files = {{"/index.html", "page"},
                    {"/about.html", "about"},
                    {"/docs/index.html", "docs"},
                    {"/map/zones.json", "{}"},
                    {"/docs", "bare"}};
    const auto context = context_with(assets);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/map/zones.json", "/map/zones.json"},
        {"/about", "/about.html"},
        {"/docs", "/docs"},
        {"/docs/", "/docs/index.html"},
        {"/no/such/route", "/index.html"},
        {"/../etc/passwd", "/index.html"},
        {"map/zones.json", "/map/zones.json"},
    };
    for (const auto& [path, key] : cases) {
        auto served = serve_asset(context, path);
        ASSERT_TRUE(served) << path;
        EXPECT_EQ(served->key, key) << path;
        EXPECT_EQ(served->body, *assets.get(key)) << path;
    }
}

TEST(ServeAsset, HtmlCarriesThePolicyWithTheScriptHashesOthersNone) {
    FakeAssets assets;
    assets.files = {{"/index.html", "page"}, {"/a.js", "js"}};
    const auto context = context_with(assets);
    auto page = serve_asset(context, "/");
    ASSERT_TRUE(page && page->security_policy);
    EXPECT_EQ(*page->security_policy,
              "default-src 'self'; script-src 'self' 'sha256-global' 'sha256-page'; style-src 'self'");
    auto script = serve_asset(context, "/a.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->content_type, "text/javascript");
    EXPECT_FALSE(script->security_policy);
}

TEST(ServeAsset, NothingWithoutAPage) {
    FakeAssets assets;
    EXPECT_FALSE(serve_asset(context_with(assets), "/"));
    AppContext no_assets;
    EXPECT_FALSE(serve_asset(no_assets, "/"));
}

TEST(ContentType, ByExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/index.html", "text/html"},
        {"/a.js", "text/javascript"},
        {"/s.css", "text/css"},
        {"/d.json", "application/json"},
        {"/i.png", "image/png"},
        {"/i.WEBP", "image/webp"},
        {"/i.svg", "image/svg+xml"},
        {"/x.bin", "application/octet-stream"},
        {"/noext", "application/octet-stream"},
    };
    for (const auto& [key, type] : cases) EXPECT_EQ(content_type_for(key), type) << key;
}

TEST(PolicyWithScriptHashes, ExtendsScriptSrcWhereverItStands) {
    const std::vector<std::string> h{"'sha256-A'", "'sha256-B'"};
    EXPECT_EQ(policy_with_script_hashes("script-src 'self'", h), "script-src 'self' 'sha256-A' 'sha256-B'");
    EXPECT_EQ(policy_with_script_hashes("default-src 'self'; script-src 'self'; img-src x", h),
              "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'; img-src x");
    // script-src-elem is another directive; a missing script-src is added.
    EXPECT_EQ(policy_with_script_hashes("script-src-elem 'self'", h),
              "script-src-elem 'self'; script-src 'sha256-A' 'sha256-B'");
    EXPECT_EQ(policy_with_script_hashes("default-src 'self'", {}), "default-src 'self'");
}

TEST(Opener, AllowsOnlyWebMailAndPhoneLinks) {
    for (const char* url :
         {"https://example.com/x", "http://127.0.0.1:8081/", "mailto:a@b.c", "tel:+6612345", "HTTPS://EXAMPLE.COM"})
        EXPECT_TRUE(opener_allows(url)) << url;
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "steam://rungameid/376210", "http:example",
                            " https://example.com", "https://exa\nmple.com", "", "https://", "data:text/html,x",
                            "ms-settings:privacy-microphone", "zoravin://localhost/index.html",
                            // A quote would end the argument the system's handler gets.
                            "mailto:a@b.c\" /c calc", "tel:+66\"1", "https://example.com/\"x"})
        EXPECT_FALSE(opener_allows(url)) << url;
}

TEST(Opener, TheLinkScriptTakesTheSchemesOfTheOpenersList) {
    // Both come from one list; the script compares a URL's protocol, which ends at the colon.
    const std::string script = link_click_script();
    EXPECT_EQ(script.find("__EXTERNAL_SCHEMES__"), std::string::npos);
    std::string schemes;
    for (std::string_view prefix : EXTERNAL_URL_PREFIXES) {
        EXPECT_TRUE(opener_allows(std::string(prefix) + "x")) << prefix;
        schemes += (schemes.empty() ? "'" : ", '") + std::string(prefix.substr(0, prefix.find(':') + 1)) + "'";
    }
    EXPECT_NE(script.find("new Set([" + schemes + "])"), std::string::npos) << script;
    EXPECT_NE(script.find("['http:', 'https:', 'mailto:', 'tel:']"), std::string::npos);
}

TEST(AppOrigin, OnlyTheApplicationsOwnOrigin) {
    for (const char* url : {"zoravin://localhost", "zoravin://localhost/", "zoravin://localhost/index.html?mode=x",
                            "zoravin://localhost#a"})
        EXPECT_TRUE(is_app_origin_url(url)) << url;
    for (const char* url : {"zoravin://localhost.evil/", "zoravin://localhost:80/", "https://localhost/",
                            "zoravin://other/", "about:blank", ""})
        EXPECT_FALSE(is_app_origin_url(url)) << url;
}

TEST(AppUrl, APathIsAPageOfTheAppsOriginAndAFullUrlStaysAsItIs) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"index.html", "zoravin://localhost/index.html"},
        {"/index.html?mode=ingame-overlay", "zoravin://localhost/index.html?mode=ingame-overlay"},
        {"", "zoravin://localhost/"},
        {"zoravin://localhost/map", "zoravin://localhost/map"},
    };
    for (const auto& [url, page] : cases) EXPECT_EQ(app_url(url), page) << url;
}

// Real threads: the teardown's wait returns only once every counted thread has ended, also one
// spawned just before it.
TEST(AppThreads, TheTeardownWaitsUntilEveryThreadThatUsesTheAppHasEnded) {
    os::Os& os = os::real_os();
    std::atomic<int> cycles{0};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(spawn_app_thread(os, [&] {
            while (!app_threads_stopping()) {
                cycles.fetch_add(1);
                os.sleep_ms(1);
            }
        }));
    EXPECT_FALSE(wait_for_app_threads(os, 30)) << "still running";
    stop_app_threads();
    EXPECT_TRUE(wait_for_app_threads(os, 5'000));
    const int after = cycles.load();
    os.sleep_ms(20);
    EXPECT_EQ(cycles.load(), after) << "nothing runs after the wait";
}

TEST(RejectionTexts, NameTheCommand) {
    EXPECT_EQ(not_found_message("nope"), "command nope not found");
    EXPECT_EQ(invalid_argument_message("write_clipboard_text", "text", "expected a string"),
              "invalid args `text` for command `write_clipboard_text`: expected a string");
}

// A window is first shown once, when its page has finished or failed to load, or at the
// fallback; a caller's own show or hide settles it; a window created hidden is never shown.
TEST(FirstShow, ShowsOnceWhenThePageHasLoadedOrAtTheFallback) {
    using enum PageLoad;
    enum Step { Load, Fallback, Cancel };
    struct Case {
        const char* name;
        bool pending;
        std::vector<std::pair<Step, PageLoad>> steps;
        std::vector<bool> shows;  // one answer per step (Cancel answers false)
        bool still_pending = false;
    };
    const std::vector<Case> cases{
        {"started and committed are not yet painted", true, {{Load, Started}, {Load, Committed}}, {false, false}, true},
        {"finished", true, {{Load, Committed}, {Load, Finished}}, {false, true}},
        {"failed", true, {{Load, Failed}}, {true}},
        {"only the first finished load",
         true,
         {{Load, Finished}, {Load, Finished}, {Fallback, Started}},
         {true, false, false}},
        {"the fallback, and no load after it", true, {{Fallback, Started}, {Load, Finished}}, {true, false}},
        {"a caller's show or hide first",
         true,
         {{Cancel, Started}, {Load, Finished}, {Fallback, Started}},
         {false, false, false}},
        {"created hidden", false, {{Load, Finished}, {Fallback, Started}}, {false, false}},
    };
    for (const auto& c : cases) {
        FirstShow first(c.pending);
        std::vector<bool> shows;
        for (const auto& [step, stage] : c.steps) {
            if (step == Load) shows.push_back(first.on_load(stage));
            else if (step == Fallback) shows.push_back(first.on_fallback());
            else {
                first.cancel();
                shows.push_back(false);
            }
        }
        EXPECT_EQ(shows, c.shows) << c.name;
        EXPECT_EQ(first.pending(), c.still_pending) << c.name;
    }
}

}  // namespace
}  // namespace zoravin::shell
