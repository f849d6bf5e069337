#include "command_line.h"

#include "command_registry.h"
#include "jobs/batch.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {
namespace {

constexpr const char* kDescription =
    "Kelvara designs reverberation impulse responses from a drawn floor plan.\n"
    "\n"
    "  kelvara [DESIGN.kvd]                     open the design editor\n"
    "  kelvara DESIGN.kvd OUTPUT.wav SCALE      render the ticked groups at a room scale (classic form)\n"
    "  kelvara COMMAND ARGUMENTS...             one of the commands below\n";

constexpr const char* kExitCodes =
    "Exit status:\n"
    "  0    done\n"
    "  1    check: the plan has problems\n"
    "  2    bad command line or value: nothing was rendered or written\n"
    "  3    an input file could not be read\n"
    "  4    a group could not be generated, or an output not written (files of earlier groups stay)\n"
    "  5    the engine library is not the version this program needs\n"
    "  130  interrupted with Ctrl-C (the group being traced writes no file)\n";

constexpr const char* kTopFooter =
    "\nRun 'kelvara COMMAND --help' for the options of a command.\n"
    "\n"
    "Examples:\n"
    "  kelvara examples/small-room.kvd small-room.wav 1.25\n"
    "  kelvara render examples/concert-hall.kvd hall.wav --seed 7 --report hall.json\n"
    "  kelvara info examples/concert-hall.kvd\n"
    "  kelvara export examples/small-room.kvd small-room.json\n"
    "  kelvara analyze hall_Stage.wav --plot hall.png\n";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "kelvara: %s\nRun 'kelvara --help' for usage.\n", message.c_str());
    return kExitUsage;
}

bool EngineMatches() {
    if (KV_getVersion() != KV_INTERFACE_VERSION) {
        std::fputs("Invalid supporting DLL's version\n", stderr);
        return false;
    }
    return true;
}

// The classic form: three arguments render; more are named and ignored; two lack the scale.
int RunClassic(const std::vector<std::string>& arguments, const TProcessSettings& machine) {
    if (arguments.size() == 2) {
        return UsageError("the room scale is missing: kelvara " + arguments[0] + " " + arguments[1] + " SCALE");
    }
    if (arguments.size() > 3) {
        std::string extra;
        for (size_t i = 3; i < arguments.size(); ++i) {
            extra += " '" + arguments[i] + "'";
        }
        std::fprintf(stderr, "Warning: ignoring the arguments after the scale:%s\n", extra.c_str());
    }
    if (!EngineMatches()) {
        return kExitEngineVersion;
    }
    return RunBatch(arguments[0], arguments[1], arguments[2], machine);
}

}  // namespace

bool DisplayAvailable() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

std::optional<int> RunCommandLine(int argc, char** argv, const TProcessSettings& machine) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty() ||
        (arguments.size() == 1 && arguments[0] != "-" && arguments[0][0] != '-' && !IsCommandName(arguments[0]))) {
        return std::nullopt;
    }
    if (arguments[0][0] != '-' && !IsCommandName(arguments[0])) {
        return RunClassic(arguments, machine);
    }

    CLI::App app(kDescription, "kelvara");
    app.set_version_flag("--version,-V", VersionText());
    app.footer(std::string(kTopFooter) + "\n" + kExitCodes);
    app.get_formatter()->column_width(34);
    std::vector<std::pair<const CLI::App*, TCommandDefinition>> commands;
    std::vector<TCommandRun> runs;
    for (const TCommandDefinition& definition : RegisteredCommands()) {
        CLI::App* command = app.add_subcommand(definition.name, definition.summary);
        command->set_version_flag("--version", VersionText());
        runs.push_back(definition.declare(*command, machine));
        commands.emplace_back(command, definition);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        std::string command = "kelvara";
        for (const CLI::App* sub : app.get_subcommands()) {
            command += " " + sub->get_name();
        }
        std::fprintf(stderr, "%s: %s\nRun '%s --help' for usage.\n", command.c_str(), error.what(), command.c_str());
        return kExitUsage;
    }

    for (size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].first->parsed()) {
            if (commands[i].second.usesEngine && !EngineMatches()) {
                return kExitEngineVersion;
            }
            return runs[i]();
        }
    }
    return UsageError("a command is required");
}

}  // namespace kelvara
