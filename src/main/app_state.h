// What the launcher's features share while the application runs. Start-up creates the one
// instance and hands it to the hooks, the command router and the background threads; it must
// outlive all of them. Tests build a fresh one per case.
#pragma once

#include "overlay/overlay_window.h"
#include "overlay/runtime.h"
#include "updater/updater.h"
#include "voice/talk_key.h"

namespace zoravin {

struct AppState {
    overlay::OverlayRuntime overlay;
    overlay::OverlayWindow overlay_window{overlay};
    voice::TalkKey talk_key;
    // The offer of the last successful update check: the only one an install may fetch.
    updater::OfferMemory update_offers;
};

}  // namespace zoravin
