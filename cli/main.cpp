// kelvara: the renderer and the other commands for scripts; with no argument, or a design file alone, the design
// editor, which is the program kelvara-editor beside this one.
#include "command_line.h"
#include "jobs/batch.h"
#include "jobs/editor_program.h"
#include "jobs/run_settings.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // Numbers are written with "." whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");

    const TProcessSettings machine = kelvara::ProcessSettingsFromEnvironment();
    if (const std::optional<int> exitCode = kelvara::RunCommandLine(argc, argv, machine)) {
        // What a command printed must have arrived (standard output may be a full disk or a closed pipe).
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            std::fprintf(stderr, "kelvara: cannot write the standard output: %s\n", std::strerror(errno));
            return *exitCode == kelvara::kExitOk ? kelvara::kExitGroupFailed : *exitCode;
        }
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
