// Finding the WebView2 runtime through the SDK's loader (WebView2Loader.dll, shipped beside the
// executable and loaded at run time), and what the player reads when it is missing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zoravin::shell::webview2 {

inline constexpr std::string_view LOADER_DLL = ZORAVIN_WEBVIEW2_LOADER_NAME;
// What the player reads when the loader is not beside the executable: which file, and where.
inline constexpr std::string_view LOADER_MISSING_TEXT = "ไม่พบไฟล์ " ZORAVIN_WEBVIEW2_LOADER_NAME
                                                        " ในโฟลเดอร์เดียวกับ ZORAVIN Launcher จึงเปิดโปรแกรมไม่ได้\n\n"
                                                        "กรุณาวางไฟล์ " ZORAVIN_WEBVIEW2_LOADER_NAME
                                                        " ไว้ในโฟลเดอร์เดียวกับโปรแกรม "
                                                        "(ไฟล์นี้มาพร้อมกับ ZORAVIN Launcher) แล้วเปิด ZORAVIN Launcher อีกครั้ง";
// What the player reads when the runtime is missing: what to install and where to get it.
inline constexpr std::string_view RUNTIME_MISSING_TEXT =
    "ไม่พบ Microsoft Edge WebView2 Runtime ในเครื่องนี้ ZORAVIN Launcher จึงเปิดไม่ได้\n\n"
    "กรุณาดาวน์โหลดและติดตั้ง WebView2 Runtime (Evergreen) จาก Microsoft ที่\n"
    "https://go.microsoft.com/fwlink/p/?LinkId=2124703\n"
    "แล้วเปิด ZORAVIN Launcher อีกครั้ง";

// Whether the loader beside the executable (or the system's) could be loaded.
bool loader_available();
// The installed runtime's version, or nothing when the loader or the runtime is missing.
std::optional<std::string> installed_runtime_version();

}  // namespace zoravin::shell::webview2
