#pragma once
// One instance per user: see instance_lock.cpp.

namespace platform::gtk {

// Takes the user's instance lock for the rest of the process's life. True when another
// instance holds it; false when it is ours or when no lock can be had at all.
bool anotherInstanceRuns();

}  // namespace platform::gtk
