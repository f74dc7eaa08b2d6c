// The OS seam's opener: handing a URI to the program registered for it, and telling the
// desktop shell that a file changed.
#pragma once

#include <string>

#include "os/result.h"

namespace zoravin::os {

class Opener {
public:
    virtual ~Opener() = default;
    // Opens a URI with the system's registered handler; fails when no handler takes it.
    virtual Status open_uri(const std::string& uri) = 0;
    // Tells the desktop shell that a file changed (SHChangeNotify); best effort, and nothing for
    // a path files.h refuses.
    void notify_file_changed(const std::string& path);

protected:
    virtual void do_notify_file_changed(const std::string& path) = 0;
};

}  // namespace zoravin::os
