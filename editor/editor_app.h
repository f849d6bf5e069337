// The editor program: the design editor, and the decay pictures that `kelvara analyze --plot` asks for.
#pragma once

#include "kv/kv.h"

namespace kelvara {

// Runs the editor until its main window closes; argv[1], when given, is a design file to open; renders use the
// machine as `settings` says. Returns the process exit code.
int RunEditor(int argc, char** argv, const TProcessSettings& settings);

// Draws the decay picture of `impulseFile` into `plotFile` (.png or .svg) without a display, for channel
// `channel` (1-based, 0 for every channel). Returns the process exit code.
int RunDecayPlot(const char* impulseFile, const char* plotFile, int channel);

}  // namespace kelvara
