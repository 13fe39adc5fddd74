// How long the keep-awake entry takes to start and to stop keep-awake, with a real child.
// Neither may wait for the child; the exit notices are drained between rounds.
#include <chrono>

#include "launch.h"
#include "stats.h"

int main() {
    namespace pt = platform::testing;
    using clock = std::chrono::steady_clock;
    ToolFolder tools;
    auto controller = launchWithFakeTools(tools);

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
