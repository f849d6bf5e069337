// kelvara: the renderer and the other commands for scripts; with no argument, or a design file alone, the design
// editor, which is the program kelvara-editor beside this one.
#include "command_line.h"
#include "jobs/batch.h"
#include "jobs/editor_program.h"
#include "jobs/run_settings.h"

#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
    // Numbers are written with "." whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");

    const TProcessSettings machine = kelvara::ProcessSettingsFromEnvironment();
    if (const std::optional<int> exitCode = kelvara::RunCommandLine(argc, argv, machine)) {
        return *exitCode;
    }
    if (!kelvara::DisplayAvailable()) {
        std::fputs(
            "kelvara: no display to open the editor on (DISPLAY is not set); to render without one, see "
            "'kelvara --help'\n",
            stderr);
        return kelvara::kExitUsage;
    }
    return kelvara::ExecEditor({argv + 1, argv + argc});
}
