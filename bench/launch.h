#pragma once
// A launched controller on the scripted backend, with fake tools, for the benchmarks.
#include <memory>

#include "app/app_delegate.h"
#include "platform/testing/scripted.h"
#include "support/tool_folder.h"

inline std::shared_ptr<zanbaruq::AppDelegate> launchWithFakeTools(const ToolFolder& tools) {
    namespace pt = platform::testing;
    pt::reset();
    pt::setToolDirectory(tools.path());
    pt::setResourceDirectory(ZB_RESOURCE_DIR);
    tools.configure("pmset", {"exit 0"});
    auto controller = std::make_shared<zanbaruq::AppDelegate>();
    auto app = platform::Application::sharedApplication();
    app->setDelegate(controller);
    app->run();
    return controller;
}
