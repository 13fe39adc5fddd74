#pragma once
// The settings window: the conditions that keep the computer awake by themselves, the
// battery guard's threshold, the notice at the end of a timed keep-awake, and whether the
// display may sleep. It edits the preference store directly (settings.h); the controller
// hears of each change through UserDefaults::observeChanges, as it does of a script's.
namespace platform {

// Shows the window, or brings the one already open to the front: one window at a time.
// False where no window can be shown (no display).
bool showSettingsWindow();  // backend

}  // namespace platform
