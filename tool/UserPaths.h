#pragma once

// The folders where a user's tools keep their files, as the XDG base
// directories have it. A variable that is unset, empty or relative is
// ignored (a relative one would depend on where the tool was started).

#include <string>

namespace tool {

// Settings: $XDG_CONFIG_HOME, else $HOME/.config.
std::string ConfigHome();
// What outlives a run but is no setting: $XDG_STATE_HOME, else
// $HOME/.local/state.
std::string StateHome();

} // namespace tool
