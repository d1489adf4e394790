#pragma once

// Where the backplane file is, and what is there, without opening it.

#include "FileError.h"

#include <optional>
#include <string>

namespace backplane {

// $ZELSDK_BACKPLANE when set, else $XDG_RUNTIME_DIR/zelsdk/backplane, else
// $XDG_STATE_HOME/zelsdk/backplane (by default $HOME/.local/state), else
// /tmp/zelsdk-<uid>/backplane. The directories must be absolute; /tmp is the
// last resort because another user can take its name first. A relative
// ZELSDK_BACKPLANE is given back as it is, and the file's checks refuse it
// (FileProblem::RelativePath): programs started in different folders would
// each take it for a file of their own.
std::string BackplanePath();

// The file at path as far as its status and its directory's tell, without
// opening or making anything: enough for a process that has a checked file
// open to know that the path still names that file and that it is still
// safe to use. A missing file or directory is an error with ENOENT.
std::optional<FileIdentity> StatBackplaneFile(const std::string& path, FileError& error);

// For `zelsim reset`: a file at path that is refused only because it is
// replaceable (see FileError) is replaced, in one step, by a new file with
// the default rack; a usable file is left as it is, a missing one created.
// Any other refused file is left alone and its error returned.
FileError ReplaceOutdatedBackplaneFile(const std::string& path);

} // namespace backplane
