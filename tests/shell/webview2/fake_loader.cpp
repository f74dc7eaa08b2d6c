// A WebView2Loader.dll for the tests that start the built launcher itself: put beside the
// executable instead of the SDK's loader, it reports an installed runtime and hands out the fake
// one. Its environment completes after ZORAVIN_FAKE_WEBVIEW2_DELAY_MS milliseconds with the
// result ZORAVIN_FAKE_WEBVIEW2_RESULT (0 when unset; "0x80070005" and the like for a failure).
#include <cwchar>

#include "webview2/fake_webview2.h"

using namespace zoravin::shell::webview2;
using namespace zoravin::shell::webview2::test;

namespace {

unsigned long setting(const wchar_t* name) {
    wchar_t text[32] = {};
    const DWORD length = GetEnvironmentVariableW(name, text, 32);
    return length == 0 || length >= 32 ? 0 : std::wcstoul(text, nullptr, 0);
}

}  // namespace

// The two exports the launcher looks up, under the SDK loader's names.
// NOLINTBEGIN(readability-identifier-naming)
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    return zoravin::shell::webview2::copy_out(L"120.0.0.0", version);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    const Completion how{static_cast<unsigned>(setting(L"ZORAVIN_FAKE_WEBVIEW2_DELAY_MS")),
                         static_cast<HRESULT>(setting(L"ZORAVIN_FAKE_WEBVIEW2_RESULT"))};
    complete_later(how, done, make_com<FakeEnvironment>());
    return S_OK;
}
// NOLINTEND(readability-identifier-naming)
