// The opener on Win32: ShellExecute and the shell's change notifications.
#include "os/win32/win32_os.h"

// clang-format off: these need windows.h first
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#include "os/win32/text.h"

namespace zoravin::os {

using win32::describe;
using win32::wide_path;

Status Win32Os::open_uri(const std::string& uri) {
    auto wide = wide_path(uri);
    if (!wide) return make_error(wide.error());
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr,
                                                                SW_SHOWNORMAL));
    if (result <= 32) return make_error("ShellExecute failed: " + describe(static_cast<DWORD>(result)));
    return {};
}

void Win32Os::do_notify_file_changed(const std::string& path) {
    auto wide = wide_path(path);
    if (!wide) return;
    SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHW, wide->c_str(), nullptr);
    // Explorer drops its cached icons only on an association change.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

}  // namespace zoravin::os
