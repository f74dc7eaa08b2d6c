// The shell on Win32 windows and WebView2: one web view per window, the embedded assets served
// under the application's own scheme, the page bridge over chrome.webview, and the thread's
// message loop. A see-through window hosts its web view as a DirectComposition visual, so the
// desktop shows where the page draws nothing. The runtime's environment and the composition
// device come from injected functions, so the glue runs against the SDK's loader and the system
// in the product and against doubles in tests.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <WebView2.h>
#include <dcomp.h>

#include <functional>
#include <string>
#include <string_view>

#include "os/os.h"
#include "shell/context.h"
#include "shell/shell.h"

namespace zoravin::shell::webview2 {

// The browser's own arguments: the voice session joins on the first position frame, before any
// click, so its audio may start without a gesture.
inline constexpr std::wstring_view BROWSER_ARGUMENTS = L"--autoplay-policy=no-user-gesture-required";
// The width of the edge by which a frameless, resizable window is resized (logical pixels): the
// window's own strip around its web view, which would otherwise take every mouse message.
inline constexpr int RESIZE_EDGE = 4;

// CreateCoreWebView2EnvironmentWithOptions without its browser-folder argument (the installed
// runtime is always the one used).
using CreateEnvironment = std::function<HRESULT(PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>;

// A new DirectComposition device (DCompositionCreateDevice2 without a rendering device: the web
// view renders into the visual itself).
using CreateComposition = std::function<HRESULT(IDCompositionDevice** device)>;

// The environment of the installed runtime, through the loader beside the executable.
CreateEnvironment loader_environment();
// The system's DirectComposition.
CreateComposition system_composition();

// Builds the application as Builder::run does (the window "main", the setup hook, then the
// message loop on the calling thread until an exit is requested) with this environment and
// composition.
Result<int> run_app(const Builder::Parts& parts, const AppContext& context, os::Os& os,
                    const CreateEnvironment& create_environment, const CreateComposition& create_composition);

// The per-user folders: the roaming application-data folder joined with the identifier (the
// overlay's layouts), and the local one joined with it (the web view's profile and storage).
Result<std::string> app_data_folder(os::Os& os, std::string_view identifier);
Result<std::string> web_data_folder(os::Os& os, std::string_view identifier);

// The chrome.webview framing of the page bridge: the page sends "<call id> <message>" and gets
// "<call id> <answer>" back. Nothing when the text has no call id.
struct FramedCall {
    std::string id;
    std::string message;
};
std::optional<FramedCall> unframe_call(std::string_view text);

}  // namespace zoravin::shell::webview2
