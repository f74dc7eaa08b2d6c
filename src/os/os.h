// The operating-system seam. Feature code calls only this interface; `sim` (tests), `linux` and
// `win32` implement it. Every call answers with a value or an error and never throws.
// Strings are UTF-8 throughout; the win32 implementation converts at its edge. Each facility
// has its own header; `Os` is all of them together.
#pragma once

#include "os/clipboard.h"
#include "os/files.h"
#include "os/http.h"
#include "os/keys.h"
#include "os/opener.h"
#include "os/processes.h"
#include "os/registry.h"
#include "os/result.h"
#include "os/threads.h"
#include "os/windows.h"

namespace zoravin::os {

class Os : public Windows,
           public Keys,
           public Clipboard,
           public Processes,
           public Threads,
           public Registry,
           public Files,
           public Opener,
           public Http {};

// The real OS of the platform this binary was built for (linux or win32).
Os& real_os();

}  // namespace zoravin::os
