// The editor is a program of its own, kelvara-editor, installed beside kelvara: the editor needs Qt and the
// command line does not. kelvara starts it for the editor and for the pictures of `kelvara analyze --plot`.
#pragma once

#include <string>
#include <vector>

namespace kelvara {

// The editor's first argument when it is to draw the decay picture of an impulse file instead of opening a
// window: kelvara-editor --decay-plot IMPULSE PICTURE CHANNEL (1-based, 0 for every channel).
inline constexpr const char* kDecayPlotMode = "--decay-plot";

// The editor program in the folder of the running executable, or an empty string when there is none.
std::string EditorProgram();

// Replaces this process with the editor program, started with `arguments`. Returns only when that fails, after
// saying why on standard error, with the exit code for it.
int ExecEditor(const std::vector<std::string>& arguments);

// Runs the editor program with `arguments`, waits for it and returns its exit code (128 + the signal when one
// ended it).
int RunEditorProgram(const std::vector<std::string>& arguments);

}  // namespace kelvara
