// The opener on Win32: ShellExecuteEx and the shell's change notifications.
#include "os/win32/win32_os.h"

// clang-format off: these need windows.h first
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#include "os/win32/text.h"

namespace zoravin::os {

using win32::last_error;
using win32::wide_path;

namespace {

// The shell's handlers may be COM objects, so the calling thread (often a pool thread that never
// set COM up) joins an apartment for the call. A thread already in one keeps it.
class ComForCall {
public:
    ComForCall() : joined_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComForCall() {
        if (joined_) CoUninitialize();
    }
    ComForCall(const ComForCall&) = delete;
    ComForCall& operator=(const ComForCall&) = delete;

private:
    bool joined_;
};

}  // namespace

Status Win32Os::open_uri(const std::string& uri) {
    auto wide = wide_path(uri);
    if (!wide) return make_error(wide.error());
    ComForCall com;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No dialog of the shell's own (a link nothing handles is the caller's error to show), and
    // done before the call returns, while this thread's apartment still exists.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = wide->c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return last_error("ShellExecuteEx failed");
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
