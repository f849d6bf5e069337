#include "command_line.h"

#include "analysis_commands.h"
#include "arrivals_csv.h"
#include "design/design_fields.h"
#include "design/number_reader.h"
#include "design_commands.h"
#include "jobs/batch.h"
#include "jobs/run_settings.h"
#include "render_command.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {
namespace {

// The program's version and that of the engine library it bound.
std::string VersionText() {
    return "kelvara " KELVARA_VERSION " (engine interface " + std::to_string(KV_getVersion()) + ")";
}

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

bool IsCommandName(std::string_view word) {
    for (const char* name : {"render", "info", "check", "export", "import", "analyze", "convolve"}) {
        if (word == name) {
            return true;
        }
    }
    return false;
}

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

CLI::App* AddCommand(CLI::App& app, const char* name, const char* description, const char* footer) {
    CLI::App* command = app.add_subcommand(name, description);
    command->set_version_flag("--version", VersionText());
    command->footer(footer);
    return command;
}

// Overrides of one design field: what the user typed, kept as text so that the field setter reads and checks it
// like any --set value. The help is the field's, with what the option adds.
struct TFieldOption {
    const char* flag;
    const char* field;
    const char* valueName;
    const char* note;
    std::string value;

    std::string Description() const { return FieldHelp(*FindField(ObjectInfo(TObjectKind::Design), field)) + note; }
};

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

    TRenderCommand render;
    std::string scale;
    std::vector<std::string> assignments;
    std::vector<TFieldOption> fieldOptions = {
        {"--scale", "scale", "METRES", "; default: the design's", {}},
        {"--seed", "randomSeed", "N", "; 0: a fresh one each run", {}},
        {"--rays", "globalRays", "N", "", {}},
        {"--max-time", "maxTime", "SECONDS", "", {}},
        {"--sample-rate", "sampleRate", "HZ", "", {}},
        {"--bit-depth", "bitDepth", "BITS", "", {}},
        {"--direct-level", "directLevel", "LEVEL", "", {}},
        {"--window", "windowSize", "TAPS", "", {}},
    };
    CLI::App* renderCommand = AddCommand(
        app, "render", "Render a design's ticked (or named) groups into impulse files",
        "\nChanges apply to a copy of the design; the design file is never changed. FIELD is a path in the\n"
        "design's JSON form (see docs/design-json.md), for example maxTime, materials.Brick.sustain,\n"
        "emitters.2.rayCount; values outside the editor's ranges are refused before anything is rendered.\n"
        "\nExamples:\n"
        "  kelvara render examples/concert-hall.kvd hall.wav --group Stage --seed 7\n"
        "  kelvara render examples/small-room.kvd room.wav --set materials.Brick.sustain=0.8 --report room.json\n");
    renderCommand->add_option("DESIGN", render.designFile, "design file (.kvd)")->required();
    renderCommand
        ->add_option("OUTPUT", render.outputFile, "impulse file of the default group; group G writes OUTPUT_G.wav")
        ->required();
    for (TFieldOption& option : fieldOptions) {
        renderCommand->add_option(option.flag, option.value, option.Description())->type_name(option.valueName);
    }
    renderCommand
        ->add_option("--group", render.groups,
                     "render this group, ticked or not (repeatable; default: the ticked ones)")
        ->type_name("NAME")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    renderCommand->add_option("--set", assignments, "change any field of the design (repeatable)")
        ->type_name("FIELD=VALUE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    renderCommand
        ->add_option("--dither-seed", render.ditherSeed,
                     "seed of the dither noise, 0 to 942438977, for repeatable 8/16/24-bit files")
        ->type_name("N")
        ->check(CLI::Range(0u, KV_MAX_DITHER_SEED).description(""));
    std::string engine(kEngineNames.front().name);
    const auto addEngineOption = [&engine](CLI::App* command) {
        command
            ->add_option("--engine", engine,
                         "accurate (the default: energy per octave band along true paths, on every core) or classic "
                         "(the same bits as earlier releases, as the classic form 'kelvara DESIGN OUT SCALE' renders)")
            ->type_name("ENGINE")
            ->check(
                CLI::IsMember({std::string(EngineName(KV_ENGINE_CLASSIC)), std::string(EngineName(KV_ENGINE_ACCURATE))})
                    .description(""));
    };
    addEngineOption(renderCommand);
    renderCommand->add_option("--threads", render.threadCount, "threads of the engine, 1 to 1024 (default: every core)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024).description(""));
    renderCommand->add_option("--report", render.reportFile, "write what happened as JSON")->type_name("FILE.json");
    render.arrivalsLimit = kDefaultArrivalsLimit;
    renderCommand->add_option("--arrivals", render.arrivalsFile, "write every arrival of the rendered groups as CSV")
        ->type_name("FILE.csv");
    renderCommand
        ->add_option("--arrivals-limit", render.arrivalsLimit,
                     "rows of the arrivals file at most (default " + std::to_string(kDefaultArrivalsLimit) + ")")
        ->type_name("N")
        ->check(CLI::Range(int64_t{1}, int64_t{1} << 40).description(""));
    renderCommand->add_flag("--no-overwrite", render.noOverwrite, "refuse to replace existing impulse files");
    renderCommand->add_flag("--analyze", render.analyze, "print T30 and C80 of each written file");
    renderCommand->add_flag("--quiet,-q", render.quiet, "no progress bar and no summary");

    bool json = false;
    std::string designFile;
    std::string otherFile;
    CLI::App* infoCommand = AddCommand(app, "info", "Show what a design holds",
                                       "\nExample:\n  kelvara info examples/concert-hall.kvd --json\n");
    infoCommand->add_option("DESIGN", designFile, "design file (.kvd)")->required();
    infoCommand->add_flag("--json", json, "print JSON for scripts");

    bool noTrace = false;
    CLI::App* checkCommand = AddCommand(
        app, "check", "List the problems of a design's plan",
        "\nChecks walls (zero length, overlapping, crossing), emitters (outside every closed room, facing a wall),\n"
        "ticked groups without emitters, silent channels, materials that keep rays above the gate past the end,\n"
        "and, by tracing the ticked groups, rays that escape and recepting walls no ray reaches.\n"
        "Exit status 1 when a problem is found.\n"
        "\nExample:\n  kelvara check examples/concert-hall.kvd --json\n");
    checkCommand->add_option("DESIGN", designFile, "design file (.kvd)")->required();
    checkCommand->add_flag("--json", json, "print JSON for scripts");
    checkCommand->add_flag("--no-trace", noTrace, "only the checks that need no rays");
    addEngineOption(checkCommand);

    CLI::App* exportCommand =
        AddCommand(app, "export", "Write a design as a JSON document (docs/design-json.md)",
                   "\nWhat export writes imports back: a design holding a value that import refuses (one the editor\n"
                   "does not offer) is named and nothing is written (exit status 2).\n"
                   "\nExample:\n  kelvara export examples/small-room.kvd small-room.json\n");
    exportCommand->add_option("DESIGN", designFile, "design file (.kvd)")->required();
    exportCommand->add_option("JSON", otherFile, "document to write; - for standard output")->required();

    CLI::App* importCommand =
        AddCommand(app, "import", "Check a JSON document and write it as a design file",
                   "\nEvery problem is named with its JSON path; with any, no file is written (exit status 2).\n"
                   "\nExample:\n  kelvara import small-room.json small-room.kvd\n");
    importCommand->add_option("JSON", otherFile, "document to read; - for standard input")->required();
    importCommand->add_option("DESIGN", designFile, "design file (.kvd) to write")->required();

    TAnalyzeCommand analyze;
    CLI::App* analyzeCommand = AddCommand(
        app, "analyze", "Room-acoustic parameters of an impulse file (EDT, T20, T30, C50, C80, D50, Ts per octave)",
        "\nExamples:\n  kelvara analyze hall_Stage.wav\n  kelvara analyze hall_Stage.wav --json --channel 1\n"
        "  kelvara analyze hall_Stage.wav --plot decay.svg\n");
    analyzeCommand->add_option("IMPULSE", analyze.impulseFile, "WAV file of 1 to 8 channels")->required();
    analyzeCommand->add_flag("--json", analyze.json, "print JSON for scripts");
    analyzeCommand->add_option("--plot", analyze.plotFile, "draw the decay curves (.png or .svg)")->type_name("FILE");
    analyzeCommand->add_option("--channel", analyze.channel, "only this channel, 1 to 8")
        ->type_name("N")
        ->check(CLI::Range(1, 8).description(""));

    TConvolveCommand convolve;
    std::optional<double> dryDb;
    CLI::App* convolveCommand = AddCommand(
        app, "convolve", "Hear a dry recording through an impulse",
        "\nA mono dry signal is spread to every channel of the impulse. The result is a 32-bit float file\n"
        "peaking at -1 dBFS.\n\nExample:\n  kelvara convolve voice.wav hall_Stage.wav voice-in-hall.wav --wet -3\n");
    convolveCommand->add_option("DRY", convolve.dryFile, "dry recording (WAV)")->required();
    convolveCommand->add_option("IMPULSE", convolve.impulseFile, "impulse file (WAV)")->required();
    convolveCommand->add_option("OUTPUT", convolve.outputFile, "file to write")->required();
    // Levels are finite numbers: "nan" and "inf" read as numbers but would fill the file with garbage.
    const CLI::Validator finite(
        [](std::string& text) {
            const std::optional<long double> value = ReadNumber(text);
            return value && std::isfinite(*value) ? std::string() : text + " is not a finite number of dB";
        },
        "");
    convolveCommand->add_option("--wet", convolve.wetDb, "level of the reverberated signal (default 0)")
        ->type_name("DB")
        ->check(finite);
    convolveCommand->add_option("--dry", dryDb, "mix in the dry signal at this level (default: none)")
        ->type_name("DB")
        ->check(finite);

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

    if (app.get_subcommands().empty()) {
        return UsageError("a command is required");
    }
    if (!analyzeCommand->parsed() && !convolveCommand->parsed() && !EngineMatches()) {
        return kExitEngineVersion;
    }
    if (renderCommand->parsed()) {
        for (const TFieldOption& option : fieldOptions) {
            if (renderCommand->count(option.flag) > 0) {
                render.changes.emplace_back(std::string(option.flag) + " " + option.value,
                                            std::string(option.field) + "=" + option.value);
            }
        }
        for (const std::string& assignment : assignments) {
            render.changes.emplace_back("--set " + assignment, assignment);
        }
        render.engine = *EngineNamed(engine);
        return RunRender(render, machine);
    }
    if (infoCommand->parsed()) {
        return RunInfo(designFile, json);
    }
    if (checkCommand->parsed()) {
        TProcessSettings traced = machine;
        traced.engine = *EngineNamed(engine);
        return RunCheck(designFile, json, !noTrace, traced);
    }
    if (exportCommand->parsed()) {
        return RunExport(designFile, otherFile);
    }
    if (importCommand->parsed()) {
        return RunImport(otherFile, designFile);
    }
    if (analyzeCommand->parsed()) {
        return RunAnalyze(analyze);
    }
    convolve.dryDb = dryDb;
    return RunConvolve(convolve);
}

}  // namespace kelvara
