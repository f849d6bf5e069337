#include "command_line.h"

#include "command_registry.h"
#include "design/number_reader.h"
#include "jobs/batch.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

constexpr const char* kTopFooter =
    "\nRun 'kelvara help COMMAND' (or 'kelvara COMMAND --help') for the options of a command.\n"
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

// What went wrong in the words of CLI11, except for arguments nobody expected: those are listed as typed, each
// option with the closest option of `command` ("--sclae (did you mean --scale?)").
std::string ParseErrorText(const CLI::ParseError& error, const CLI::App& app, const CLI::App& command) {
    if (dynamic_cast<const CLI::ExtrasError*>(&error) == nullptr) {
        return error.what();
    }
    std::vector<std::string> options;
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            options.push_back("--" + name);
        }
    }
    const std::vector<std::string> extras = app.remaining(true);
    std::string text =
        extras.size() > 1 ? "The following arguments were not expected:" : "The following argument was not expected:";
    for (const std::string& word : extras) {
        text += " " + word;
        if (word.rfind("--", 0) == 0) {
            if (const std::optional<std::string> meant = ClosestName(word.substr(0, word.find('=')), options)) {
                text += " (did you mean " + *meant + "?)";
            }
        }
    }
    return text;
}

// `kelvara help [COMMAND]`: the help of the program or of one command, as --help prints it.
TCommandRun DeclareHelp(CLI::App& command, const TProcessSettings&) {
    auto topic = std::make_shared<std::string>();
    command.footer("\nExamples:\n  kelvara help\n  kelvara help render\n");
    command.add_option("COMMAND", *topic, "the command to explain");
    return [topic, &command] {
        const CLI::App& program = *command.get_parent();
        if (topic->empty()) {
            // Not program.help(), which explains the command being run: this one.
            std::fputs(
                program.get_formatter()->make_help(&program, program.get_name(), CLI::AppFormatMode::Normal).c_str(),
                stdout);
            return static_cast<int>(kExitOk);
        }
        for (const CLI::App* other : program.get_subcommands({})) {
            if (other->get_name() == *topic) {
                std::fputs(other->help(program.get_name()).c_str(), stdout);
                return static_cast<int>(kExitOk);
            }
        }
        std::vector<std::string> names;
        for (const CLI::App* other : program.get_subcommands({})) {
            names.push_back(other->get_name());
        }
        const std::optional<std::string> meant = ClosestName(*topic, names);
        return UsageError("'" + *topic + "' is not a kelvara command." +
                          (meant ? " Did you mean '" + *meant + "'?" : std::string()));
    };
}

const TCommandRegistration kHelp(
    {"help", "Show the help of kelvara or of one command", 100, false, {kExitOk, kExitUsage}, DeclareHelp});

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
    if (arguments.empty()) {
        return std::nullopt;
    }
    const std::string& first = arguments[0];
    if (first[0] != '-' && !IsCommandName(first)) {
        // A design file, alone for the editor or with an output and a scale for the classic form, unless it is
        // more likely a misspelt command: "kelvara rendr a.kvd b.wav".
        std::vector<std::string> names;
        for (const TCommandDefinition& command : RegisteredCommands()) {
            names.emplace_back(command.name);
        }
        const std::optional<std::string> meant = ClosestName(first, names);
        const bool classicScale = arguments.size() >= 3 && ReadNumber(arguments[2]).has_value();
        if (!meant || classicScale || std::filesystem::exists(first)) {
            return arguments.size() == 1 ? std::nullopt : std::optional(RunClassic(arguments, machine));
        }
        return UsageError("'" + first + "' is not a kelvara command. Did you mean '" + *meant + "'?");
    }

    CLI::App app(kDescription, "kelvara");
    app.set_version_flag("--version,-V", VersionText());
    app.footer(std::string(kTopFooter) + "\n" + ExitStatusText());
    app.get_formatter()->column_width(34);
    // One command a run: a later command name is an argument ("kelvara help render").
    app.require_subcommand(0, 1);
    std::vector<std::pair<const CLI::App*, TCommandDefinition>> commands;
    std::vector<TCommandRun> runs;
    for (const TCommandDefinition& definition : RegisteredCommands()) {
        CLI::App* command = app.add_subcommand(definition.name, definition.summary);
        command->set_version_flag("--version", VersionText());
        runs.push_back(definition.declare(*command, machine));
        command->footer(command->get_footer() + "\n" + ExitStatusText(definition.exitStatuses));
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
        const CLI::App* parsed = &app;
        for (const CLI::App* sub : app.get_subcommands()) {
            command += " " + sub->get_name();
            parsed = sub;
        }
        std::fprintf(stderr, "%s: %s\nRun '%s --help' for usage.\n", command.c_str(),
                     ParseErrorText(error, app, *parsed).c_str(), command.c_str());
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
