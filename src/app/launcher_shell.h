// What the shells of both executables share: the application context, built from what the
// executable carries, kept until the shell runs.
#pragma once

#include <optional>
#include <utility>

#include "app_context/app_context.h"
#include "main/startup.h"
#include "shell/context.h"

namespace zoravin::app {

class LauncherShell : public ShellRunner {
public:
    Status build_context() final {
        auto context = app_context::build_context();
        if (!context) return make_error(context.error());
        context_.emplace(std::move(*context));
        return {};
    }

protected:
    // Only after build_context has succeeded: start-up runs the shell only then.
    const shell::AppContext& context() const { return *context_; }

private:
    std::optional<shell::AppContext> context_;
};

}  // namespace zoravin::app
