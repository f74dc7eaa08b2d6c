// This build's updater settings.
#include "build_settings.h"
#include "updater/updater.h"

namespace zoravin::updater {

namespace {

#if defined(ZORAVIN_UPDATER_TEST_HOOKS)
// Test builds: with ZORAVIN_TEST_SWAP_PAUSE_DIR set, each swap step first writes a file named
// after itself there and waits until the test removes it, so a test can end the process at
// that very step.
void pause_for_test(os::Os& os, const std::string& folder, std::string_view name) {
    const std::string marker = os::join_path(os, folder, name);
    if (!os.write_file(marker, "")) return;
    for (int i = 0; i < 3000 && os.file_exists(marker); ++i) os.sleep_ms(20);
}
#endif

#if defined(ZORAVIN_UPDATER_TEST_CA)
// Kept whole in the executable, whatever the optimiser makes of its use: the product check tells
// a test build by it.
[[gnu::used]] constexpr char TEST_CA_FILE[] = ZORAVIN_UPDATER_TEST_CA;
#endif

}  // namespace

UpdaterSettings default_settings(os::Os& os) {
    UpdaterSettings s;
    s.update_host = settings::UPDATE_HOST;
    s.current_version = settings::LAUNCHER_VERSION;
#if defined(ZORAVIN_UPDATER_TEST_CA)
    // Test builds trust the stand-in server's certificate once a test has made one.
    if (const std::string ca = TEST_CA_FILE; !ca.empty() && os.file_exists(ca)) s.ca_file = ca;
#endif
#if defined(ZORAVIN_UPDATER_TEST_HOOKS)
    if (auto folder = os.env("ZORAVIN_TEST_SWAP_PAUSE_DIR"); folder && !folder->empty())
        s.before_swap_step = [&os, folder = *folder](std::string_view name) { pause_for_test(os, folder, name); };
#endif
#if defined(_WIN32)
    s.executable_magic = "MZ";
    s.swap_style = SwapStyle::RenameAway;
    s.companion_files = {ZORAVIN_WEBVIEW2_LOADER_NAME};
#else
    s.executable_magic = std::string(
        "\x7f"
        "ELF",
        4);
    s.swap_style = SwapStyle::CopyThenReplace;
#endif
    (void)os;
    return s;
}

}  // namespace zoravin::updater
