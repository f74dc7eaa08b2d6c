// The push-to-talk key: one key watched globally, so talking works while the game has the
// keyboard, and the system's microphone privacy settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "os/os.h"
#include "os/result.h"
#include "shell/shell.h"

namespace zoravin::voice {

inline constexpr const char* TALK_KEY_EVENT = "talk-key";
inline constexpr std::uint64_t TALK_KEY_POLL_MS = 16;
inline constexpr std::string_view UNSUPPORTED_KEY_PREFIX = "ไม่รองรับปุ่ม ";
inline constexpr std::string_view TALK_KEY_THREAD_ERROR_PREFIX = "เริ่มระบบปุ่มกดพูดเบื้องหลังไม่สำเร็จ: ";
inline constexpr std::string_view MIC_SETTINGS_URI = "ms-settings:privacy-microphone";
inline constexpr std::string_view MIC_SETTINGS_ERROR_PREFIX = "เปิดหน้าตั้งค่าไมโครโฟนไม่สำเร็จ: ";

// The bound key, shared by the binding command and the push-to-talk thread. Start-up owns the
// one instance; tests build a fresh one. Not copyable or movable: the thread holds it by
// reference.
class TalkKey {
public:
    TalkKey() = default;
    TalkKey(const TalkKey&) = delete;
    TalkKey& operator=(const TalkKey&) = delete;

    // The bound key's virtual-key code; 0 when none is bound.
    std::atomic<std::uint8_t> TALK_KEY{0};
    // Set by the first binding that starts the thread, which then lives until the application's
    // teardown.
    std::atomic<bool> TALK_KEY_THREAD_STARTED{false};

    // Binds the key the page names (a KeyboardEvent.code, or "Mouse1", "Mouse3", "Mouse4"); an
    // empty text or "none" clears the binding. Answers the trimmed text ("" when cleared) or a
    // Thai refusal (an unknown key, or a push-to-talk thread that cannot start), which keeps the
    // previous key.
    Result<std::string> bind_talk_key(os::Os& os, shell::App& app, std::string_view accelerator);
};

// Opens the microphone privacy page with the system's URI handler.
Status open_mic_settings(os::Os& os);

// The push-to-talk thread's state and one 16 ms pass: "down" and "up" to every window.
class TalkKeyPoller {
public:
    TalkKeyPoller(const TalkKey& key, os::Os& os, shell::App& app);
    void step();

private:
    const TalkKey& key_;
    os::Os& os_;
    shell::App& app_;
    std::uint8_t last_code_ = 0;
    bool down_ = false;
};

// The thread body; runs until the application's teardown stops its threads.
void poll_talk_key(const TalkKey& key, os::Os& os, shell::App& app);

}  // namespace zoravin::voice
