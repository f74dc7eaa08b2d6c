// Keys on Win32: the asynchronous key state and keybd_event.
#include "os/win32/win32_os.h"

namespace zoravin::os {

namespace {

bool valid_virtual_key(int vk) { return vk > 0 && vk < 256; }

}  // namespace

bool Win32Os::key_down(int virtual_key) {
    return valid_virtual_key(virtual_key) && (GetAsyncKeyState(virtual_key) & 0x8000) != 0;
}

void Win32Os::send_key_up(int virtual_key) {
    if (!valid_virtual_key(virtual_key)) return;
    const BYTE scan = static_cast<BYTE>(MapVirtualKeyW(static_cast<UINT>(virtual_key), MAPVK_VK_TO_VSC));
    keybd_event(static_cast<BYTE>(virtual_key), scan, KEYEVENTF_KEYUP, 0);
}
}  // namespace zoravin::os
