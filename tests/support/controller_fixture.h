#pragma once
// A launched controller on the scripted backend, with fake tools in a temporary folder.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/app_delegate.h"
#include "platform/testing/scripted.h"
#include "support/tool_folder.h"

namespace zanbaruq {

// Reads and drives the controller's private state for tests.
struct AppDelegateProbe {
    const AppDelegate& d;
    AppDelegate& m() const { return const_cast<AppDelegate&>(d); }

    bool active() const { return d.active; }
    const std::shared_ptr<platform::Task>& caffeinate() const { return d.caffeinate; }
    const std::optional<platform::Date>& deadline() const { return d.deadline; }
    const std::shared_ptr<platform::Timer>& timer() const { return d.timer; }
    bool lidSleepDisabled() const { return d.lidSleepDisabled; }
    bool sleepSettingChecked() const { return d.sleepSettingChecked; }
    const std::shared_ptr<platform::StatusItem>& statusItem() const { return d.statusItem; }
    const std::shared_ptr<platform::MenuItem>& toggleItem() const { return d.toggleItem; }
    const std::shared_ptr<platform::MenuItem>& lidItem() const { return d.lidItem; }
    const std::shared_ptr<platform::MenuItem>& loginItem() const { return d.loginItem; }
    const std::shared_ptr<platform::MenuItem>& hintsItem() const { return d.hintsItem; }
    const std::shared_ptr<platform::MenuItem>& creditItem() const { return d.creditItem; }
    const std::shared_ptr<platform::MenuItem>& durationItem() const { return d.durationItem; }

    void startCaffeinate() const { m().startCaffeinate(); }
    void stopCaffeinate() const { m().stopCaffeinate(); }
    void updateUI() const { m().updateUI(); }
    bool showHints() const { return d.showHints(); }
    platform::AttributedString titleWithSubtitle(const std::string& t, const std::string& s) const {
        return d.titleWithSubtitle(t, s);
    }
    bool systemSleepDisabled() const { return d.systemSleepDisabled(); }
    bool runPmset(bool disable) const { return d.runPmset(disable); }
    int batteryGuardPercent() const { return d.batteryGuardPercent(); }
};

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::reset();
        tools = std::make_unique<ToolFolder>();
        platform::testing::setToolDirectory(tools->path());
        platform::testing::setResourceDirectory(ZB_RESOURCE_DIR);
        // The setting reads as off unless a test says otherwise.
        tools->configure("pmset", {"exit 0"});
        tools->configure("osascript", {"exit 0"});
    }

    void TearDown() override {
        if (controller) {
            pid_t pid = childPid();
            probe().stopCaffeinate();
            // Let the child go and its notice arrive, so nothing outlives the test.
            if (pid > 0 && waitUntilGone(pid)) platform::testing::waitForMainQueue(std::chrono::seconds(1));
        }
        controller.reset();
        platform::testing::reset();
        tools.reset();
    }

    // Creates the controller and runs the launch sequence, as the program's start does.
    void launch() {
        controller = std::make_shared<AppDelegate>();
        auto app = platform::Application::sharedApplication();
        app->setDelegate(controller);
        app->run();
    }

    AppDelegateProbe probe() const { return AppDelegateProbe{*controller}; }
    std::shared_ptr<platform::Menu> menu() const { return probe().statusItem()->menu(); }
    std::shared_ptr<platform::MenuItem> presetItem(std::size_t i) const {
        return probe().durationItem()->submenu()->items().at(i);
    }
    // The pid of the running keep-awake child, as the fake recorded it.
    pid_t childPid() const { return probe().caffeinate() ? probe().caffeinate()->processIdentifier() : 0; }
    // The running child's pid once it has recorded its start (and so handles SIGTERM).
    pid_t readyChildPid() const {
        pid_t pid = childPid();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            for (const auto& r : tools->runs("caffeinate"))
                if (r.pid == pid) return pid;
            if (std::chrono::steady_clock::now() > until) return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::unique_ptr<ToolFolder> tools;
    std::shared_ptr<AppDelegate> controller;
};

}  // namespace zanbaruq
