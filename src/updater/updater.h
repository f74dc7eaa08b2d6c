// The self-updater: asking the community server for a newer launcher, downloading and checking
// it, putting it in place of the running executable, relaunching, and removing what an earlier
// update left behind at the next start.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/os.h"
#include "os/result.h"
#include "shell/shell.h"

namespace zoravin::updater {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view USER_AGENT = "ZoravinLauncher-Updater/1.0";
inline constexpr std::string_view VERSION_PATH = "/v1/launcher/version";
inline constexpr std::string_view PROGRESS_EVENT = "launcher-update-progress";
inline constexpr std::uint64_t MAX_VERSION_BODY = 65'536;
inline constexpr std::uint64_t MIN_EXECUTABLE_SIZE = 1'000'000;
inline constexpr std::uint64_t PROGRESS_INTERVAL_MS = 55;
// A download that names no size at all still may not fill the disk.
inline constexpr std::uint64_t MAX_UNSIZED_DOWNLOAD = 512ull * 1024 * 1024;
inline constexpr std::string_view FALLBACK_FOLDER = "ZoravinLauncher";
inline constexpr std::string_view FALLBACK_EXE_NAME = "ZORAVIN Launcher.exe";
// How long an ending process waits for a swap in progress before it ends anyway.
inline constexpr std::uint64_t SWAP_EXIT_WAIT_MS = 5'000;

// How the running executable is replaced: Windows cannot overwrite a running image, so the old
// file is renamed away first; elsewhere the old file is copied aside and the new one renamed over
// the path in one step, so the path always holds a runnable file.
enum class SwapStyle { RenameAway, CopyThenReplace };

// What differs between deployments, platforms and tests.
struct UpdaterSettings {
    std::string update_host;
    std::string current_version;
    std::string ca_file;  // extra trusted CA for a local test server; empty in releases
    os::HttpTimeouts check_timeouts{4'000, 4'000, 4'000, 5'000};
    os::HttpTimeouts download_timeouts{8'000, 8'000, 8'000, 30'000};
    std::string executable_magic;  // "MZ" on Windows, the ELF magic elsewhere
    SwapStyle swap_style = SwapStyle::RenameAway;
    // Files the executable loads from its own folder (the WebView2 loader on Windows): a copy
    // installed elsewhere gets them beside it.
    std::vector<std::string> companion_files;
    // Test builds only: called with a step name before each step of the swap.
    std::function<void(std::string_view)> before_swap_step;
};

// This build's settings (the update host, the version, the platform's executable form).
UpdaterSettings default_settings(os::Os& os);

// --- check -----------------------------------------------------------------------------------

struct UpdateEndpoint {
    std::string host;
    std::uint16_t port = 0;
    bool secure = false;
    std::string path;
    bool operator==(const UpdateEndpoint&) const = default;
};

struct VersionTriple {
    std::uint32_t major = 0, minor = 0, patch = 0;
    auto operator<=>(const VersionTriple&) const = default;
};

struct RemoteVersionManifest {
    bool available = false;
    std::string version;
    std::string sha256;
    std::uint64_t size = 0;
    std::string url;
    std::string notes;
};

struct LauncherUpdateCheck {
    std::string current_version;
    bool update_available = false;
    std::string latest_version;
    std::string download_url;
    std::string sha256;
    std::uint64_t size = 0;
    std::string notes;
};
Json to_json(const LauncherUpdateCheck& check);

Result<UpdateEndpoint> parse_update_url(std::string_view text, std::string_view update_host);
std::optional<VersionTriple> parse_version(std::string_view text);
bool is_newer_version(std::string_view current, std::string_view latest);
// Reads the version endpoint's answer: an object or an array of the fields in order.
Result<RemoteVersionManifest> parse_remote_version_manifest(std::string_view body);
Result<LauncherUpdateCheck> check_for_update(os::Os& os, const UpdaterSettings& settings);

// The offer the last successful check made; an install must name exactly this one.
class OfferMemory {
public:
    void remember(const LauncherUpdateCheck& check);
    bool matches(std::string_view url, std::string_view sha256_lower, std::uint64_t size) const;

private:
    mutable std::mutex mutex_;
    std::optional<LauncherUpdateCheck> offer_;
};

// --- install ---------------------------------------------------------------------------------

struct LauncherUpdateProgress {
    std::string phase;
    std::uint64_t downloaded_bytes = 0;
    std::uint64_t total_bytes = 0;
    std::uint8_t percent = 0;
};
Json to_json(const LauncherUpdateProgress& progress);

struct InstallRequest {
    std::string download_url;
    std::string expected_sha256;
    std::uint64_t expected_size = 0;
};

struct InstalledUpdate {
    std::string executable;               // what to start
    std::optional<std::string> old_file;  // present after an in-place swap
};

using ProgressSink = std::function<void(const LauncherUpdateProgress&)>;

// Percent of a download: 50 when the size is unknown, never above 99 while downloading.
std::uint8_t download_percent(std::uint64_t downloaded, std::uint64_t total);

Result<InstalledUpdate> run_update_install_task(os::Os& os, const UpdaterSettings& settings, const OfferMemory& offers,
                                                const InstallRequest& request, const ProgressSink& progress);

// Puts the downloaded file in place of the executable; answers the old file's path.
Result<std::string> swap_in_new_executable(os::Os& os, const UpdaterSettings& settings, const std::string& executable,
                                           const std::string& temporary);

// Set while the executable's path is being changed; an ending process waits for it.
class SwapInProgress {
public:
    SwapInProgress();
    ~SwapInProgress();
    SwapInProgress(const SwapInProgress&) = delete;
    SwapInProgress& operator=(const SwapInProgress&) = delete;
    static bool active();
};
// Waits (bounded) until no swap is in progress.
void wait_for_swap_to_finish(os::Os& os, std::uint64_t max_wait_ms = SWAP_EXIT_WAIT_MS);

// --- the two commands --------------------------------------------------------------------------

// What the relaunch needs from the rest of the program.
struct RelaunchHooks {
    std::function<void()> shutdown_overlay;
    std::function<void()> release_single_instance;
    std::function<void()> exit_after_relaunch;  // starts the thread that ends the process
};

// Both run in a command task and wait for their work on the blocking pool.
Result<Json> check_launcher_update(shell::App& app, os::Os& os, const UpdaterSettings& settings, OfferMemory& offers);
Status install_launcher_update(shell::App& app, os::Os& os, const UpdaterSettings& settings, const OfferMemory& offers,
                               const InstallRequest& request, const RelaunchHooks& hooks);

// --- start-up clean-up -------------------------------------------------------------------------

struct LeftoverCleanupJob {
    std::vector<std::string> paths;
    std::optional<std::string> notify_path;
};

inline constexpr int CLEANUP_MAX_PASSES = 40;

// Windows swaps by two renames; a kill between them leaves nothing at the executable's path.
// Any start of the executable or of its ".new"/".old" file puts a launcher back there: the
// checked new file when both halves exist, else the old one. Answers the repaired path.
std::optional<std::string> repair_missing_executable(os::Os& os, const std::string& running);

// Lists the leftovers beside the executable (and those named after "--cleanup-old", when they are
// leftovers of this executable) and deletes "{exe}.new" at once.
LeftoverCleanupJob collect_update_leftovers(os::Os& os, std::span<const std::string> args,
                                            const std::optional<std::string>& executable);
// Body of the clean-up thread: deletes the listed files in up to 40 passes.
void delete_leftover_files(os::Os& os, LeftoverCleanupJob job);

}  // namespace zoravin::updater
