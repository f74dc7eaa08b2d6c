#include "steam/vdf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zoravin::vdf;
using Strings = std::vector<std::string>;

TEST(LexVdfTokens, ResolvesSteamEscapesAndKeepsOtherBackslashes) {
    const struct {
        std::string line;
        Strings tokens;
    } cases[] = {
        {R"(		"buildid"		"123")", {"buildid", "123"}},
        {R"("1"  "D:\\SteamLibrary")", {"1", R"(D:\SteamLibrary)"}},
        {R"("a\"b" "c\\d")", {"a\"b", R"(c\d)"}},
        {R"("C:\Games\x")", {R"(C:\Games\x)"}},  // \G and \x are not escapes
        {R"("tab\there\nline")", {"tab\there\nline"}},
        {R"("" "")", {"", ""}},
        {R"("unterminated)", {"unterminated"}},
        {"\"ends with backslash\\", {"ends with backslash\\"}},
        {R"({ } bare words)", {}},
        {R"("key" { "inner" })", {"key", "inner"}},
    };
    for (const auto& c : cases) EXPECT_EQ(lex_vdf_tokens(c.line), c.tokens) << c.line;
}

TEST(Utf8, RejectsMalformedSequences) {
    EXPECT_TRUE(is_valid_utf8("plain \"ascii\""));
    EXPECT_TRUE(is_valid_utf8("ไทย and 🦖"));
    for (const std::string bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ok\x80"}) {
        EXPECT_FALSE(is_valid_utf8(bad)) << bad.size();
    }
}

const char* const MODERN_LIBRARIES = R"("libraryfolders"
{
	"0"
	{
		"path"		"C:\\Program Files (x86)\\Steam"
		"label"		""
		"contentid"		"5190826839046291424"
		"totalsize"		"0"
		"apps"
		{
			"228980"		"424813592"
			"376210"		"123456789"
		}
	}
	"1"
	{
		"path"		"E:\\SteamLibrary"
		"apps"
		{
			"376210"		"39123612345"
		}
	}
}
)";

const char* const OLD_LIBRARIES =
    "\"LibraryFolders\"\r\n{\r\n\t\"TimeNextStatsReport\"\t\t\"1577836800\"\r\n"
    "\t\"ContentStatsID\"\t\t\"-4711\"\r\n\t\"1\"\t\t\"D:\\\\SteamLibrary\"\r\n"
    "\t\"2\"\t\t\"F:\\\\Games\\\\Steam\"\r\n}\r\n";

TEST(LibraryFolders, TakesOnlyLibraryPathsFromEitherLayout) {
    const struct {
        const char* name;
        std::string text;
        Strings folders;
    } cases[] = {
        {"modern layout: app sizes are not folders",
         MODERN_LIBRARIES,
         {R"(C:\Program Files (x86)\Steam)", R"(E:\SteamLibrary)"}},
        {"old layout with CRLF", OLD_LIBRARIES, {R"(D:\SteamLibrary)", R"(F:\Games\Steam)"}},
        {"braces on the key's line",
         "\"libraryfolders\" {\n\"0\" {\n\"path\" \"/home/p/Steam\"\n}\n}\n",
         {"/home/p/Steam"}},
        {"blank and padded values", "\"libraryfolders\"\n{\n\"1\" \"  \"\n\"2\" \" /mnt/lib \"\n}\n", {"/mnt/lib"}},
        {"path outside a numbered block",
         "\"libraryfolders\"\n{\n\"path\" \"/x\"\n\"extra\"\n{\n\"path\" \"/y\"\n}\n}\n",
         {}},
        {"truncated file",
         "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/lib/a\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"37",
         {"/lib/a"}},
        {"stray closing braces", "}\n}\n\"libraryfolders\"\n{\n\"1\" \"/ok\"\n}\n}\n", {"/ok"}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_library_folders(c.text), c.folders) << c.name;
}

TEST(LibraryFolders, DeepNestingIsBoundedAndRecovers) {
    std::string text = "\"libraryfolders\"\n{\n";
    for (int i = 0; i < 10000; ++i) text += "{\n";
    text += "\"1\" \"/too/deep\"\n";
    for (int i = 0; i < 10000; ++i) text += "}\n";
    text += "\"2\" \"/after\"\n}\n";
    EXPECT_EQ(parse_library_folders(text), Strings{"/after"});
}

const char* const MANIFEST = R"("AppState"
{
	"appid"		"376210"
	"Universe"		"1"
	"name"		"The Isle"
	"StateFlags"		"4"
	"installdir"		"The Isle"
	"buildid"		"14612345"
	"TargetBuildID"		"14612345"
	"InstalledDepots"
	{
		"376211"
		{
			"manifest"		"8101112131415161718"
			"size"		"39123612345"
		}
	}
	"UserConfig"
	{
		"language"		"english"
		"BetaKey"		"evrima"
	}
	"MountedConfig"
	{
		"language"		"english"
		"BetaKey"		"legacy"
	}
}
)";

TEST(AppManifest, ReadsStateUserAndMountedConfig) {
    const AppManifestInfo m = parse_app_manifest(MANIFEST);
    EXPECT_EQ(m.buildid, "14612345");
    EXPECT_EQ(m.targetbuildid, "14612345");
    EXPECT_EQ(m.stateflags, 4u);
    EXPECT_EQ(m.installdir, "The Isle");
    EXPECT_EQ(m.user_beta_key, "evrima");
    EXPECT_EQ(m.mounted_beta_key, "legacy");
}

TEST(AppManifest, EdgeCases) {
    const struct {
        const char* name;
        std::string text;
        std::string buildid;
        std::uint32_t stateflags;
        std::string user_beta;
    } cases[] = {
        {"later duplicate key in other case wins", "\"AppState\"\n{\n\"buildid\" \"1\"\n\"BUILDID\" \" 2 \"\n}\n", "2",
         0, ""},
        {"values of nested sections are ignored",
         "\"AppState\"\n{\n\"InstalledDepots\"\n{\n\"buildid\" \"9\"\n}\n\"buildid\" \"3\"\n}\n", "3", 0, ""},
        {"stateflags not a number", "\"AppState\"\n{\n\"StateFlags\" \"4x\"\n}\n", "", 0, ""},
        {"stateflags beyond 32 bits", "\"AppState\"\n{\n\"StateFlags\" \"4294967300\"\n}\n", "", 0, ""},
        {"comments and escapes",
         "// written by Steam\n\"AppState\"\n{\n\"UserConfig\"\n{\n\"BetaKey\" \"a\\\\b\"\n}\n}\n", "", 0, "a\\b"},
        {"keys outside AppState", "\"buildid\" \"5\"\n\"Other\"\n{\n\"buildid\" \"6\"\n}\n", "", 0, ""},
        {"truncated in the middle of a token", "\"AppState\"\n{\n\"StateFlags\" \"1026\"\n\"buildid\" \"77", "77", 1026,
         ""},
    };
    for (const auto& c : cases) {
        const AppManifestInfo m = parse_app_manifest(c.text);
        EXPECT_EQ(m.buildid, c.buildid) << c.name;
        EXPECT_EQ(m.stateflags, c.stateflags) << c.name;
        EXPECT_EQ(m.user_beta_key, c.user_beta) << c.name;
    }
}
