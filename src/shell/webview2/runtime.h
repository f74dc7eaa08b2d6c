// Finding the WebView2 runtime through the SDK's loader (WebView2Loader.dll, shipped beside the
// executable and loaded at run time), and what the player reads when it is missing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zoravin::shell::webview2 {

inline constexpr std::wstring_view LOADER_DLL = L"WebView2Loader.dll";
// What the player reads when the runtime is missing: what to install and where to get it.
inline constexpr std::string_view RUNTIME_MISSING_TEXT =
    "ไม่พบ Microsoft Edge WebView2 Runtime ในเครื่องนี้ ZORAVIN Launcher จึงเปิดไม่ได้\n\n"
    "กรุณาดาวน์โหลดและติดตั้ง WebView2 Runtime (Evergreen) จาก Microsoft ที่\n"
    "https://go.microsoft.com/fwlink/p/?LinkId=2124703\n"
    "แล้วเปิด ZORAVIN Launcher อีกครั้ง";

// The installed runtime's version, or nothing when the loader or the runtime is missing.
std::optional<std::string> installed_runtime_version();

}  // namespace zoravin::shell::webview2
