#include "steam/game_launch.h"

#include <string>

#include "steam/steam_detection.h"

namespace zoravin {

Status launch_the_isle(os::Os& os) {
    // The link's own error is dropped: only the fallback's outcome reaches the page.
    if (os.open_uri(std::string(THE_ISLE_LAUNCH_URI)).ok()) return {};

    const SteamInstall steam = find_steam_dir(os);
    if (!steam.executable) {
        return make_error("ไม่พบโปรแกรม Steam บนเครื่องนี้ กรุณาติดตั้งและเปิด Steam ก่อนเข้าเกม");
    }
    const auto started = os.spawn_detached(*steam.executable, {"-applaunch", std::string(THE_ISLE_APP_ID)});
    if (!started.ok()) return make_error("เปิด Steam ไม่สำเร็จ: " + started.error());
    return {};
}

Status open_steam_the_isle_properties(os::Os& os) {
    const auto opened = os.open_uri(std::string(THE_ISLE_LIBRARY_URI));
    if (!opened.ok()) return make_error("เปิดหน้าคลังเกม Steam ไม่สำเร็จ: " + opened.error());
    return {};
}

}  // namespace zoravin
