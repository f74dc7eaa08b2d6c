// The two update commands: each waits in its command task for its work on the blocking pool.
#include <atomic>
#include <exception>
#include <future>
#include <memory>

#include "updater/texts.h"
#include "updater/updater.h"

namespace zoravin::updater {

namespace {

// Runs the work on the blocking pool and waits; a task that fails to deliver (a fault, or a
// pool that drops it) becomes the given text followed by the reason.
template <class T>
Result<T> on_blocking_pool(shell::App& app, std::string_view failure, std::function<Result<T>()> work) {
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto future = promise->get_future();
    // The closure holds the only promise, so a pool that drops it breaks the promise.
    app.spawn_blocking([promise = std::move(promise), work = std::move(work)] {
        try {
            promise->set_value(work());
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    try {
        return future.get();
    } catch (const std::exception& fault) {
        return make_error(std::string(failure) + fault.what());
    } catch (...) {
        return make_error(std::string(failure) + "unknown fault");
    }
}

}  // namespace

Result<Json> check_launcher_update(shell::App& app, os::Os& os, const UpdaterSettings& settings, OfferMemory& offers) {
    auto check = on_blocking_pool<LauncherUpdateCheck>(app, texts::CHECK_TASK_FAILED,
                                                       [&os, settings] { return check_for_update(os, settings); });
    if (!check) return make_error(check.error());
    offers.remember(*check);
    return to_json(*check);
}

Status install_launcher_update(shell::App& app, os::Os& os, const UpdaterSettings& settings, const OfferMemory& offers,
                               const InstallRequest& request, const RelaunchHooks& hooks) {
    // Two installs would share one temporary file and could delete it under each other's swap.
    static std::atomic<bool> installing{false};
    if (installing.exchange(true)) return make_error(std::string(texts::INSTALL_BUSY));
    struct Done {
        ~Done() { installing.store(false); }
    } done;

    auto installed = on_blocking_pool<InstalledUpdate>(app, texts::INSTALL_TASK_FAILED, [&] {
        return run_update_install_task(os, settings, offers, request, [&app](const LauncherUpdateProgress& p) {
            app.emit_all(PROGRESS_EVENT, to_json(p));
        });
    });
    if (!installed) return make_error(installed.error());

    app.emit_all(PROGRESS_EVENT,
                 to_json(LauncherUpdateProgress{"relaunching", request.expected_size, request.expected_size, 100}));
    if (hooks.shutdown_overlay) hooks.shutdown_overlay();
    if (hooks.release_single_instance) hooks.release_single_instance();
    // After an in-place swap the new copy learns which old file to delete; from the fallback
    // folder it gets the bare flag, so it still waits for this window and keeps the mutex.
    std::vector<std::string> args{"--cleanup-old"};
    if (installed->old_file) args.push_back(*installed->old_file);
    if (auto started = os.spawn_detached(installed->executable, args); !started)
        return make_error(std::string(texts::START_FAILED) + started.error());
    if (hooks.exit_after_relaunch) hooks.exit_after_relaunch();
    return {};
}

}  // namespace zoravin::updater
