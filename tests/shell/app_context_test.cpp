#include <gtest/gtest.h>

#include <brotli/encode.h>

#include "app_context/app_context.h"
#include "app_context/asset_table.h"

namespace zoravin::app_context {
namespace {

std::vector<unsigned char> brotli(const std::string& text) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// A small table laid out as the generator lays it out.
struct Fixture {
    std::vector<unsigned char> blob;
    std::vector<AssetEntry> entries;
    std::vector<std::string> keys;
    std::array<std::string_view, 2> global{"'sha256-g1'", "'sha256-g2'"};
    std::array<PageHashRange, 1> ranges{{{"/index.html", 0, 1}}};
    std::array<std::string_view, 1> page{"'sha256-p'"};
    AssetTable table{};

    Fixture(std::initializer_list<std::pair<std::string, std::string>> files) {
        keys.reserve(files.size());
        for (const auto& [key, text] : files) {
            auto packed = brotli(text);
            keys.push_back(key);
            entries.push_back({keys.back(), blob.size(), packed.size(), text.size()});
            blob.insert(blob.end(), packed.begin(), packed.end());
        }
        table = {entries, global, ranges, page, blob.data(), blob.size()};
    }
};

TEST(EmbeddedAssets, FindsEveryKeyAndDecompressesIt) {
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    Fixture f{{"/_app/a.js", "console.log(1)"}, {"/index.html", "<p>หน้า</p>"}, {"/map/big.webp", big}};
    EmbeddedAssets assets(f.table);
    EXPECT_EQ(assets.get("/index.html"), "<p>หน้า</p>");
    EXPECT_EQ(assets.get("/_app/a.js"), "console.log(1)");
    EXPECT_EQ(assets.get("/map/big.webp"), big);
    for (const char* missing : {"/", "/index", "/index.html/", "", "/zzz"})
        EXPECT_FALSE(assets.get(missing)) << missing;
    EXPECT_EQ(assets.keys().size(), 3u);
}

TEST(EmbeddedAssets, DamagedDataGivesNothing) {
    Fixture f{{"/a.json", "{\"a\":1}"}, {"/b.json", "{\"b\":2}"}};
    f.blob[f.entries[0].offset + 1] ^= 0x5a;
    f.entries[1].size += 1;  // claims more than the stream holds
    EmbeddedAssets assets(f.table);
    EXPECT_FALSE(assets.get("/a.json"));
    EXPECT_FALSE(assets.get("/b.json"));
    f.entries[1].compressed_size = f.blob.size() * 2;  // reaches past the blob
    EXPECT_FALSE(assets.get("/b.json"));
}

TEST(EmbeddedAssets, ScriptHashesAreTheGlobalOnesThenThePages) {
    Fixture f{{"/index.html", "x"}};
    EmbeddedAssets assets(f.table);
    EXPECT_EQ(assets.script_hashes("/index.html"),
              (std::vector<std::string>{"'sha256-g1'", "'sha256-g2'", "'sha256-p'"}));
    EXPECT_EQ(assets.script_hashes("/other.html"), (std::vector<std::string>{"'sha256-g1'", "'sha256-g2'"}));
}

TEST(EmbeddedAssets, TheBuiltTableIsSortedAndHoldsThePage) {
    const auto& table = generated::TABLE;
    for (std::size_t i = 1; i < table.entries.size(); ++i) EXPECT_LT(table.entries[i - 1].key, table.entries[i].key);
    auto page = embedded_assets().get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("<html"), std::string::npos);
    for (auto hash : table.global_hashes) EXPECT_EQ(hash.size(), 53u) << hash;
}

TEST(Context, CarriesIdentityWindowPolicyAndPermissions) {
    auto built = build_context();
    ASSERT_TRUE(built) << built.error();
    const auto& c = built.value();
    EXPECT_EQ(c.identity.product_name, "ZORAVIN Launcher");
    EXPECT_EQ(c.identity.version, "1.4.26");
    EXPECT_EQ(c.identity.identifier, "com.zoravin.launcher.preview");
    const auto& w = c.main_window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "ZORAVIN Launcher");
    EXPECT_EQ(w.width, 1440);
    EXPECT_EQ(w.height, 840);
    EXPECT_EQ(w.min_width, 940);
    EXPECT_EQ(w.min_height, 600);
    EXPECT_FALSE(w.maximizable);
    EXPECT_FALSE(w.decorations);
    EXPECT_TRUE(w.resizable);
    ASSERT_TRUE(w.background);
    EXPECT_EQ((std::array{w.background->r, w.background->g, w.background->b, w.background->a}),
              (std::array<std::uint8_t, 4>{14, 9, 25, 255}));
    EXPECT_TRUE(c.security_policy.starts_with("default-src 'self'; connect-src 'self' "));
    EXPECT_NE(c.security_policy.find("; script-src 'self'"), std::string::npos);
    EXPECT_NE(c.security_policy.find("http://127.0.0.1:8787"), std::string::npos);
}

TEST(Context, WindowPermissionsHoldOnlyForTheTwoWindows) {
    auto built = build_context();
    ASSERT_TRUE(built);
    namespace p = shell::permission;
    const std::string_view ops[] = {p::CLOSE,        p::MINIMIZE,      p::START_DRAGGING,
                                    p::SET_SIZE,     p::SET_POSITION,  p::SET_IGNORE_CURSOR_EVENTS,
                                    p::CORE_DEFAULT, p::OPENER_DEFAULT};
    for (auto op : ops) {
        EXPECT_TRUE(built->window_may("main", op)) << op;
        EXPECT_TRUE(built->window_may("ingame-overlay", op)) << op;
        for (const char* other : {"probe", "Main", "", "ingame-overlay2"})
            EXPECT_FALSE(built->window_may(other, op)) << other;
    }
    EXPECT_FALSE(built->window_may("main", "core:window:allow-maximize"));
}

TEST(Context, RefusesAVersionThatIsNoSemanticVersion) {
    for (const char* good : {"1.4.26", "0.0.0", "1.2.3-beta.1", "1.2.3+build.5", "10.20.30-rc.1+x"})
        EXPECT_TRUE(is_semantic_version(good)) << good;
    for (const char* bad : {"1.4", "1.4.26.0", "01.4.26", "1.4.x", "", "1..2", "1.2.3-", "1.2.3-01", "v1.2.3"})
        EXPECT_FALSE(is_semantic_version(bad)) << bad;
    EXPECT_FALSE(build_context("1.4", embedded_assets(), "default-src 'self'"));
}

}  // namespace
}  // namespace zoravin::app_context
