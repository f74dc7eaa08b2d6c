// The clipboard on Win32: CF_UNICODETEXT in global memory.
#include "os/win32/win32_os.h"

#include <cstring>

namespace zoravin::os {

using win32::last_error;
using win32::to_hwnd;

bool Win32Os::clipboard_has_text() { return IsClipboardFormatAvailable(CF_UNICODETEXT) != 0; }

Status Win32Os::open_clipboard(WindowId owner) {
    if (!OpenClipboard(to_hwnd(owner))) return last_error("OpenClipboard failed");
    return {};
}

void Win32Os::close_clipboard() { CloseClipboard(); }

std::optional<std::vector<std::uint8_t>> Win32Os::clipboard_text_bytes() {
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data) return std::nullopt;
    const SIZE_T size = GlobalSize(data);
    const void* locked = GlobalLock(data);
    if (!locked) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(locked);
    std::vector<std::uint8_t> out(bytes, bytes + size);
    GlobalUnlock(data);
    return out;
}

ClipboardWrite Win32Os::write_clipboard_text(const std::u16string& units_with_terminator) {
    std::u16string units = units_with_terminator;
    if (units.empty() || units.back() != u'\0') units.push_back(u'\0');  // the format requires one
    const SIZE_T bytes = units.size() * sizeof(char16_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return ClipboardWrite::AllocFailed;
    void* locked = GlobalLock(memory);
    if (!locked) {
        GlobalFree(memory);
        return ClipboardWrite::LockFailed;
    }
    std::memcpy(locked, units.data(), bytes);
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
