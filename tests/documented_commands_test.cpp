// Every command the help texts show runs as written, in a folder holding the shipped examples and a dry
// recording, in the order the help lists them (a render before the analysis of its file).
#include "acoustics/impulse_signal.h"
#include "support/kelvara_process.h"
#include "support/temp_dir.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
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
    const std::regex listed("^  ([a-z]+) {2,}");
    std::istringstream lines(help.substr(help.find("Subcommands:")));
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, listed)) {
            names.push_back(match[1]);
        }
    }
    return names;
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

}  // namespace
