#include "voice/talk_key.h"

#include "input/key_names.h"

namespace zoravin::voice {

Result<std::string> TalkKey::bind_talk_key(os::Os& os, shell::App& app, std::string_view accelerator) {
    const std::string_view trimmed = input::trim_white_space(accelerator);
    if (trimmed.empty() || input::is_none(trimmed)) {
        // The thread, if any, keeps running and stays quiet while nothing is bound.
        TALK_KEY.store(0);
        return std::string();
    }
    // Only the page's key names count here, not the overlay parser's extra forms.
    auto code = input::hotkey_to_virtual_key(trimmed);
    if (!code) return make_error(std::string(UNSUPPORTED_KEY_PREFIX) + std::string(trimmed));
    if (!TALK_KEY_THREAD_STARTED.exchange(true)) {
        auto spawned = shell::spawn_app_thread(os, [this, &os, &app] { poll_talk_key(*this, os, app); });
        if (!spawned) {
            // The launcher goes on: push-to-talk then works only while its window has the focus,
            // and the next binding tries the thread again.
            TALK_KEY_THREAD_STARTED.store(false);
            return make_error(std::string(TALK_KEY_THREAD_ERROR_PREFIX) + spawned.error());
        }
    }
    TALK_KEY.store(*code);
    return std::string(trimmed);
}

Status open_mic_settings(os::Os& os) {
    // Through the URI handler rather than a shell command found by name, so that no program
    // planted beside the launcher can be started in its place.
    auto opened = os.open_uri(std::string(MIC_SETTINGS_URI));
    if (!opened) return make_error(std::string(MIC_SETTINGS_ERROR_PREFIX) + opened.error());
    return {};
}

TalkKeyPoller::TalkKeyPoller(const TalkKey& key, os::Os& os, shell::App& app) : key_(key), os_(os), app_(app) {}

void TalkKeyPoller::step() {
    const std::uint8_t code = key_.TALK_KEY.load();
    if (code == 0) {
        last_code_ = 0;
        down_ = false;
        return;
    }
    const bool down = os_.key_down(code);
    if (code != last_code_) {
        // A new key: held already means talking now; the old key gets no "up".
        last_code_ = code;
        if (down) app_.emit_all(TALK_KEY_EVENT, "down");
    } else if (down != down_) {
        app_.emit_all(TALK_KEY_EVENT, down ? "down" : "up");
    }
    down_ = down;
}

void poll_talk_key(const TalkKey& key, os::Os& os, shell::App& app) {
    TalkKeyPoller poller(key, os, app);
    while (!shell::app_threads_stopping()) {
        poller.step();
        os.sleep_ms(TALK_KEY_POLL_MS);
    }
}

}  // namespace zoravin::voice
