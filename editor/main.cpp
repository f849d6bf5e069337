// kelvara-editor: the design editor, with the design named by its argument when there is one. kelvara starts
// it, and also for the pictures of `kelvara analyze --plot`, which need Qt's painter.
#include "editor_app.h"
#include "jobs/batch.h"
#include "jobs/editor_program.h"
#include "jobs/run_settings.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
    // Numbers are written with "." whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    if (argc == 5 && std::string_view(argv[1]) == kelvara::kDecayPlotMode) {
        return kelvara::RunDecayPlot(argv[2], argv[3], std::atoi(argv[4]));
    }
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fputs(
            "Usage: kelvara-editor [DESIGN.kvd]\nThe commands for scripts are kelvara's: see 'kelvara --help'.\n",
            stderr);
        return kelvara::kExitUsage;
    }
    return kelvara::RunEditor(argc, argv, kelvara::ProcessSettingsFromEnvironment());
}
