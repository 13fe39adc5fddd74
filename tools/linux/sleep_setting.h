#pragma once
// Switching the sleep-disable setting: the work that pmset and the keeper share. Changes take
// turns on an exclusive lock on /run/zanbaruq-pmset.lock, a file root alone may open (one that
// users could open would let any user hold every change back). A change is done exactly when the
// setting reads as asked afterwards; otherwise whatever it changed is put back. Temporary files
// that a killed change left behind are removed by the next one.

#include "drop_ins.h"

namespace tools::sleepsetting {

// Needs root. Returns whether the setting now reads as asked; every failure has been complained
// about under the name `tool`, and left the setting as it was. With reload, systemd-logind is
// asked to read its configuration again (a failure there is only a warning).
bool change(std::string_view tool, const dropins::Root& root, bool disable, bool reload);

}  // namespace tools::sleepsetting
