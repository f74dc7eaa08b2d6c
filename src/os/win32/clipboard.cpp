// The clipboard on Win32: CF_UNICODETEXT in global memory.
#include "os/win32/win32_os.h"

#include <cstring>

#include "os/utf.h"

namespace zoravin::os {

using win32::last_error;
using win32::to_hwnd;

bool Win32Os::clipboard_has_text() { return IsClipboardFormatAvailable(CF_UNICODETEXT) != 0; }

Status Win32Os::open_clipboard(WindowId owner) {
    if (!OpenClipboard(to_hwnd(owner))) return last_error("OpenClipboard failed");
    return {};
}

void Win32Os::close_clipboard() { CloseClipboard(); }

std::optional<std::string> Win32Os::clipboard_text() {
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data) return std::nullopt;
    const SIZE_T size = GlobalSize(data);
    const void* locked = GlobalLock(data);
    if (!locked) return std::nullopt;
    std::string text = utf::utf16le_to_utf8({static_cast<const std::uint8_t*>(locked), size});
    GlobalUnlock(data);
    return text;
}

ClipboardWrite Win32Os::write_clipboard_text(std::string_view text) {
    const std::vector<std::uint8_t> bytes = utf::utf8_to_utf16le_terminated(text);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!memory) return ClipboardWrite::AllocFailed;
    void* locked = GlobalLock(memory);
    if (!locked) {
        GlobalFree(memory);
        return ClipboardWrite::LockFailed;
    }
    std::memcpy(locked, bytes.data(), bytes.size());
    GlobalUnlock(memory);
    if (!EmptyClipboard()) {
        GlobalFree(memory);
        return ClipboardWrite::EmptyFailed;
    }
    if (!SetClipboardData(CF_UNICODETEXT, memory)) {
        GlobalFree(memory);
        return ClipboardWrite::SetFailed;
    }
    return ClipboardWrite::Ok;  // the system owns the memory now
}
}  // namespace zoravin::os
