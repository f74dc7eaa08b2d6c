// The OS seam's clipboard, modelled on the Windows one: opened by one owner at a time, its
// Unicode text in UTF-16.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/result.h"
#include "os/windows.h"

namespace zoravin::os {

enum class ClipboardWrite { Ok, AllocFailed, LockFailed, EmptyFailed, SetFailed };

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual bool clipboard_has_text() = 0;  // offers Unicode text
    virtual Status open_clipboard(WindowId owner) = 0;
    virtual void close_clipboard() = 0;
    // The raw bytes of the open clipboard's Unicode-text data (UTF-16LE, as stored);
    // nullopt when there is no data handle or it cannot be locked.
    virtual std::optional<std::vector<std::uint8_t>> clipboard_text_bytes() = 0;
    // Puts UTF-16 units (the terminator included) on the open clipboard. The data is prepared
    // before the clipboard is emptied, so a failure before the empty step leaves it untouched.
    virtual ClipboardWrite write_clipboard_text(const std::u16string& units_with_terminator) = 0;
};

}  // namespace zoravin::os
