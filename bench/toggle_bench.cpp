// How long the keep-awake entry takes to start and to stop keep-awake, with a real child.
// Neither may wait for the child; the exit notices are drained between rounds.
#include <chrono>

#include "app/app_delegate.h"
#include "platform/testing/scripted.h"
#include "stats.h"
#include "support/tool_folder.h"

int main() {
    namespace pt = platform::testing;
    using clock = std::chrono::steady_clock;
    ToolFolder tools;
    pt::reset();
    pt::setToolDirectory(tools.path());
    pt::setResourceDirectory(ZB_RESOURCE_DIR);
    tools.configure("pmset", {"exit 0"});

    auto controller = std::make_shared<zanbaruq::AppDelegate>();
    auto app = platform::Application::sharedApplication();
    app->setDelegate(controller);
    app->run();

    std::vector<double> start, stop;
    for (int i = 0; i < 1000; ++i) {
        auto t0 = clock::now();
        controller->toggle();
        auto t1 = clock::now();
        controller->toggle();
        auto t2 = clock::now();
        start.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        stop.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        pt::waitForMainQueue(std::chrono::seconds(5));
    }
    printFigure("toggle that starts keep-awake (real child)", start);
    printFigure("toggle that stops keep-awake", stop);
    controller.reset();
    pt::reset();
    return 0;
}
