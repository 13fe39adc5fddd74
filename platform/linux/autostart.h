#pragma once
// Launch at login through the XDG autostart entry "zanbaruq.desktop".
#include <string>
#include <vector>

#include "platform/login_item.h"

namespace platform::xdg {

class AutostartEntry {
public:
    // `userDir` is the user's autostart folder; `systemDirs` the system-wide ones, whose
    // entry of the same name applies until the user's own overrides it.
    AutostartEntry(std::string userDir, std::vector<std::string> systemDirs, std::string executable)
        : userDir_(std::move(userDir)), systemDirs_(std::move(systemDirs)), executable_(std::move(executable)) {}

    // The same entry, written to start `executable` (needed only to write it).
    AutostartEntry withExecutable(std::string executable) const {
        return AutostartEntry(userDir_, systemDirs_, std::move(executable));
    }

    std::string userPath() const;
    // Enabled when the entry that applies is there and not Hidden=true.
    AppServiceStatus status() const;
    // Writes the user's entry (atomically) to start `executable`, which must be an executable
    // file. On failure `error` says why.
    bool enable(Error* error) const;
    // Removes the user's entry; where a system-wide one would still apply, the user's
    // entry is written with Hidden=true instead, as the autostart rules ask.
    bool disable(Error* error) const;
    // An enabled user entry that starts `executable` but names no TryExec (written before the
    // entry had one) gains TryExec, and Icon and the Arabic name and comment where it lacks
    // them; everything else in it stays as it was, its state included. Any other entry, or a
    // link in its place, is left alone. False only when such an entry could not be rewritten.
    bool refresh(Error* error) const;

private:
    std::string userDir_;
    std::vector<std::string> systemDirs_;
    std::string executable_;
};

// At start: the refresh above for this user's entry and this program.
void refreshAutostartEntry();

// One argument of a desktop entry's Exec key: quoted where it holds a reserved character,
// '%' doubled. (The key file layer adds its own escaping of backslashes on top.)
std::string quoteExecArgument(const std::string& argument);

}  // namespace platform::xdg
