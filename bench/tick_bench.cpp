// CPU per countdown tick: the deadline check and the full display refresh, which reads the
// icon from its file, the hints preference and the login status every second.
#include "launch.h"
#include "stats.h"

int main() {
    namespace pt = platform::testing;
    ToolFolder tools;
    auto controller = launchWithFakeTools(tools);

    // Three hours give 10 800 ticks; the last one ends keep-awake.
    auto item = platform::MenuItem::create("", "startTimed:", "");
    item->setTarget(controller);
    item->setRepresentedObject(10800.0);
    item->performAction();

    std::vector<double> ticks;
    for (int i = 0; i < 10000; ++i) {
        double t0 = threadCpuMs();
        pt::advance(1.0);
        ticks.push_back(threadCpuMs() - t0);
    }
    printFigure("CPU per tick (refresh included)", ticks);
    controller->toggle();  // stop the child
    controller.reset();
    pt::reset();
    return 0;
}
