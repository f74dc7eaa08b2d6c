// Commands that exist only while WebDriver drives the launcher (`--automation`): they let the
// whole-program tests open a second window and send an event from native code.
#pragma once

#include <memory>

#include "shell/shell.h"

namespace zoravin::app {

// "test_open_window" {label, url, visible?} and "test_emit" {event, payload}; false for any other
// name.
bool handle_test_command(shell::App& app, std::unique_ptr<shell::Invocation>& invocation);

}  // namespace zoravin::app
