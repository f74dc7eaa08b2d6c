// The launcher's resources as Windows reads them: the version, the icon group and the manifest.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string_view resource(const wchar_t* type, WORD id) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
    if (!found) return {};
    const void* data = LockResource(LoadResource(nullptr, found));
    return {static_cast<const char*>(data), SizeofResource(nullptr, found)};
}

std::string utf16(std::wstring_view text) {
    return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)};
}

#pragma pack(push, 2)
struct GroupHeader {
    WORD reserved, type, count;
};
struct GroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST(LauncherResources, VersionNamesTheProductAndItsVersion) {
    const std::string_view version = resource(MAKEINTRESOURCEW(16) /* RT_VERSION */, 1);
    ASSERT_FALSE(version.empty());
    const DWORD signature = 0xFEEF04BD;
    const auto at = version.find(std::string_view(reinterpret_cast<const char*>(&signature), sizeof signature));
    ASSERT_NE(at, std::string_view::npos);
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, version.data() + at, sizeof fixed);
    EXPECT_EQ(fixed.dwFileVersionMS, MAKELONG(4, 1));
    EXPECT_EQ(fixed.dwFileVersionLS, MAKELONG(0, 26));
    EXPECT_EQ(fixed.dwProductVersionMS, MAKELONG(4, 1));
    EXPECT_EQ(fixed.dwProductVersionLS, MAKELONG(0, 26));
    for (auto [key, value] : {std::pair{L"ProductName", L"ZORAVIN Launcher"},
                              {L"FileDescription", L"ZORAVIN Launcher"},
                              {L"CompanyName", L"ZORAVIN"},
                              {L"FileVersion", L"1.4.26"},
                              {L"ProductVersion", L"1.4.26"}}) {
        const auto key_at = version.find(utf16(key));
        ASSERT_NE(key_at, std::string_view::npos) << std::string(utf16(key));
        const auto value_at = version.find(utf16(std::wstring(value) + L'\0'), key_at);
        EXPECT_LT(value_at, key_at + 64) << "the value of each key follows it";
    }
}

TEST(LauncherResources, IconGroup32512HoldsSevenSizesIn32Bits) {
    const std::string_view group = resource(MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, 32512);
    ASSERT_GE(group.size(), sizeof(GroupHeader));
    GroupHeader header;
    std::memcpy(&header, group.data(), sizeof header);
    EXPECT_EQ(header.type, 1);
    ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(GroupEntry));
    std::vector<int> sizes;
    for (WORD i = 0; i < header.count; ++i) {
        GroupEntry entry;
        std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
        sizes.push_back(entry.width == 0 ? 256 : entry.width);
        EXPECT_EQ(entry.width, entry.height);
        EXPECT_EQ(entry.bit_count, 32) << sizes.back();
        EXPECT_FALSE(resource(MAKEINTRESOURCEW(3) /* RT_ICON */, entry.id).empty()) << sizes.back();
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}

TEST(LauncherResources, ManifestAsksForCommonControlsSix) {
    const std::string_view manifest = resource(MAKEINTRESOURCEW(24) /* RT_MANIFEST */, 1);
    const auto at = manifest.find(R"(name="Microsoft.Windows.Common-Controls")");
    ASSERT_NE(at, std::string_view::npos);
    EXPECT_NE(manifest.find(R"(version="6.0.0.0")", at), std::string_view::npos);
}

}  // namespace
