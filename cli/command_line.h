// The program's command line: subcommands for scripts (render, info, export, import, analyze, convolve), the
// classic three-argument render, and the choice to open the editor.
#pragma once

#include "kv/kv.h"

#include <optional>

namespace kelvara {

// Runs what the arguments ask for and returns the exit code, or nothing when they ask for the editor (no
// argument, or one that names a design file). `machine` is how renders use the machine unless told otherwise.
std::optional<int> RunCommandLine(int argc, char** argv, const TProcessSettings& machine);

// Whether a window can be shown: a display is named, or Qt is told which platform to use.
bool DisplayAvailable();

}  // namespace kelvara
