// The native command router: maps the page's command names to their bodies, runs the short
// ones on the event-loop thread and the rest as tasks.
#pragma once

#include <memory>

#include "main/app_state.h"
#include "os/os.h"
#include "shell/shell.h"

namespace zoravin {

// Returns false (leaving the invocation unanswered, for the shell's not-found rejection) for a
// name that is not one of the 20 commands; otherwise the call is answered now or by its task.
// `state` must outlive the tasks.
bool dispatch_command(shell::App& app, os::Os& os, AppState& state, std::unique_ptr<shell::Invocation>& invocation);

}  // namespace zoravin
