// Every command the help texts and the README show runs as written, in a folder holding the shipped examples and
// a dry recording, in the order they are shown (a render before the analysis of its file); every JSON output
// that docs/ describes by a schema matches it.
#include "acoustics/impulse_signal.h"
#include "support/json_schema_check.h"
#include "support/kelvara_process.h"
#include "support/temp_dir.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using kvtest::RunKelvara;
using kvtest::TempDir;

// The arguments of each "  kelvara ..." line in the "Example:"/"Examples:" sections of `text`.
std::vector<std::vector<std::string>> ExampleCommands(const std::string& text) {
    std::vector<std::vector<std::string>> commands;
    std::istringstream lines(text);
    bool inExamples = false;
    for (std::string line; std::getline(lines, line);) {
        inExamples = line.rfind("Example", 0) == 0 || (inExamples && !line.empty());
        if (inExamples && line.rfind("  kelvara ", 0) == 0) {
            std::istringstream words(line.substr(10));
            std::vector<std::string> arguments;
            for (std::string word; words >> word;) {
                arguments.push_back(word);
            }
            commands.push_back(arguments);
        }
    }
    return commands;
}

// The command names listed under "Subcommands:" in the program's help.
std::vector<std::string> CommandNames(const std::string& help) {
    std::vector<std::string> names;
    std::istringstream lines(help.substr(help.find("Subcommands:")));
    for (std::string line; std::getline(lines, line);) {
        // "  render      Render a design's ...": a name of small letters after two spaces, then two spaces.
        const size_t end = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz", 2);
        if (line.rfind("  ", 0) == 0 && end > 2 && end != std::string::npos && line.compare(end, 2, "  ") == 0) {
            names.push_back(line.substr(2, end - 2));
        }
    }
    return names;
}

// The arguments of each command in the ```sh blocks of a Markdown text that runs kelvara: the lines starting
// with "kelvara " or "build/bin/kelvara " (the program as built, which the test runs in its place), without a
// trailing "# comment". The words are split at spaces: a command that needs the shell's quoting fails the test.
std::vector<std::vector<std::string>> ShellBlockCommands(const std::string& markdown) {
    std::vector<std::vector<std::string>> commands;
    std::istringstream lines(markdown);
    bool inShellBlock = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("```", 0) == 0) {
            inShellBlock = !inShellBlock && line == "```sh";
            continue;
        }
        if (!inShellBlock) {
            continue;
        }
        for (const std::string program : {"build/bin/kelvara ", "kelvara "}) {
            if (line.rfind(program, 0) == 0) {
                std::istringstream words(line.substr(program.size(), line.find(" #") - program.size()));
                std::vector<std::string> arguments;
                for (std::string word; words >> word;) {
                    arguments.push_back(word);
                }
                commands.push_back(arguments);
                break;
            }
        }
    }
    return commands;
}

#ifdef KELVARA_PYTHON_BUILT
constexpr bool kPythonPackageBuilt = true;
#else
constexpr bool kPythonPackageBuilt = false;
#endif

// Whether this build can run `arguments`: `kelvara dataset` runs the Python package, which sanitized builds leave
// out (Python would need their runtime preloaded).
bool RunsInThisBuild(const std::vector<std::string>& arguments) {
    return kPythonPackageBuilt || arguments.empty() || arguments.front() != "dataset";
}

// A workspace like a user's: the examples folder and a dry mono recording (a decaying tone), nothing else.
void PrepareWorkspace(const TempDir& dir) {
    std::filesystem::create_directory_symlink(std::string(std::getenv("KV_SOURCE_DIR")) + "/examples",
                                              dir.File("examples"));
    kv::analysis::TSignal voice;
    voice.sampleRateHz = 48000;  // the rate of the hall's impulse
    voice.channels.resize(1);
    for (int n = 0; n < 24000; ++n) {
        voice.channels[0].push_back(0.5 * std::sin(n * 0.05) * std::exp(-n / 8000.0));
    }
    kv::analysis::WriteFloatWav(dir.File("voice.wav"), voice);
}

TEST(DocumentedCommands, EveryExampleInEveryHelpRunsAsWritten) {
    TempDir dir;
    PrepareWorkspace(dir);
    const kvtest::KelvaraOutcome top = RunKelvara({"--help"}, dir);
    ASSERT_EQ(top.exitCode, 0);
    std::vector<std::string> helps = {top.outputText};
    const std::vector<std::string> names = CommandNames(top.outputText);
    ASSERT_GE(names.size(), 8u) << top.outputText;
    for (const std::string& name : names) {
        const kvtest::KelvaraOutcome help = RunKelvara({"help", name}, dir);
        ASSERT_EQ(help.exitCode, 0) << name;
        helps.push_back(help.outputText);
    }
    size_t ran = 0;
    for (const std::string& help : helps) {
        for (const std::vector<std::string>& arguments : ExampleCommands(help)) {
            if (!RunsInThisBuild(arguments)) {
                continue;
            }
            std::string shown = "kelvara";
            for (const std::string& argument : arguments) {
                shown += " " + argument;
            }
            SCOPED_TRACE(shown);
            const kvtest::KelvaraOutcome outcome = RunKelvara(arguments, dir, {}, true);
            EXPECT_EQ(outcome.exitCode, 0) << outcome.errorText;
            ++ran;
        }
    }
    EXPECT_GE(ran, names.size());  // each command shows at least one
}

TEST(DocumentedCommands, EveryKelvaraCommandInTheReadmeRunsAsWritten) {
    const std::string readme = kvtest::FileText(std::string(std::getenv("KV_SOURCE_DIR")) + "/README.md");
    const std::vector<std::vector<std::string>> commands = ShellBlockCommands(readme);
    ASSERT_GE(commands.size(), 3u) << "the quick start's render, analyze and convolve";
    TempDir dir;
    PrepareWorkspace(dir);
    for (const std::vector<std::string>& arguments : commands) {
        if (!RunsInThisBuild(arguments)) {
            continue;
        }
        std::string shown = "kelvara";
        for (const std::string& argument : arguments) {
            shown += " " + argument;
            EXPECT_EQ(argument.find_first_of("'\"$`|;&<>"), std::string::npos) << "needs a shell: " << argument;
        }
        SCOPED_TRACE(shown);
        const kvtest::KelvaraOutcome outcome = RunKelvara(arguments, dir, {}, true);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.errorText;
    }
}

// Each JSON output that a schema in docs/ describes, as real runs write it on the shipped examples.
struct TSchemaCase {
    const char* schema;                  // in docs/
    std::vector<std::string> arguments;  // of the run, inside the workspace
    const char* jsonFile;                // where the run writes its JSON; nullptr: the standard output
    int exitCode;
};

TEST(DocumentedOutputs, EachJsonOutputMatchesItsSchema) {
    const std::string source = std::getenv("KV_SOURCE_DIR");
    TempDir dir;
    PrepareWorkspace(dir);
    // A plan with problems: the small room with its emitter moved out of every room.
    ASSERT_EQ(RunKelvara({"export", "examples/small-room.kvd", "room.json"}, dir, {}, true).exitCode, 0);
    nlohmann::ordered_json broken = nlohmann::ordered_json::parse(kvtest::FileText(dir.File("room.json")));
    const int emitterVertex = broken["emitters"][0]["vertex"];
    for (nlohmann::ordered_json& vertex : broken["vertices"]) {
        if (vertex["slot"] == emitterVertex) {
            vertex["x"] = -4.0;
        }
    }
    std::ofstream(dir.File("broken.json")) << broken.dump(2);
    ASSERT_EQ(RunKelvara({"import", "broken.json", "broken.kvd"}, dir, {}, true).exitCode, 0);

    const TSchemaCase cases[] = {
        {"render-report.schema.json",
         {"render", "examples/small-room.kvd", "a.wav", "--rays", "2000", "--report", "a.json", "--quiet"},
         "a.json",
         0},
        {"render-report.schema.json",
         {"render", "examples/concert-hall.kvd", "b.wav", "--rays", "2000", "--max-time", "0.5", "--bit-depth", "16",
          "--set", "emitters.0.power=0.5", "--arrivals", "b.csv", "--arrivals-limit", "10", "--report", "b.json",
          "--quiet"},
         "b.json",
         0},
        {"info.schema.json", {"info", "examples/small-room.kvd", "--json"}, nullptr, 0},
        {"info.schema.json", {"info", "examples/concert-hall.kvd", "--json"}, nullptr, 0},
        {"info.schema.json", {"info", "examples/surround-4ch.kvd", "--json"}, nullptr, 0},
        {"check.schema.json", {"check", "examples/small-room.kvd", "--json"}, nullptr, 0},
        {"check.schema.json", {"check", "broken.kvd", "--json", "--no-trace"}, nullptr, 1},
        {"check.schema.json", {"check", "broken.kvd", "--json"}, nullptr, 1},
        // The impulses the first render wrote: stereo at 44.1 kHz with the 16 kHz band a high-pass, and one
        // channel of it.
        {"analysis.schema.json", {"analyze", "a.wav", "--json"}, nullptr, 0},
        {"analysis.schema.json", {"analyze", "a.wav", "--json", "--channel", "2"}, nullptr, 0},
        {"analysis.schema.json", {"analyze", "voice.wav", "--json"}, nullptr, 0},
    };
    for (const TSchemaCase& run : cases) {
        SCOPED_TRACE(run.arguments[0] + " " + run.arguments[1] + " (" + run.schema + ")");
        const kvtest::KelvaraOutcome outcome = RunKelvara(run.arguments, dir, {}, true);
        ASSERT_EQ(outcome.exitCode, run.exitCode) << outcome.errorText;
        const std::string text =
            run.jsonFile != nullptr ? kvtest::FileText(dir.File(run.jsonFile)) : outcome.outputText;
        const nlohmann::ordered_json schema =
            nlohmann::ordered_json::parse(kvtest::FileText(source + "/docs/" + run.schema));
        EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
        kvtest::TSchemaCheck check(schema);
        EXPECT_EQ(check.Problems(nlohmann::ordered_json::parse(text)), std::vector<std::string>{}) << text;
    }
}

}  // namespace
