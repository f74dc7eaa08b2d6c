// The two clipboard commands on the OS seam's clipboard.
#pragma once

#include <string>

#include "os/os.h"
#include "os/result.h"

namespace zoravin {

inline constexpr const char* CLIPBOARD_BUSY = "ไม่สามารถเข้าถึงคลิปบอร์ดของระบบได้ชั่วคราว";
inline constexpr const char* CLIPBOARD_EMPTY_FAILED = "ล้างคลิปบอร์ดไม่สำเร็จ";
inline constexpr const char* CLIPBOARD_ALLOC_FAILED = "จองหน่วยความจำคลิปบอร์ดไม่สำเร็จ";
inline constexpr const char* CLIPBOARD_LOCK_FAILED = "ล็อกหน่วยความจำคลิปบอร์ดไม่สำเร็จ";
inline constexpr const char* CLIPBOARD_SET_FAILED = "บันทึกข้อความลงคลิปบอร์ดไม่สำเร็จ";

// Opens the clipboard, trying 5 times 12 ms apart while another program holds it. `owner` is
// the main window where there is one (0 for none).
Status open_clipboard_with_retry(os::Os& os, os::WindowId owner);

// The clipboard's Unicode text ("" when it offers none).
Result<std::string> read_clipboard_text(os::Os& os, os::WindowId owner);

// Replaces the clipboard's content with the text (valid UTF-8, as the JSON reader delivers it),
// up to its first NUL: the clipboard's text ends there on every platform.
Status write_clipboard_text(os::Os& os, os::WindowId owner, const std::string& text);

}  // namespace zoravin
