// The OS seam's clipboard, modelled on the Windows one: opened by one owner at a time. Its text
// crosses the seam in UTF-8; a platform that stores another encoding converts at its edge.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
    // The open clipboard's Unicode text, well-formed UTF-8 up to its first NUL (each ill-formed
    // piece of what another program stored becomes U+FFFD); nullopt when there is no data handle
    // or it cannot be locked.
    virtual std::optional<std::string> clipboard_text() = 0;
    // Puts the text (UTF-8 without NUL) on the open clipboard. The data is prepared before the
    // clipboard is emptied, so a failure before the empty step leaves it untouched.
    virtual ClipboardWrite write_clipboard_text(std::string_view text) = 0;
};

}  // namespace zoravin::os
